// Whole-library work that can stop and go on: a generator that yields where
// the page may take its turn (input, a frame, an answer) and returns its
// result. The same code runs to its end at once where the value is needed now.
export type Steps<T> = Generator<undefined, T, undefined>;

// Units of work (a track looked at, a comparison) between two yields: a
// fraction of a millisecond.
export const STEP = 1024;

export function run_steps<T>(steps: Steps<T>): T {
  for (;;) {
    const next = steps.next();
    if (next.done) return next.value;
  }
}

// Runs of this length are sorted by insertion before they are merged.
const RUN = 24;

// `list` in the order of `order`, stable, as Array.prototype.sort leaves it:
// a merge sort that yields every STEP comparisons or so.
export function* sorted_steps<T>(list: readonly T[], order: (a: T, b: T) => number): Steps<T[]> {
  const n = list.length;
  let from = list.slice();
  let to = new Array<T>(n);
  let work = 0;
  for (let lo = 0; lo < n; lo += RUN) {
    const hi = Math.min(lo + RUN, n);
    for (let i = lo + 1; i < hi; i++) {
      const item = from[i];
      let j = i - 1;
      while (j >= lo && order(from[j], item) > 0) {
        from[j + 1] = from[j];
        j--;
      }
      from[j + 1] = item;
    }
    work += (hi - lo) * 4;
    if (work >= STEP) {
      work = 0;
      yield;
    }
  }
  for (let width = RUN; width < n; width *= 2) {
    for (let lo = 0; lo < n; lo += 2 * width) {
      const mid = Math.min(lo + width, n);
      const hi = Math.min(lo + 2 * width, n);
      let i = lo;
      let j = mid;
      let k = lo;
      // Runs already in order are copied.
      if (mid < hi && order(from[mid - 1], from[mid]) <= 0) {
        while (k < hi) to[k++] = from[i++];
      }
      while (k < hi) {
        // Ties take the left run's item first: that keeps the sort stable.
        if (j >= hi || (i < mid && order(from[i], from[j]) <= 0)) to[k++] = from[i++];
        else to[k++] = from[j++];
        if (++work >= STEP) {
          work = 0;
          yield;
        }
      }
    }
    [from, to] = [to, from];
  }
  return from;
}
