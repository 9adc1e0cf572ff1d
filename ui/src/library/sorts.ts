// Track orders of the track lists; the first non-equal comparison decides.
import { album_artist_of, compare_album_track_order } from "./albums";
import { compare_loose, timestamp_value } from "./text";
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

export function sort_tracks(tracks: readonly Track[], key: string): Track[] {
  return [...tracks].sort(track_sort_comparator(key));
}
