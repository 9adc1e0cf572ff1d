// Album identity, album and artist grouping, and the order inside an album.
import { quality_badges } from "./format";
import { compare_loose, split_source_tags } from "./text";
import type { Track } from "./types";

const SEP = "\u0000";
const DISC_FOLDER = /^(?:(?:cd|disc|disk|lp) *[-_. ]? *[0-9]+|side *[-_. ]? *[a-z])$/i;

export function album_artist_of(track: Pick<Track, "album_artist" | "artist">): string | null {
  return track.album_artist || track.artist || null;
}

// The folder that holds the track, one level up when that level is a disc or
// side folder (Album/CD 2/01.flac belongs to Album), and the discriminator
// it gives. Both depend only on the text before the last piece, which the
// tracks of one folder share: they are worked out once per folder, as
// grouping 100,000 tracks otherwise splits and lower-cases every path.
interface Folder {
  folder: string | null;
  discriminator: string | null;
}
const folders = new Map<string, Folder>();
const NO_FOLDER: Folder = { folder: null, discriminator: null };
// The tracks of one folder mostly come one after another: the last folder
// found is tried first, by a comparison instead of a new string and a lookup.
let lastParent: string | null = null;
let lastEntry: Folder = NO_FOLDER;

function folder_entry(track: Pick<Track, "relative_path" | "path">): Folder {
  const text = track.relative_path || track.path || "";
  let end = text.length;
  while (end > 0 && is_separator(text.charCodeAt(end - 1))) end -= 1;
  let cut = end - 1;
  while (cut >= 0 && !is_separator(text.charCodeAt(cut))) cut -= 1;
  if (cut < 0) return NO_FOLDER;
  if (lastParent !== null && lastParent.length === cut && text.startsWith(lastParent)) return lastEntry;
  const parent = text.slice(0, cut);
  let entry = folders.get(parent);
  if (entry === undefined) {
    if (folders.size > 100_000) folders.clear();
    const folder = folder_of(parent);
    entry = { folder, discriminator: folder === null ? null : `folder:${folder.toLocaleLowerCase()}` };
    folders.set(parent, entry);
  }
  lastParent = parent;
  lastEntry = entry;
  return entry;
}

export function album_folder(track: Pick<Track, "relative_path" | "path">): string | null {
  return folder_entry(track).folder;
}

const is_separator = (code: number) => code === 47 || code === 92;

function folder_of(parent: string): string | null {
  const folder = parent.split(/[/\\]+/).filter((p) => p !== "");
  if (folder.length === 0) return null;
  if (folder.length > 1 && DISC_FOLDER.test(folder[folder.length - 1])) folder.pop();
  return folder.join("/");
}

export function album_discriminator(track: Track): string {
  if (track.album_id) return `backend:${track.album_id}`;
  const folder = folder_entry(track).discriminator;
  if (folder !== null) return folder;
  const tags = split_source_tags(track.source_tags);
  if (tags.length > 0) return `source:${tags.join("+")}`;
  if (track.is_vinyl_rip) return "source:vinyl-rip";
  return "";
}

export function album_key(track: Track): string | null {
  if (!track.album) return null;
  return known_album_key(track.album, album_artist_of(track) ?? "", album_discriminator(track));
}

// Each album's key, found by its three parts: the tracks of an album share
// those texts (the answer reader shares equal texts, the folder table its
// discriminators), and looking up a text whose hash is known costs far less
// than joining and hashing a new key for each of 100,000 tracks. The same
// key object for every track of an album also makes the grouping's own
// lookups cheap.
const keys = new Map<string, Map<string, Map<string, string>>>();
let keyCount = 0;

function known_album_key(album: string, artist: string, discriminator: string): string {
  let byArtist = keys.get(album);
  if (byArtist === undefined) {
    if (keyCount > 200_000) {
      keys.clear();
      keyCount = 0;
    }
    byArtist = new Map();
    keys.set(album, byArtist);
  }
  let byDiscriminator = byArtist.get(artist);
  if (byDiscriminator === undefined) {
    byDiscriminator = new Map();
    byArtist.set(artist, byDiscriminator);
  }
  let key = byDiscriminator.get(discriminator);
  if (key === undefined) {
    key = make_album_key(album, artist, discriminator);
    byDiscriminator.set(discriminator, key);
    keyCount += 1;
  }
  return key;
}

export function make_album_key(album: string, artist: string, discriminator: string): string {
  return [album, artist, discriminator].join(SEP);
}

export function album_title_of_key(key: string): string {
  const end = key.indexOf(SEP);
  return end < 0 ? key : key.slice(0, end);
}

export function discriminator_of_key(key: string): string {
  const first = key.indexOf(SEP);
  const second = first < 0 ? -1 : key.indexOf(SEP, first + 1);
  return second < 0 ? "" : key.slice(second + 1);
}

// After a metadata refresh renamed an album: same discriminator, new names.
export function rekey_album(oldKey: string, album: string, artist: string): string {
  return make_album_key(album, artist, discriminator_of_key(oldKey));
}

export type OfflineAvailability = "none" | "partial" | "full";

export interface AlbumSummary {
  key: string;
  album: string;
  artist: string | null;
  year: number | null;
  count: number;
  samplePath: string;
  badges: string[];
  is_vinyl_rip: boolean;
  addedAt: string | null;
  offlineAvailability: OfflineAvailability;
}

const greater = (a: string | null, b: string | null | undefined) => (b != null && b !== a && (a === null || b > a) ? b : a);

// One summary per album key, in first-seen order.
export function group_albums(tracks: readonly Track[], offlinePaths: ReadonlySet<string> = new Set()): AlbumSummary[] {
  return index_albums(tracks, offlinePaths).albums;
}

// The summaries with each album's own tracks (in library order), so an album
// page needs no pass over the whole library.
export function index_albums(
  tracks: readonly Track[],
  offlinePaths: ReadonlySet<string> = new Set(),
): { albums: AlbumSummary[]; tracksByKey: Map<string, Track[]> } {
  const { albums, tracksByKey } = index_library(tracks, offlinePaths);
  return { albums, tracksByKey };
}

export interface LibraryGroupings {
  albums: AlbumSummary[];
  tracksByKey: Map<string, Track[]>;
  artists: ArtistGroupings;
}

interface AlbumEntry {
  summary: AlbumSummary;
  tracks: Track[];
  offline: number;
}

// The album summaries and both artist groupings in one walk, each track's
// album key worked out once for all three.
export function index_library(tracks: readonly Track[], offlinePaths: ReadonlySet<string> = new Set()): LibraryGroupings {
  const albums = new Map<string, AlbumEntry>();
  const all: ArtistTable = new Map();
  const byAlbumArtist: ArtistTable = new Map();
  const offline = offlinePaths.size > 0;
  // Tracks of one album mostly come one after another.
  let lastKey: string | null = null;
  let entry: AlbumEntry | undefined;
  for (const track of tracks) {
    const key = track.album ? album_key(track) : null;
    add_artist(all, track.artist || null, track, key);
    add_artist(byAlbumArtist, album_artist_of(track), track, key);
    if (key === null) continue;
    if (key !== lastKey) {
      lastKey = key;
      entry = albums.get(key);
      if (entry === undefined) {
        entry = {
          summary: {
            key,
            album: track.album!,
            artist: album_artist_of(track),
            year: track.year ?? null,
            count: 0,
            samplePath: track.path,
            badges: [],
            is_vinyl_rip: false,
            addedAt: null,
            offlineAvailability: "none",
          },
          tracks: [],
          offline: 0,
        };
        albums.set(key, entry);
      }
    }
    const s = entry!.summary;
    s.count += 1;
    s.addedAt = greater(s.addedAt, track.added_at);
    if (s.year === null && track.year != null) s.year = track.year;
    if (track.is_vinyl_rip) s.is_vinyl_rip = true;
    if (offline && offlinePaths.has(track.path)) entry!.offline += 1;
    entry!.tracks.push(track);
  }
  const tracksByKey = new Map<string, Track[]>();
  const summaries = [...albums.values()].map(({ summary, tracks: own, offline: available }): AlbumSummary => {
    tracksByKey.set(summary.key, own);
    return {
      ...summary,
      badges: quality_badges(own),
      offlineAvailability: available === 0 ? "none" : available < summary.count ? "partial" : "full",
    };
  });
  return { albums: summaries, tracksByKey, artists: { all: finish_artists(all), album: finish_artists(byAlbumArtist) } };
}

export function compare_album_track_order(a: Track, b: Track): number {
  return (
    (a.disc_number ?? 1) - (b.disc_number ?? 1) ||
    (a.track_number ?? 9999) - (b.track_number ?? 9999) ||
    compare_loose(a.title, b.title) ||
    compare_loose(a.path, b.path)
  );
}

export function album_tracks(tracks: readonly Track[], key: string): Track[] {
  return tracks.filter((t) => t.album && album_key(t) === key).sort(compare_album_track_order);
}

export interface Disc {
  disc: number;
  tracks: Track[];
}

// Groups of one disc number (missing counts as 1), in ascending order.
export function album_discs(ordered: readonly Track[]): Disc[] {
  const discs = new Map<number, Track[]>();
  for (const track of ordered) {
    const disc = track.disc_number ?? 1;
    const list = discs.get(disc) ?? [];
    list.push(track);
    discs.set(disc, list);
  }
  return [...discs.entries()].sort((x, y) => x[0] - y[0]).map(([disc, list]) => ({ disc, tracks: list }));
}

export interface ArtistSummary {
  artist: string;
  count: number;
  albumCount: number;
  samplePath: string;
  addedAt: string | null;
}

export type ArtistMode = "all" | "album";

export function artist_of(track: Track, mode: ArtistMode): string | null {
  return mode === "all" ? track.artist || null : album_artist_of(track);
}

export interface ArtistGroupings {
  all: ArtistSummary[];
  album: ArtistSummary[];
}

// Both groupings in one walk; names compare as exact text.
export function group_artists(tracks: readonly Track[]): ArtistGroupings {
  const all: ArtistTable = new Map();
  const album: ArtistTable = new Map();
  for (const track of tracks) {
    const key = album_key(track);
    add_artist(all, track.artist || null, track, key);
    add_artist(album, album_artist_of(track), track, key);
  }
  return { all: finish_artists(all), album: finish_artists(album) };
}

interface ArtistEntry {
  summary: ArtistSummary;
  albums: Set<string>;
  // The album key added last: an artist's tracks mostly come album by album.
  lastKey: string | null;
}
type ArtistTable = Map<string, ArtistEntry>;

function add_artist(table: ArtistTable, name: string | null, track: Track, key: string | null): void {
  if (!name) return;
  let entry = table.get(name);
  if (!entry) {
    entry = { summary: { artist: name, count: 0, albumCount: 0, samplePath: track.path, addedAt: null }, albums: new Set(), lastKey: null };
    table.set(name, entry);
  }
  entry.summary.count += 1;
  entry.summary.addedAt = greater(entry.summary.addedAt, track.added_at);
  if (key !== null && key !== entry.lastKey) {
    entry.albums.add(key);
    entry.lastKey = key;
  }
}

const finish_artists = (table: ArtistTable): ArtistSummary[] =>
  [...table.values()].map(({ summary, albums }) => ({ ...summary, albumCount: albums.size }));
