// The library's tracks by path, for the player and the player bar. Every
// library edit answers a new track list in the same order, so the positions
// of the paths outlive the list they were read from: a position found is
// checked against the list asked about, and the positions are read again
// only when a path is missing or has moved.
import type { Track } from "../library/types";

export type TrackLookup = Pick<ReadonlyMap<string, Track>, "get" | "has">;

let positions = new Map<string, number>();
let readFrom: readonly Track[] | null = null;

function find(tracks: readonly Track[], path: string): Track | undefined {
  const at = positions.get(path);
  if (at !== undefined && tracks[at]?.path === path) return tracks[at];
  if (readFrom === tracks) return undefined;
  positions = new Map();
  // The last track of a path wins, as in a Map built from the list.
  tracks.forEach((t, i) => positions.set(t.path, i));
  readFrom = tracks;
  const again = positions.get(path);
  return again === undefined ? undefined : tracks[again];
}

const lookups = new WeakMap<readonly Track[], TrackLookup>();

// One lookup per track list, so everything that reads the same list shares it.
export function track_lookup(tracks: readonly Track[]): TrackLookup {
  let lookup = lookups.get(tracks);
  if (!lookup) {
    lookup = { get: (path) => find(tracks, path), has: (path) => find(tracks, path) !== undefined };
    lookups.set(tracks, lookup);
  }
  return lookup;
}
