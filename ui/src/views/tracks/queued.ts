// The paths in the play queue as a set, for the rows' "queued" mark. A queue
// may hold the whole library, so the set of each queue is made once, ahead
// while the page is idle, and not when the Tracks view opens.
import { STEP, type Steps } from "../../library/steps";

const sets = new WeakMap<readonly string[], ReadonlySet<string>>();

export function queued_paths(queue: readonly string[]): ReadonlySet<string> {
  let set = sets.get(queue);
  if (!set) {
    set = new Set(queue);
    sets.set(queue, set);
  }
  return set;
}

// queued_paths in steps.
export function* queued_paths_steps(queue: readonly string[]): Steps<void> {
  if (sets.has(queue)) return;
  const set = new Set<string>();
  for (let i = 0; i < queue.length; i++) {
    if ((i + 1) % STEP === 0) {
      yield;
      if (sets.has(queue)) return;  // the view made it meanwhile
    }
    set.add(queue[i]);
  }
  sets.set(queue, set);
}
