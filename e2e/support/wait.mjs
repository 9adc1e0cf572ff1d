// Polls `check` until it answers something truthy and answers that. The bound
// is generous: under the sanitizers on a loaded two-core machine, starting mpv
// or a library-wide task can take many seconds; a passing check never waits it out.
import assert from "node:assert/strict";

// `detail`, when given, describes the last value seen for the failure message.
export async function until(check, what, timeoutMs = 180_000, detail = null) {
  const end = Date.now() + timeoutMs;
  while (Date.now() < end) {
    const value = await check();
    if (value) return value;
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.fail(`timed out waiting for ${what}${detail ? ` (last seen: ${detail()})` : ""}`);
}
