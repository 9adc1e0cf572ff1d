// Long derived work (whole-library orders, smart mixes) runs when the page is
// idle and no command waits for its answer, so it never holds up the answer
// of an edit or the frames that show it. A page that is never idle gets it
// after MAX_WAIT_MS, still not while a command waits.
import type { Steps } from "../library/steps";
import { commands_in_flight, last_command_settled_at } from "../native";

const MAX_WAIT_MS = 3000;
// An answer just applied still has its frames to draw: its render, and the
// status it reports.
const SETTLE_MS = 100;
const SETTLE_FRAMES = 2;
// Input just handled (a click, a key, a scroll) has its frames to draw first:
// the work waits this long after the last of it.
const INPUT_SETTLE_MS = 200;

let lastInputAt = -Infinity;
if (typeof window !== "undefined") {
  const seen = () => {
    lastInputAt = Date.now();
  };
  for (const type of ["pointerdown", "keydown", "wheel", "scroll"]) window.addEventListener(type, seen, { capture: true, passive: true });
}
const input_settling = () => Date.now() - lastInputAt < INPUT_SETTLE_MS;

const frame = (then: () => void) =>
  typeof window.requestAnimationFrame === "function" ? window.requestAnimationFrame(() => then()) : window.setTimeout(then, 16);

// Runs `then` in a task of its own, behind the tasks queued before it.
export function queued_task(then: () => void): void {
  const channel = new MessageChannel();
  channel.port1.onmessage = () => {
    channel.port1.close();
    then();
  };
  channel.port2.postMessage(null);
}

// Runs `then` once the next frame is painted, behind the tasks that frame's
// callbacks queued. The returned function cancels it.
export function after_painted_frame(then: () => void): () => void {
  let cancelled = false;
  const id = window.requestAnimationFrame(() => queued_task(() => queued_task(() => cancelled || then())));
  return () => {
    cancelled = true;
    window.cancelAnimationFrame(id);
  };
}

export function when_idle(job: () => void): () => void {
  let done = false;
  let seenSettle = last_command_settled_at();
  let cancelIdle = () => {};
  const finish = () => {
    done = true;
    cancelIdle();
    window.clearTimeout(deadline);
  };
  const run = () => {
    finish();
    job();
  };
  const busy = () => commands_in_flight() > 0 || Date.now() - last_command_settled_at() < SETTLE_MS;
  const attempt = () => {
    if (done) return;
    if (commands_in_flight() > 0) return schedule();
    const settled = last_command_settled_at();
    if (settled !== seenSettle) {
      seenSettle = settled;
      return after_frames(SETTLE_FRAMES);
    }
    // Input puts the work off until the page is idle, not past the deadline.
    if (busy() || input_settling()) return schedule();
    run();
  };
  const after_frames = (n: number) => frame(() => (done ? undefined : n > 1 ? after_frames(n - 1) : schedule()));
  const schedule = () => {
    // An idle callback without a time-out: it never runs ahead of the
    // page's own tasks, such as the render of an answer.
    if (typeof window.requestIdleCallback === "function") {
      const id = window.requestIdleCallback(attempt);
      cancelIdle = () => window.cancelIdleCallback(id);
    } else {
      const id = window.setTimeout(attempt, 30);
      cancelIdle = () => window.clearTimeout(id);
    }
  };
  let deadline = window.setTimeout(function force() {
    if (done) return;
    if (busy()) {
      deadline = window.setTimeout(force, SETTLE_MS);
      return;
    }
    run();
  }, MAX_WAIT_MS);
  schedule();
  return finish;
}

// A slice of stepped work runs this long before the page gets its turn.
const SLICE_MS = 8;

// Starts the steps once the page is idle (as when_idle) and runs them in
// slices of about SLICE_MS with a task between them, so input, frames and
// answers that arrive meanwhile wait for one slice at most, and input puts the
// next slice off until the page is idle again; then hands over their value.
// The returned function stops them.
export function in_slices<T>(start: () => Steps<T>, done: (value: T) => void): () => void {
  let stopped = false;
  let cancel = () => {};
  let steps: Steps<T> | null = null;
  const slice = () => {
    if (stopped) return;
    if (steps && input_settling()) {
      cancel = when_idle(slice);
      return;
    }
    steps ??= start();
    const end = performance.now() + SLICE_MS;
    for (;;) {
      const next = steps.next();
      if (next.done) {
        stopped = true;
        done(next.value);
        return;
      }
      if (performance.now() >= end) break;
    }
    const id = window.setTimeout(slice, 0);
    cancel = () => window.clearTimeout(id);
  };
  cancel = when_idle(slice);
  return () => {
    stopped = true;
    cancel();
  };
}
