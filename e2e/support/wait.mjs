// How long one step may take, and the wait for one, for every suite and
// benchmark that drives the program.
import assert from "node:assert/strict";

// How long one step (an element to show, a state to reach, a program to start,
// a page's navigation) may take before the test fails. Steps end on what they
// wait for; under the sanitizers on a loaded two-core machine, starting mpv or
// a library-wide task can take many seconds, and a passing step never waits
// the margin out.
export const STEP_CEILING_MS = 180_000;

// Polls `check` until it answers something truthy and answers that.
// `detail`, when given, describes the last value seen for the failure message.
export async function until(check, what, timeoutMs = STEP_CEILING_MS, detail = null) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    try {
      last = await check();
    } catch (error) {
      // An element that went away between finding and reading it: look again.
      if (!/stale|no such element|detached/i.test(String(error?.name ?? "") + String(error?.message ?? ""))) throw error;
      last = undefined;
    }
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.fail(`timed out waiting for ${what}${detail ? ` (last seen: ${await detail()})` : ""}`);
}
