// The Tracks view's rows, filters, pages, header and empty states, derived
// from the library and the view's state. Plain functions: the root component
// memoises them per payload and state.
import { album_artist_of, album_key, artist_of, type ArtistMode } from "../../library/albums";
import { DOT, rule_summary, year_range_label } from "../../library/format";
import type { SmartMix } from "../../library/mixes";
import { sort_positions, sort_positions_steps, track_sort_comparator } from "../../library/sorts";
import { run_steps, type Steps } from "../../library/steps";
import {
  compare_loose,
  distinct_sorted_loose,
  genre_key,
  type GenreEntry,
  split_genres,
  track_genre_text,
} from "../../library/text";
import type { FilteredLibraryRule, SavedPlaylist, SavedPlaylistRule, Track } from "../../library/types";
import { VIBES, vibe_for_bpm, vibe_label } from "../../library/vibes";

export const ALL = "all";

export const SORT_OPTIONS: readonly { key: string; label: string }[] = [
  { key: "title", label: "Title (A-Z)" },
  { key: "artist", label: "Artist (A-Z)" },
  { key: "album", label: "Album (A-Z)" },
  { key: "recent", label: "Recently added" },
  { key: "plays", label: "Most played" },
  { key: "rating", label: "Highest rated" },
  { key: "duration", label: "Longest first" },
];

export const PAGE_SIZES = [25, 50, 100] as const;

// Every field a track order reads. An edit that changes none of them (a
// favourite, a BPM, a genre) leaves a track where it was in every order.
const ORDER_FIELDS = [
  "path", "title", "artist", "album", "album_artist", "disc_number", "track_number",
  "added_at", "play_count", "last_played_at", "rating", "duration_seconds",
] as const satisfies readonly (keyof Track)[];

export interface SortedTracks {
  tracks: readonly Track[];
  key: string;
  // Positions in `tracks`, in order.
  order: Int32Array;
  sorted: Track[];
}

// Past this many changed tracks a new sort is quicker than moving each one.
const MOVE_LIMIT = 2000;

// The positions whose track object differs between two payloads' lists of
// the same tracks in the same places, or null when the lists differ in more.
export function changed_positions(previous: readonly Track[], tracks: readonly Track[], limit = MOVE_LIMIT): number[] | null {
  if (previous.length !== tracks.length) return null;
  const changed: number[] = [];
  for (let i = 0; i < tracks.length; i++) {
    if (previous[i] === tracks[i]) continue;
    if (previous[i].path !== tracks[i].path || changed.length >= limit) return null;
    changed.push(i);
  }
  return changed;
}

// Up to this many changed tracks, the kept sorted list is copied and patched
// at their places (a native search each) instead of being read out anew.
const PATCH_LIMIT = 32;

// `kept` is the sorted list of the same order over a list that differs from
// `tracks` only at the `changed` positions.
function sorted_of(tracks: readonly Track[], key: string, order: Int32Array, kept?: SortedTracks, changed?: number[]): SortedTracks {
  if (kept && changed && changed.length <= PATCH_LIMIT) {
    const sorted = kept.sorted.slice();
    for (const i of changed) sorted[order.indexOf(i)] = tracks[i];
    return { tracks, key, order, sorted };
  }
  return { tracks, key, order, sorted: Array.from(order, (i) => tracks[i]) };
}

// The library in the chosen order. A payload that changes a few tracks keeps
// the previous order and moves only the tracks whose order fields changed:
// at 100,000 tracks that is a pass instead of a sort.
export function sort_again(previous: SortedTracks | null, tracks: readonly Track[], key: string): SortedTracks {
  return run_steps(sort_again_steps(previous, tracks, key, false));
}

// sort_again, its whole sort in steps when `inSteps`.
function* sort_again_steps(previous: SortedTracks | null, tracks: readonly Track[], key: string, inSteps: boolean): Steps<SortedTracks> {
  if (previous && previous.key === key) {
    if (previous.tracks === tracks) return previous;
    const changed = changed_positions(previous.tracks, tracks);
    if (changed) {
      const prev = previous.tracks;
      const moved = changed.filter((i) => ORDER_FIELDS.some((f) => prev[i][f] !== tracks[i][f]));
      if (moved.length === 0) return sorted_of(tracks, key, previous.order, previous, changed);
      const out = new Int32Array(previous.order.length);
      const leaving = new Set(moved);
      let n = 0;
      for (const p of previous.order) if (!leaving.has(p)) out[n++] = p;
      // Ties keep the list's order, as the stable sort does.
      const compare = track_sort_comparator(key);
      for (const p of moved) {
        let lo = 0;
        let hi = n;
        while (lo < hi) {
          const mid = (lo + hi) >> 1;
          const q = out[mid];
          if ((compare(tracks[p], tracks[q]) || p - q) < 0) hi = mid;
          else lo = mid + 1;
        }
        out.copyWithin(lo + 1, lo, n);
        out[lo] = p;
        n += 1;
      }
      return sorted_of(tracks, key, out);
    }
  }
  return sorted_of(tracks, key, inSteps ? yield* sort_positions_steps(tracks, key) : sort_positions(tracks, key));
}

// The last order of each key, kept for the window's life: a sort change
// finds its order ready, and a new payload only moves what changed.
const orders = new Map<string, SortedTracks>();

export function sorted_tracks(tracks: readonly Track[], key: string): SortedTracks {
  const next = sort_again(orders.get(key) ?? null, tracks, key);
  orders.set(key, next);
  return next;
}

// sorted_tracks in steps, for an order worked out ahead while the page is
// idle. Its result is kept unless an order of `key` was kept meanwhile.
export function* sorted_tracks_steps(tracks: readonly Track[], key: string): Steps<void> {
  const previous = orders.get(key) ?? null;
  const next = yield* sort_again_steps(previous, tracks, key, true);
  if ((orders.get(key) ?? null) === previous) orders.set(key, next);
}

// Whether sorted_tracks has this list's order of `key` at hand.
export function has_sorted(tracks: readonly Track[], key: string): boolean {
  return orders.get(key)?.tracks === tracks;
}

export function normalize_page_size(size: number | null | undefined): number {
  return PAGE_SIZES.includes(size as 25 | 50 | 100) ? (size as number) : 50;
}

export interface SelectedList {
  kind: "manual" | "smart";
  id: string;
}

export interface TracksViewState {
  selectedList: SelectedList | null;
  albumFilter: string | null;
  artistFilter: { name: string; mode: ArtistMode } | null;
  search: string;
  sort: string;
  artist: string;
  genre: string;
  vibe: string;
  yearFrom: string;
  yearTo: string;
  focusGenres: string[];
  page: number;
}

export const INITIAL_TRACKS_STATE: TracksViewState = {
  selectedList: null,
  albumFilter: null,
  artistFilter: null,
  search: "",
  sort: "title",
  artist: ALL,
  genre: ALL,
  vibe: ALL,
  yearFrom: ALL,
  yearTo: ALL,
  focusGenres: [],
  page: 1,
};

// Any change of what is shown sends the view back to its first page.
export function with_changes(state: TracksViewState, changes: Partial<TracksViewState>): TracksViewState {
  return { ...state, ...changes, page: changes.page ?? 1 };
}

// A from-year after the to-year pulls the to-year along, and the other way round.
export function choose_year_from(state: TracksViewState, year: string): TracksViewState {
  const yearTo = year !== ALL && state.yearTo !== ALL && Number(year) > Number(state.yearTo) ? year : state.yearTo;
  return with_changes(state, { yearFrom: year, yearTo });
}

export function choose_year_to(state: TracksViewState, year: string): TracksViewState {
  const yearFrom = year !== ALL && state.yearFrom !== ALL && Number(year) < Number(state.yearFrom) ? year : state.yearFrom;
  return with_changes(state, { yearTo: year, yearFrom });
}

export function clear_filters(state: TracksViewState): TracksViewState {
  return with_changes(state, { artist: ALL, genre: ALL, vibe: ALL, yearFrom: ALL, yearTo: ALL });
}

export interface ResolvedList {
  kind: "manual" | "smart";
  id: string;
  name: string;
  description: string;
  tracks: Track[];
  playlist: SavedPlaylist | null;
}

const count = (n: number, word: string) => `${n} ${word}${n === 1 ? "" : "s"}`;

export function resolve_list(
  selection: SelectedList | null,
  mixes: readonly SmartMix[],
  playlists: readonly SavedPlaylist[],
  byPath: ReadonlyMap<string, Track>,
): ResolvedList | null {
  if (!selection) return null;
  if (selection.kind === "smart") {
    const mix = mixes.find((m) => m.id === selection.id);
    return mix ? { kind: "smart", id: mix.id, name: mix.name, description: mix.description, tracks: mix.tracks, playlist: null } : null;
  }
  const playlist = playlists.find((p) => p.id === selection.id);
  if (!playlist) return null;
  const tracks = playlist.track_paths.map((p) => byPath.get(p)).filter((t): t is Track => t !== undefined);
  const description = playlist.rule ? rule_summary(playlist.rule) : count(playlist.track_paths.length, "saved track");
  return { kind: "manual", id: playlist.id, name: playlist.name, description, tracks, playlist };
}

export interface FilterOptions {
  artists: string[];
  genres: string[];
  vibes: { key: string; label: string }[];
  years: string[];
}

export interface FocusPill {
  key: string;
  label: string;
  count: number;
}

export interface Row {
  track: Track;
  number: number;
  sourceIndex: number;
}

export interface EmptyState {
  title: string;
  message: string;
}

export interface FilteredView {
  list: ResolvedList | null;
  options: FilterOptions;
  filtered: Track[];
  filtersActive: boolean;
  focusPills: FocusPill[];
  empty: EmptyState | null;
}

export interface Page {
  pageSize: number;
  pageCount: number;
  page: number;
  rows: Row[];
  first: number;
  last: number;
}

export interface TracksInput {
  tracks: readonly Track[];
  state: TracksViewState;
  list: ResolvedList | null;
  // The library in the order of the state's sort key; sorted here when not given.
  sorted?: readonly Track[];
  // The base's options and pills (view_facets), when already known.
  facets?: Facets;
}

export interface Facets {
  options: FilterOptions;
  focusPills: FocusPill[];
}

export function filters_active(state: TracksViewState, list: ResolvedList | null): boolean {
  if (list) return false;
  return state.artist !== ALL || state.genre !== ALL || state.vibe !== ALL || state.yearFrom !== ALL || state.yearTo !== ALL;
}

// Libraries repeat a few hundred genre texts over many tracks: each text is split once.
const genreCache = new Map<string, GenreEntry[]>();
function genres_of(track: Track): GenreEntry[] {
  const text = track_genre_text(track) ?? "";
  let entries = genreCache.get(text);
  if (!entries) {
    if (genreCache.size > 50_000) genreCache.clear();
    entries = split_genres(text);
    genreCache.set(text, entries);
  }
  return entries;
}

function genre_keys(track: Track): string[] {
  return genres_of(track).map((g) => g.key);
}

export function filter_options(base: readonly Track[]): FilterOptions {
  const genres = new Set<string>();
  const vibes = new Set<string>();
  const years = new Set<number>();
  for (const t of base) {
    for (const g of genres_of(t)) genres.add(g.label);
    const vibe = vibe_for_bpm(t.bpm);
    if (vibe) vibes.add(vibe.key);
    if (typeof t.year === "number") years.add(t.year);
  }
  return {
    artists: distinct_sorted_loose(base.map((t) => t.artist)),
    genres: [...genres].sort(compare_loose),
    vibes: VIBES.filter((v) => vibes.has(v.key)).map(({ key, label }) => ({ key, label })),
    years: [...years].sort((a, b) => a - b).map(String),
  };
}

export function focus_pills(tracks: readonly Track[]): FocusPill[] {
  const pills = new Map<string, FocusPill>();
  for (const t of tracks) {
    for (const g of genres_of(t)) {
      const pill = pills.get(g.key);
      if (pill) pill.count += 1;
      else pills.set(g.key, { key: g.key, label: g.label, count: 1 });
    }
  }
  return [...pills.values()].sort((a, b) => b.count - a.count || compare_loose(a.label, b.label));
}

// Title, artist and album lowered once per track object (a payload's tracks are new objects).
const searchTexts = new WeakMap<Track, string>();
function search_text(track: Track): string {
  let text = searchTexts.get(track);
  if (text === undefined) {
    // A separator no search field can hold, so no match spans two texts.
    text = [track.title, track.artist, track.album].map((t) => (t ?? "").toLowerCase()).join("\u0000");
    searchTexts.set(track, text);
  }
  return text;
}

// The search as typed, so "love " does not find "Lovesong".
export function matches_search(track: Track, search: string): boolean {
  return search_text(track).includes(search.toLowerCase());
}

// The album and artist pages narrow the view before any filter.
function narrowed(base: readonly Track[], state: TracksViewState): readonly Track[] {
  let out = base;
  if (state.albumFilter !== null) out = out.filter((t) => t.album && album_key(t) === state.albumFilter);
  if (state.artistFilter) {
    const { name, mode } = state.artistFilter;
    out = out.filter((t) => artist_of(t, mode) === name);
  }
  return out;
}

// The filter options and focus pills: they depend on neither the order, the search nor the filters.
export function view_facets(tracks: readonly Track[], state: TracksViewState, list: ResolvedList | null): Facets {
  if (!list && state.albumFilter === null && !state.artistFilter) return { options: library_options(tracks), focusPills: [] };
  const base = narrowed(list ? list.tracks : tracks, state);
  return { options: filter_options(base), focusPills: list?.kind === "smart" ? focus_pills(base) : [] };
}

// Every field the options, pills and narrowing read.
const FACET_FIELDS = ["artist", "album", "album_artist", "genre", "primary_genre", "bpm", "year"] as const satisfies readonly (keyof Track)[];

export interface KeptFacets {
  tracks: readonly Track[];
  list: ResolvedList | null;
  key: string;
  facets: Facets;
}

// The facets of the library, kept across a payload whose changed tracks keep
// every field they read (a favourite, a rating).
export function facets_again(previous: KeptFacets | null, tracks: readonly Track[], state: TracksViewState, list: ResolvedList | null): KeptFacets {
  const key = JSON.stringify([state.albumFilter, state.artistFilter]);
  if (previous && previous.list === list && previous.key === key) {
    if (previous.tracks === tracks) return previous;
    if (!list && keeps_facets(previous.tracks, tracks, changed_positions(previous.tracks, tracks))) return { ...previous, tracks };
  }
  return { tracks, list, key, facets: view_facets(tracks, state, list) };
}

// Whether the tracks changed at `changed` keep every field the facets read.
function keeps_facets(previous: readonly Track[], tracks: readonly Track[], changed: number[] | null): boolean {
  return changed !== null && changed.every((i) => FACET_FIELDS.every((f) => previous[i][f] === tracks[i][f]));
}

// The options of the whole library (the Tracks view over all tracks, the
// playlist composer, the album genre editor), kept for the window's life so
// that opening one of them does not go through every track again.
let libraryOptions: { tracks: readonly Track[]; options: FilterOptions } | null = null;

export function library_options(tracks: readonly Track[]): FilterOptions {
  const kept = libraryOptions;
  if (kept?.tracks === tracks) return kept.options;
  const options = kept && keeps_facets(kept.tracks, tracks, changed_positions(kept.tracks, tracks)) ? kept.options : filter_options(tracks);
  libraryOptions = { tracks, options };
  return options;
}

// Everything but the page: filtering keeps the order of the (sorted) base.
export function filter_view({ tracks, state, list, sorted, facets }: TracksInput): FilteredView {
  const base = narrowed(list ? list.tracks : (sorted ?? [...tracks].sort(track_sort_comparator(state.sort))), state);
  const { options, focusPills: pills } = facets ?? view_facets(tracks, state, list);

  const pre = before_search(base, state, list);
  const search = state.search.trim() === "" ? null : state.search;
  const filtered = list?.kind !== "smart" && search !== null ? searched(pre, search.toLowerCase()) : [...pre];

  const active = filters_active(state, list);
  return {
    list,
    options,
    filtered,
    filtersActive: active,
    focusPills: pills,
    empty: filtered.length === 0 ? empty_state(tracks.length, state, list, active) : null,
  };
}

// The last list before the search, and the searches made in it: typing on
// searches the previous match, and a backspace finds its match kept.
let lastPre: { base: readonly Track[]; key: string; pre: readonly Track[]; matches: Map<string, Track[]> } | null = null;
const KEPT_SEARCHES = 16;

function before_search(base: readonly Track[], state: TracksViewState, list: ResolvedList | null): readonly Track[] {
  const key = JSON.stringify([list?.kind ?? null, state.focusGenres, state.artist, state.genre, state.vibe, state.yearFrom, state.yearTo]);
  if (lastPre && lastPre.base === base && lastPre.key === key) return lastPre.pre;
  const pre = filtered_before_search(base, state, list);
  lastPre = { base, key, pre, matches: new Map() };
  return pre;
}

function searched(pre: readonly Track[], needle: string): Track[] {
  const matches = lastPre?.pre === pre ? lastPre.matches : new Map<string, Track[]>();
  const known = matches.get(needle);
  if (known) return [...known];
  // A text that holds the new search holds every part of it.
  let from: readonly Track[] = pre;
  for (const [earlier, list] of matches) if (needle.includes(earlier) && list.length < from.length) from = list;
  const found = from.filter((t) => search_text(t).includes(needle));
  if (matches.size >= KEPT_SEARCHES) matches.delete(matches.keys().next().value as string);
  matches.set(needle, found);
  return [...found];
}

function filtered_before_search(base: readonly Track[], state: TracksViewState, list: ResolvedList | null): readonly Track[] {
  let filtered: readonly Track[] = base;
  if (list?.kind === "smart" && state.focusGenres.length > 0) {
    const focus = new Set(state.focusGenres);
    filtered = filtered.filter((t) => genre_keys(t).some((k) => focus.has(k)));
  }
  if (!list) {
    if (state.artist !== ALL) filtered = filtered.filter((t) => (t.artist ?? "") === state.artist);
    if (state.genre !== ALL) {
      const key = genre_key(state.genre);
      filtered = filtered.filter((t) => key !== null && genre_keys(t).includes(key));
    }
    if (state.vibe !== ALL) filtered = filtered.filter((t) => vibe_for_bpm(t.bpm)?.key === state.vibe);
    if (state.yearFrom !== ALL || state.yearTo !== ALL) {
      const from = state.yearFrom === ALL ? -Infinity : Number(state.yearFrom);
      const to = state.yearTo === ALL ? Infinity : Number(state.yearTo);
      filtered = filtered.filter((t) => typeof t.year === "number" && t.year >= from && t.year <= to);
    }
  }
  return filtered;
}

export function page_of(filtered: readonly Track[], requestedPage: number, pageSize: number | null | undefined, list: ResolvedList | null): Page {
  const size = normalize_page_size(pageSize);
  const pageCount = Math.max(1, Math.ceil(filtered.length / size));
  const page = Math.min(Math.max(1, requestedPage), pageCount);
  const start = (page - 1) * size;
  const pageTracks = filtered.slice(start, start + size);
  const sources = list?.kind === "manual" && list.playlist && !list.playlist.rule ? source_indexes(filtered, list.playlist) : null;
  return {
    pageSize: size,
    pageCount,
    page,
    rows: pageTracks.map((track, i) => ({ track, number: start + i + 1, sourceIndex: sources ? sources[start + i] : -1 })),
    first: filtered.length === 0 ? 0 : start + 1,
    last: start + pageTracks.length,
  };
}

// The k-th row of a path stands for the k-th entry of that path.
function source_indexes(rows: readonly Track[], playlist: SavedPlaylist): number[] {
  const entries = new Map<string, number[]>();
  playlist.track_paths.forEach((path, i) => {
    const list = entries.get(path) ?? [];
    list.push(i);
    entries.set(path, list);
  });
  const seen = new Map<string, number>();
  return rows.map((t) => {
    const k = seen.get(t.path) ?? 0;
    seen.set(t.path, k + 1);
    return entries.get(t.path)?.[k] ?? -1;
  });
}

function empty_state(libraryCount: number, state: TracksViewState, list: ResolvedList | null, active: boolean): EmptyState {
  const search = state.search.trim();
  if (libraryCount === 0) {
    return { title: "No tracks yet", message: "Add a folder from the sidebar to import FLAC, ALAC, WAV, MP3, OGG, M4A, and more." };
  }
  if (search && list?.kind !== "smart") {
    return { title: "No matching tracks", message: `Try a different search than “${search}”.` };
  }
  if (list?.kind === "smart" && state.focusGenres.length > 0) {
    return { title: "No tracks match this mix", message: "Try a different genre combination or clear the mix focus." };
  }
  if (active) return { title: "No tracks match these filters", message: "Try widening the artist, genre, vibe, or year range filters." };
  if (list?.kind === "manual") return { title: "No tracks in this playlist", message: "This saved playlist is empty right now." };
  if (state.artistFilter) {
    return { title: "No tracks for this artist", message: `No imported tracks are currently linked to ${state.artistFilter.name}.` };
  }
  if (list?.kind === "smart") {
    return { title: "No tracks in this playlist", message: "This playlist does not have any tracks available right now." };
  }
  return { title: "No tracks found", message: "There is nothing to show in this view yet." };
}

export interface Header {
  eyebrow: string;
  title: string;
  showAllTracks: boolean;
}

export function tracks_header(state: TracksViewState, list: ResolvedList | null, albumTracks: readonly Track[], libraryCount: number, active: boolean): Header {
  const showAllTracks = Boolean(list || state.albumFilter !== null || state.artistFilter || active);
  if (list) return { eyebrow: list.description, title: list.name, showAllTracks };
  if (state.albumFilter !== null) {
    const first = albumTracks[0];
    const artist = first ? album_artist_of(first) : null;
    const title = first?.album ?? state.albumFilter.split("\u0000")[0];
    return { eyebrow: artist ? `Album${DOT}${artist}` : "Album", title, showAllTracks };
  }
  if (state.artistFilter) {
    return { eyebrow: state.artistFilter.mode === "album" ? "Album artist" : "Artist", title: state.artistFilter.name, showAllTracks };
  }
  return { eyebrow: `${libraryCount} tracks in your library`, title: "All tracks", showAllTracks };
}

// --- the playlist source that the open view offers ------------------------------

export interface PlaylistSource {
  id: string;
  label: string;
  description: string;
  suggestedName: string;
  tracks: Track[];
  rule: FilteredLibraryRule | null;
}

export function view_rule(state: TracksViewState, list: ResolvedList | null): FilteredLibraryRule | null {
  if (list) return null;
  const search = state.search.trim() || null;
  const artist = state.artist !== ALL ? state.artist : state.artistFilter?.mode === "all" ? state.artistFilter.name : null;
  const genre = state.genre !== ALL ? state.genre : null;
  const vibe = state.vibe !== ALL ? state.vibe : null;
  const year_from = state.yearFrom !== ALL ? Number(state.yearFrom) : null;
  const year_to = state.yearTo !== ALL ? Number(state.yearTo) : null;
  if ([search, artist, genre, vibe, year_from, year_to].every((v) => v === null)) return null;
  return { kind: "filtered_library", search, artist, genre, vibe, year_from, year_to };
}

export function filter_summary(state: TracksViewState): string {
  const parts = [
    state.artist !== ALL ? state.artist : null,
    state.genre !== ALL ? state.genre : null,
    state.vibe !== ALL ? vibe_label(state.vibe) : null,
    year_range_label(state.yearFrom, state.yearTo),
  ].filter((p): p is string => p !== null);
  return parts.join(DOT);
}

export interface ViewSourceInput {
  view: string;
  state: TracksViewState;
  list: ResolvedList | null;
  shown: readonly Track[];
  album?: { album: string; tracks: readonly Track[] } | null;
  localDate: string;
}

export function current_view_source({ view, state, list, shown, album, localDate }: ViewSourceInput): PlaylistSource | null {
  if (view === "album") {
    if (!album) return null;
    const n = album.tracks.length;
    return {
      id: "album",
      label: album.album,
      description: `${count(n, "track")} from this album`,
      suggestedName: album.album,
      tracks: [...album.tracks],
      rule: null,
    };
  }
  if (view !== "tracks" || shown.length === 0) return null;
  const n = shown.length;
  const tracks = [...shown];
  if (list) {
    const smart = list.kind === "smart";
    return {
      id: "current-playlist",
      label: list.name,
      description: `${count(n, "track")} from this ${smart ? "smart " : ""}playlist`,
      suggestedName: smart ? list.name : `${list.name} copy`,
      tracks,
      rule: null,
    };
  }
  const rule = view_rule(state, list);
  const summary = filter_summary(state);
  if (state.artistFilter) {
    const name = state.artistFilter.name;
    return {
      id: "artist",
      label: summary ? `${name}${DOT}filtered` : name,
      description: `${count(n, "track")} by this artist${summary ? `${DOT}${summary}` : ""}`,
      suggestedName: `${name} mix`,
      tracks,
      rule,
    };
  }
  if (filters_active(state, list)) {
    return { id: "filtered-tracks", label: "Filtered tracks", description: `${count(n, "track")}${DOT}${summary}`, suggestedName: `${summary} mix`, tracks, rule };
  }
  const search = state.search.trim();
  if (search) {
    return { id: "search", label: `Search: ${search}`, description: count(n, "matching track"), suggestedName: `${search} mix`, tracks, rule };
  }
  return {
    id: "tracks",
    label: "All tracks",
    description: `${count(n, "track")} from your library`,
    suggestedName: `Playlist ${localDate}`,
    tracks,
    rule: null,
  };
}

export function is_editable_playlist(playlist: SavedPlaylist | null | undefined): boolean {
  return Boolean(playlist) && !(playlist as { rule: SavedPlaylistRule | null }).rule;
}
