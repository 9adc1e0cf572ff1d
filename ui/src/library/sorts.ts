// Track orders of the track lists; the first non-equal comparison decides.
import { album_artist_of, compare_album_track_order } from "./albums";
import { run_steps, sorted_steps, STEP, type Steps } from "./steps";
import { compare_loose, compare_loose_keyed, loose_key, timestamp_value } from "./text";
import type { Track } from "./types";

export type TrackSortKey = "title" | "artist" | "album" | "recent" | "plays" | "rating" | "duration";
export type TrackComparator = (a: Track, b: Track) => number;

const plays = (t: Track) => t.play_count ?? 0;
const desc = (x: number, y: number) => y - x;

const COMPARATORS: Record<TrackSortKey, TrackComparator> = {
  title: (a, b) =>
    compare_loose(a.title, b.title) ||
    compare_loose(a.artist, b.artist) ||
    compare_loose(a.album, b.album) ||
    compare_loose(a.path, b.path),
  artist: (a, b) => compare_loose(a.artist, b.artist) || compare_loose(a.album, b.album) || compare_album_track_order(a, b),
  album: (a, b) =>
    compare_loose(a.album, b.album) ||
    compare_loose(album_artist_of(a), album_artist_of(b)) ||
    compare_album_track_order(a, b),
  recent: (a, b) =>
    desc(timestamp_value(a.added_at), timestamp_value(b.added_at)) ||
    compare_loose(a.title, b.title) ||
    compare_loose(a.path, b.path),
  plays: (a, b) =>
    desc(plays(a), plays(b)) ||
    desc(timestamp_value(a.last_played_at), timestamp_value(b.last_played_at)) ||
    compare_loose(a.title, b.title),
  rating: (a, b) =>
    desc(a.rating ?? 0, b.rating ?? 0) ||
    desc(plays(a), plays(b)) ||
    desc(timestamp_value(a.last_played_at), timestamp_value(b.last_played_at)) ||
    compare_loose(a.title, b.title),
  duration: (a, b) =>
    desc(a.duration_seconds ?? 0, b.duration_seconds ?? 0) ||
    compare_loose(a.title, b.title) ||
    compare_loose(a.path, b.path),
};

// Unknown keys sort by title.
export function track_sort_comparator(key: string): TrackComparator {
  return COMPARATORS[key as TrackSortKey] ?? COMPARATORS.title;
}

// The same orders over texts keyed once per track and stamps parsed once:
// a sort of 100,000 tracks compares each track some 17 times.
interface Keyed {
  t: Track;
  title: string | null;
  artist: string | null;
  album: string | null;
  albumArtist: string | null;
  path: string | null;
  added: number;
  last: number;
}

const loose = (a: Keyed, b: Keyed, field: "title" | "artist" | "album" | "albumArtist" | "path", text: (t: Track) => string | null | undefined) =>
  compare_loose_keyed(text(a.t), a[field], text(b.t), b[field]);

const KEYED: Record<TrackSortKey, (a: Keyed, b: Keyed) => number> = {
  title: (a, b) =>
    loose(a, b, "title", (t) => t.title) ||
    loose(a, b, "artist", (t) => t.artist) ||
    loose(a, b, "album", (t) => t.album) ||
    loose(a, b, "path", (t) => t.path),
  artist: (a, b) => loose(a, b, "artist", (t) => t.artist) || loose(a, b, "album", (t) => t.album) || keyed_album_order(a, b),
  album: (a, b) =>
    loose(a, b, "album", (t) => t.album) || loose(a, b, "albumArtist", album_artist_of) || keyed_album_order(a, b),
  recent: (a, b) => desc(a.added, b.added) || loose(a, b, "title", (t) => t.title) || loose(a, b, "path", (t) => t.path),
  plays: (a, b) => desc(plays(a.t), plays(b.t)) || desc(a.last, b.last) || loose(a, b, "title", (t) => t.title),
  rating: (a, b) =>
    desc(a.t.rating ?? 0, b.t.rating ?? 0) || desc(plays(a.t), plays(b.t)) || desc(a.last, b.last) || loose(a, b, "title", (t) => t.title),
  duration: (a, b) =>
    desc(a.t.duration_seconds ?? 0, b.t.duration_seconds ?? 0) || loose(a, b, "title", (t) => t.title) || loose(a, b, "path", (t) => t.path),
};

function keyed_album_order(a: Keyed, b: Keyed): number {
  return (
    (a.t.disc_number ?? 1) - (b.t.disc_number ?? 1) ||
    (a.t.track_number ?? 9999) - (b.t.track_number ?? 9999) ||
    loose(a, b, "title", (t) => t.title) ||
    loose(a, b, "path", (t) => t.path)
  );
}

export function sort_tracks(tracks: readonly Track[], key: string): Track[] {
  return Array.from(sort_positions(tracks, key), (i) => tracks[i]);
}

const keyed_track = (t: Track, i: number): Keyed & { i: number } => ({
  i,
  t,
  title: loose_key(t.title),
  artist: loose_key(t.artist),
  album: loose_key(t.album),
  albumArtist: loose_key(album_artist_of(t)),
  path: loose_key(t.path),
  added: timestamp_value(t.added_at),
  last: timestamp_value(t.last_played_at),
});

function positions_of(keyed: readonly (Keyed & { i: number })[]): Int32Array {
  const positions = new Int32Array(keyed.length);
  for (let n = 0; n < keyed.length; n++) positions[n] = keyed[n].i;
  return positions;
}

// The positions of `tracks` in the order of `key` (a stable sort).
export function sort_positions(tracks: readonly Track[], key: string): Int32Array {
  const keyed = tracks.map(keyed_track);
  keyed.sort(KEYED[key as TrackSortKey] ?? KEYED.title);
  return positions_of(keyed);
}

// The same positions in steps, for a sort that may wait while the page works.
export function* sort_positions_steps(tracks: readonly Track[], key: string): Steps<Int32Array> {
  const keyed = new Array<Keyed & { i: number }>(tracks.length);
  for (let i = 0; i < tracks.length; i++) {
    keyed[i] = keyed_track(tracks[i], i);
    if (i % STEP === STEP - 1) yield;
  }
  return positions_of(yield* sorted_steps(keyed, KEYED[key as TrackSortKey] ?? KEYED.title));
}

// The first `k` of `list` in a stable sort by `order`, without sorting it all.
export function first_sorted<T>(list: readonly T[], k: number, order: (a: T, b: T) => number): T[] {
  return run_steps(first_sorted_steps(list, k, order));
}

export function* first_sorted_steps<T>(list: readonly T[], k: number, order: (a: T, b: T) => number): Steps<T[]> {
  const top: T[] = [];
  if (k <= 0) return top;
  let looked = 0;
  for (const item of list) {
    if (++looked % STEP === 0) yield;
    if (top.length === k && order(item, top[k - 1]) >= 0) continue;
    // After every kept item that does not sort after it: ties keep list order.
    let lo = 0;
    let hi = top.length;
    while (lo < hi) {
      const mid = (lo + hi) >> 1;
      if (order(item, top[mid]) < 0) hi = mid;
      else lo = mid + 1;
    }
    top.splice(lo, 0, item);
    if (top.length > k) top.pop();
  }
  return top;
}
