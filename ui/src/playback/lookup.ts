// The library's tracks by path, for the player and the player bar. Every
// library edit answers a new track list in the same order, so the positions
// of the paths outlive the list they were read from: a position found is
// checked against the list asked about, and the positions are read again
// only when a path is missing or has moved.
import type { Track } from "../library/types";

export type TrackLookup = Pick<ReadonlyMap<string, Track>, "get" | "has"> & {
  // The paths whose track differs from the one `other` finds, when both look
  // the same paths up in lists of the same paths in the same places (a
  // payload that edited a few tracks); null when that does not hold.
  changedSince?(other: unknown): string[] | null;
};

// Past this many changed tracks the player looks its queue up again.
const CHANGED_LIMIT = 2000;

const listOf = new WeakMap<object, readonly Track[]>();

function changed_paths(before: readonly Track[] | undefined, tracks: readonly Track[]): string[] | null {
  if (!before || before.length !== tracks.length) return null;
  const paths: string[] = [];
  for (let i = 0; i < tracks.length; i++) {
    if (before[i] === tracks[i]) continue;
    if (before[i].path !== tracks[i].path || paths.length >= CHANGED_LIMIT) return null;
    paths.push(tracks[i].path);
  }
  return paths;
}

let positions = new Map<string, number>();
let readFrom: readonly Track[] | null = null;

// Whether two lists hold the same paths in the same places.
function same_paths(a: readonly Track[] | null, b: readonly Track[]): boolean {
  if (!a || a.length !== b.length) return false;
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i] && a[i].path !== b[i].path) return false;
  return true;
}

function find(tracks: readonly Track[], path: string): Track | undefined {
  const at = positions.get(path);
  if (at !== undefined && tracks[at]?.path === path) return tracks[at];
  if (readFrom === tracks) return undefined;
  // A path the positions never held (one mpv plays from outside the
  // library) is missing from every list of the same paths: comparing the
  // paths costs a fraction of reading the positions again.
  if (at === undefined && same_paths(readFrom, tracks)) {
    readFrom = tracks;
    return undefined;
  }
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
    lookup = {
      get: (path) => find(tracks, path),
      has: (path) => find(tracks, path) !== undefined,
      changedSince: (other) => (other && typeof other === "object" ? changed_paths(listOf.get(other), tracks) : null),
    };
    listOf.set(lookup, tracks);
    lookups.set(tracks, lookup);
  }
  return lookup;
}
