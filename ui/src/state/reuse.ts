// Every library command answers the whole payload. A new payload keeps the
// current payload's objects wherever it equals them: the tracks an edit did
// not touch, and the track list itself when nothing in it changed. What the
// views derived from those objects (orders, filters, mixes, lookups) stays
// valid, and an answer that confirms an optimistic edit redraws nothing.
import type { BootstrapPayload, Track } from "../library/types";

function same_value(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (Array.isArray(a) && Array.isArray(b)) {
    return a.length === b.length && a.every((x, i) => same_value(x, b[i]));
  }
  if (a && b && typeof a === "object" && typeof b === "object") {
    const ka = Object.keys(a);
    if (ka.length !== Object.keys(b).length) return false;
    return ka.every((k) => Object.prototype.hasOwnProperty.call(b, k) && same_value((a as never)[k], (b as never)[k]));
  }
  return false;
}

// Tracks are flat records (texts, numbers, flags and the source-tag list).
function same_track(a: Track, b: Track): boolean {
  let count = 0;
  for (const key in b) {
    count += 1;
    const x = (a as unknown as Record<string, unknown>)[key];
    const y = (b as unknown as Record<string, unknown>)[key];
    if (x === y) continue;
    if (!Array.isArray(x) || !Array.isArray(y) || !same_value(x, y)) return false;
  }
  for (const _ in a) count -= 1;
  return count === 0;
}

// `next` with each track equal to the current track of its path replaced by
// that current object, in place: the answer reader keeps the same list to
// build the next answer from, so the next answer holds the current objects
// and is compared by identity. `previous` itself when every track is reused
// in order.
export function reuse_tracks(previous: readonly Track[], next: Track[]): Track[] {
  let byPath: Map<string, Track> | null = null;
  let all = previous.length === next.length;
  for (let i = 0; i < next.length; i++) {
    const track = next[i];
    let old: Track | undefined = previous[i];
    if (old === track) continue;
    if (!old || old.path !== track.path) {
      all = false;
      byPath ??= new Map(previous.map((t) => [t.path, t]));
      old = byPath.get(track.path);
    }
    if (old && same_track(old, track)) next[i] = old;
    else all = false;
  }
  return all ? (previous as Track[]) : next;
}

// `next` with the parts that equal the current payload's kept from it.
export function reuse_payload(previous: BootstrapPayload | null, next: BootstrapPayload): BootstrapPayload {
  if (!previous || previous === next || !next?.library || !previous.library) return next;
  const tracks = Array.isArray(next.library.tracks) && Array.isArray(previous.library.tracks)
    ? reuse_tracks(previous.library.tracks, next.library.tracks)
    : next.library.tracks;
  const { tracks: _a, ...libraryRest } = next.library;
  const { tracks: _b, ...previousLibraryRest } = previous.library;
  const library = tracks === previous.library.tracks && same_value(libraryRest, previousLibraryRest)
    ? previous.library
    : { ...next.library, tracks };
  const out: Record<string, unknown> = { ...next, library };
  let unchanged = library === previous.library && Object.keys(previous).length === Object.keys(next).length;
  for (const key of Object.keys(next)) {
    if (key === "library") continue;
    const before = (previous as unknown as Record<string, unknown>)[key];
    if (same_value(before, out[key])) out[key] = before;
    else unchanged = false;
  }
  return unchanged ? previous : (out as unknown as BootstrapPayload);
}
