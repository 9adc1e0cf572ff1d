// Pure queue rules: shuffling after the current entry and rebuilding the
// model's lists after an edit.
export type Random = () => number;

export function fisher_yates<T>(items: readonly T[], random: Random = Math.random): T[] {
  const out = [...items];
  for (let i = out.length - 1; i > 0; i -= 1) {
    const j = Math.floor(random() * (i + 1));
    [out[i], out[j]] = [out[j], out[i]];
  }
  return out;
}

// Entries before the index keep their order, the entry at it follows, the rest
// come after it in random order.
export function shuffle_after_current<T>(list: readonly T[], index: number, random: Random = Math.random): T[] {
  if (list.length <= 1) return [...list];
  const at = Math.min(Math.max(Math.trunc(index) || 0, 0), list.length - 1);
  return [...list.slice(0, at + 1), ...fisher_yates(list.slice(at + 1), random)];
}

export interface QueueLists {
  queue: string[];
  base: string[];
  index: number;
}

export function clamp_index(index: number, length: number): number {
  if (length <= 0) return 0;
  return Math.min(Math.max(index, 0), length - 1);
}

// Unknown paths are dropped from both lists; the index follows `keep` (the
// track that must stay current), else the old index clamped.
export function rebuild_local_queue(
  queuePaths: readonly string[],
  basePaths: readonly string[],
  keep: string | null,
  oldIndex: number,
  known: (path: string) => boolean,
  knownInBase: (path: string) => boolean = known,
): QueueLists {
  const queue = queuePaths.filter((path) => known(path));
  const keptBase = basePaths.filter((path) => knownInBase(path));
  const base = keptBase.length > 0 ? keptBase : [...queue];
  const at = keep === null ? -1 : queue.indexOf(keep);
  return { queue, base, index: at >= 0 ? at : clamp_index(oldIndex, queue.length) };
}

export function without(list: readonly string[], drop: ReadonlySet<string> | string): string[] {
  const set = typeof drop === "string" ? new Set([drop]) : drop;
  return list.filter((path) => !set.has(path));
}

export function distinct<T extends { path: string }>(tracks: readonly T[]): T[] {
  const seen = new Set<string>();
  return tracks.filter((track) => (seen.has(track.path) ? false : (seen.add(track.path), true)));
}

// How far ahead `along` looks for the next entry: a queue edit drops or moves
// away a few entries at one place.
const ALONG_AHEAD = 4;

// The values of another list's entries, asked in order: from `prev`'s values
// where the two lists line up (a queue edit moves, adds or drops a few
// entries and leaves the rest in order), from `fresh` elsewhere. An entry of
// `prev` has its value wherever it stands, so lists that do not line up only
// cost the `fresh` calls.
export function along<V>(prev: readonly string[], value: (at: number) => V, fresh: (path: string) => V): (path: string) => V {
  let next = 0;
  return (path) => {
    const end = Math.min(next + ALONG_AHEAD, prev.length);
    for (let at = next; at < end; at++) {
      if (prev[at] === path) {
        next = at + 1;
        return value(at);
      }
    }
    return fresh(path);
  };
}
