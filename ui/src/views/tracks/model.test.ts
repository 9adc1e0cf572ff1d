// @vitest-environment node
import { track } from "../../library/testing";
import { sort_tracks } from "../../library/sorts";
import type { SavedPlaylist, Track } from "../../library/types";
import { add_tap, bpm_chip_texts, estimate_tap_bpm, halved_bpm, doubled_bpm, menu_opens_upward, parse_bpm_field } from "./bpm";
import {
  choose_year_from,
  choose_year_to,
  current_view_source,
  facets_again,
  filter_view,
  INITIAL_TRACKS_STATE,
  normalize_page_size,
  page_of,
  resolve_list,
  sort_again,
  view_facets,
  with_changes,
  type TracksViewState,
} from "./model";

const lib = Array.from({ length: 120 }, (_, i) =>
  track({ path: `/m/${String(i).padStart(3, "0")}.flac`, title: `Song ${String(i).padStart(3, "0")}`, artist: i % 2 ? "Ann" : "Bob", genre: i % 3 ? "Jazz" : "Hip-Hop", year: 2000 + (i % 12), bpm: 80 + i }),
);
const state = (changes: Partial<TracksViewState> = {}) => ({ ...INITIAL_TRACKS_STATE, ...changes });

describe("rows and pages", () => {
  it("pages 120 tracks by 50 and clamps the page", () => {
    const { filtered } = filter_view({ tracks: lib, state: state(), list: null });
    const last = page_of(filtered, 3, 50, null);
    expect([last.pageCount, last.page, last.first, last.last, last.rows[0].number]).toEqual([3, 3, 101, 120, 101]);
    expect(page_of(filtered, 9, 50, null).page).toBe(3);
    expect(page_of([], 1, 50, null)).toMatchObject({ pageCount: 1, page: 1, first: 0, last: 0 });
  });

  it.each([[30, 50], [25, 25], [100, 100], [null, 50]])("a stored page size of %s shows %s rows", (stored, rows) => {
    expect(normalize_page_size(stored)).toBe(rows);
    expect(page_of(lib, 1, stored, null).rows).toHaveLength(rows);
  });

  it("matches the search as typed and returns to page 1 on every change", () => {
    const songs = [track({ title: "Lovesong" }), track({ title: "Love Me Do" }), track({ title: "Glove", album: "LOVE " })];
    const titles = (search: string) => filter_view({ tracks: songs, state: state({ search }), list: null }).filtered.map((t) => t.title);
    expect(titles("love ")).toEqual(["Glove", "Love Me Do"]);
    expect(titles("   ")).toHaveLength(3);
    expect(with_changes(state({ page: 3 }), { sort: "recent" }).page).toBe(1);
  });

  it("finds while typing on and deleting what a fresh search finds", () => {
    const sorted = [...lib];
    const fresh = (search: string, artist: string) =>
      lib.filter((t) => (artist === "all" || t.artist === artist) && [t.title, t.artist, t.album].join("\n").toLowerCase().includes(search.toLowerCase())).map((t) => t.path);
    const steps: [string, string][] = [["S", "all"], ["Song 011", "all"], ["Song 0", "all"], ["Song 01", "all"], ["Song 011", "all"], ["Song 01", "Ann"], ["song 1", "Ann"], ["ong", "all"], ["SONG 0", "all"]];
    for (const [search, artist] of steps) {
      const found = filter_view({ tracks: lib, sorted, state: state({ search, artist }), list: null }).filtered.map((t) => t.path);
      expect(found, `${search} by ${artist}`).toEqual(fresh(search, artist));
    }
  });

  it("filters by artist, genre label, vibe and years, and ignores them over a playlist", () => {
    const s = state({ artist: "Ann", genre: "Hip Hop", vibe: "groove", yearFrom: "2003", yearTo: "2011" });
    const view = filter_view({ tracks: lib, state: s, list: null });
    expect(view.filtersActive).toBe(true);
    expect(view.filtered.every((t) => t.artist === "Ann" && t.genre === "Hip-Hop" && t.bpm! >= 110 && t.bpm! < 120)).toBe(true);
    expect(view.filtered.map((t) => t.year)).toEqual([2009, 2003]);
    const playlist: SavedPlaylist = { id: "1", name: "P", track_paths: [lib[1].path, lib[0].path], rule: null, created_at: "", updated_at: "" };
    const list = resolve_list({ kind: "manual", id: "1" }, [], [playlist], new Map(lib.map((t) => [t.path, t])));
    const shown = filter_view({ tracks: lib, state: s, list });
    expect([shown.filtersActive, shown.filtered.map((t) => t.path)]).toEqual([false, [lib[1].path, lib[0].path]]);
    expect(shown.options.genres).toEqual(["Hip Hop", "Jazz"]);
  });

  it("moves the other year bound along", () => {
    const from2010 = choose_year_from(state({ yearTo: "2000" }), "2010");
    expect([from2010.yearFrom, from2010.yearTo]).toEqual(["2010", "2010"]);
    const to2000 = choose_year_to(state({ yearFrom: "2010" }), "2000");
    expect([to2000.yearFrom, to2000.yearTo]).toEqual(["2000", "2000"]);
  });

  it("numbers a hand-made playlist's repeated paths by their own entries", () => {
    const a = lib[0];
    const b = lib[1];
    const playlist: SavedPlaylist = { id: "7", name: "Twice", track_paths: [a.path, "/gone.flac", b.path, a.path], rule: null, created_at: "", updated_at: "" };
    const list = resolve_list({ kind: "manual", id: "7" }, [], [playlist], new Map(lib.map((t) => [t.path, t])))!;
    expect(list.description).toBe("4 saved tracks");
    const { filtered } = filter_view({ tracks: lib, state: state(), list });
    expect(page_of(filtered, 1, 50, list).rows.map((r) => r.sourceIndex)).toEqual([0, 2, 3]);
  });

  it("picks the first empty state that applies", () => {
    const empty = (tracks: Track[], s: Partial<TracksViewState>) => filter_view({ tracks, state: state(s), list: null }).empty?.title;
    expect(empty([], { search: "x" })).toBe("No tracks yet");
    expect(empty(lib, { search: " zzz ", artist: "Nobody" })).toBe("No matching tracks");
    expect(filter_view({ tracks: lib, state: state({ search: " zzz " }), list: null }).empty?.message).toBe("Try a different search than “zzz”.");
    expect(empty(lib, { artist: "Nobody" })).toBe("No tracks match these filters");
    expect(empty(lib, { artistFilter: { name: "Zed", mode: "all" } })).toBe("No tracks for this artist");
  });
});

describe("the view's playlist source", () => {
  const base = { view: "tracks", list: null, shown: lib.slice(0, 3), localDate: "16/12/2026" };
  it.each<[Partial<TracksViewState>, string, string, object | null]>([
    [{}, "tracks", "Playlist 16/12/2026", null],
    [{ search: " night " }, "search", "night mix", { kind: "filtered_library", search: "night", artist: null, genre: null, vibe: null, year_from: null, year_to: null }],
    [{ genre: "Jazz", yearFrom: "1990", yearTo: "1999" }, "filtered-tracks", "Jazz · 1990–1999 mix", { kind: "filtered_library", search: null, artist: null, genre: "Jazz", vibe: null, year_from: 1990, year_to: 1999 }],
    [{ artistFilter: { name: "Ann", mode: "all" } }, "artist", "Ann mix", { kind: "filtered_library", search: null, artist: "Ann", genre: null, vibe: null, year_from: null, year_to: null }],
    [{ artistFilter: { name: "Ann", mode: "album" } }, "artist", "Ann mix", null],
  ])("%j offers %s", (changes, id, suggested, rule) => {
    const source = current_view_source({ ...base, state: state(changes) })!;
    expect([source.id, source.suggestedName, source.rule]).toEqual([id, suggested, rule]);
  });

  it("describes lists and albums, and offers nothing for an empty view", () => {
    const list = { kind: "smart" as const, id: "m", name: "Wind down", description: "", tracks: [], playlist: null };
    expect(current_view_source({ ...base, state: state(), list })).toMatchObject({ id: "current-playlist", description: "3 tracks from this smart playlist", suggestedName: "Wind down" });
    expect(current_view_source({ ...base, view: "album", state: state(), album: { album: "Blue", tracks: lib.slice(0, 1) } })).toMatchObject({ description: "1 track from this album", suggestedName: "Blue" });
    expect(current_view_source({ ...base, shown: [], state: state() })).toBeNull();
    expect(current_view_source({ ...base, view: "settings", state: state() })).toBeNull();
  });
});

describe("BPM helpers", () => {
  it("estimates tempo from taps and starts a new series after a long gap", () => {
    let taps: number[] = [];
    for (const t of [1000, 1500, 2000, 2500]) taps = add_tap(taps, t);
    expect(estimate_tap_bpm(taps)).toBe(120);
    expect(add_tap(taps, 2500 + 2600)).toHaveLength(5);
    expect(add_tap(taps, 2500 + 2601)).toEqual([5101]);
    expect(estimate_tap_bpm([1000])).toBeNull();
    expect(estimate_tap_bpm([1000, 1000])).toBeNull();
    expect(add_tap(Array.from({ length: 8 }, (_, i) => i * 100), 800)).toHaveLength(8);
    expect(estimate_tap_bpm([0, 400, 1000, 1400])).toBe(150);
  });

  it.each([[75, 38, 150], [1, 1, 2], [121, 61, 242]])("halves %s to %s and doubles to %s", (bpm, half, double) => {
    expect([halved_bpm(bpm), doubled_bpm(bpm)]).toEqual([half, double]);
  });

  it.each([
    [300, 100, null, false],
    [236, 500, null, false],
    [235, 500, null, true],
    [200, 150, null, false],
    [120, 600, null, true],
    [120, 600, 100, false],
  ])("below %s, above %s, menu %s opens upward: %s", (below, above, height, upward) => {
    expect(menu_opens_upward(below, above, height)).toBe(upward);
  });

  it("reads the editor's field and names the chip", () => {
    expect([parse_bpm_field("128abc"), parse_bpm_field("0"), parse_bpm_field("x1")]).toEqual([128, null, null]);
    expect(bpm_chip_texts(track({ title: "Run", bpm: 75 }))).toMatchObject({ chip: "75 BPM", title: "75 BPM · Slowdown", halve: "Halve to 38 BPM", double: "Double to 150 BPM", edit: "Edit BPM…" });
    expect(bpm_chip_texts(track({ title: "Run", bpm: null }))).toMatchObject({ chip: "Set BPM", label: "Set BPM for Run", halve: "Halve BPM", halveDisabled: true, edit: "Set BPM…" });
  });
});

describe("the filter options across payloads", () => {
  it.each<[string, Partial<Track>, boolean]>([
    ["a favourite keeps them", { is_favorite: true }, true],
    ["a rating keeps them", { rating: 3 }, true],
    ["a genre builds them again", { genre: "Polka" }, false],
    ["a year builds them again", { year: 1901 }, false],
    ["an artist builds them again", { artist: "Cyd" }, false],
  ])("%s", (_, change, kept) => {
    const first = facets_again(null, lib, state(), null);
    const next = lib.map((t, i) => (i === 5 ? { ...t, ...change } : t));
    const again = facets_again(first, next, state(), null);
    expect(again.facets === first.facets).toBe(kept);
    expect(again.facets).toEqual(view_facets(next, state(), null));
  });
});

describe("the order across payloads", () => {
  const sorted = (s: { sorted: Track[] }) => s.sorted.map((t) => t.title);
  const first = [track({ title: "Cello", rating: 2 }), track({ title: "Alto", rating: 5 }), track({ title: "Bass", rating: 1 })];

  it.each<[string, string, Partial<Track>, string[]]>([
    ["a favourite under title", "title", { is_favorite: true, bpm: 90 }, ["Alto", "Bass", "Cello"]],
    ["a rating under title", "title", { rating: 1 }, ["Alto", "Bass", "Cello"]],
    ["a rating under rating", "rating", { rating: 1 }, ["Cello", "Alto", "Bass"]],
    ["a new title", "title", { title: "Zither" }, ["Bass", "Cello", "Zither"]],
  ])("%s", (_, key, change, titles) => {
    const before = sort_again(null, first, key);
    const next = first.map((t) => (t.title === "Alto" ? { ...t, ...change } : { ...t }));
    const after = sort_again(before, next, key);
    expect(sorted(after)).toEqual(titles);
    // The kept order holds the new payload's own objects.
    expect(after.sorted.every((t) => next.includes(t))).toBe(true);
  });

  it("moves edited tracks to where a fresh stable sort puts them, ties included", () => {
    // Few distinct values, so every order has ties that only the list position breaks.
    const base = Array.from({ length: 60 }, (_, i) =>
      track({ path: `/m/${i}.flac`, title: ["Bb", "aa", "Cc"][i % 3], artist: ["X", "y"][i % 2], album: "A", play_count: i % 4, rating: i % 5 === 0 ? null : i % 5, duration_seconds: 200 + (i % 3) }),
    );
    const edits: Partial<Track>[] = [{ rating: 5 }, { play_count: 0 }, { title: "aa" }, { title: "zz", rating: null }, { duration_seconds: 200 }];
    for (const key of ["title", "artist", "album", "recent", "plays", "rating", "duration"]) {
      let previous = sort_again(null, base, key);
      let tracks = base;
      edits.forEach((edit, n) => {
        tracks = tracks.map((t, i) => (i % 7 === n ? { ...t, ...edit } : t));
        previous = sort_again(previous, tracks, key);
        expect(previous.sorted.map((t) => t.path), `${key} after edit ${n}`).toEqual(sort_tracks(tracks, key).map((t) => t.path));
      });
    }
  });

  it("sorts afresh for another order or another number of tracks", () => {
    const before = sort_again(null, first, "title");
    expect(sorted(sort_again(before, first, "rating"))).toEqual(["Alto", "Cello", "Bass"]);
    expect(sorted(sort_again(before, [...first, track({ title: "Banjo" })], "title"))).toEqual(["Alto", "Banjo", "Bass", "Cello"]);
  });
});
