// The Tracks view's round trips over generated libraries of 10,000 and 100,000
// tracks (e2e/support/generated_library.mjs): a favourite from click to the redrawn
// row (the command answers the whole payload), a page change, a sort and a
// search keystroke, in headless Chromium against tamber-http-shell at 1440×960
// (bench/devtools_page.mjs: no inspector domain but what the run needs).
// Goals: the favourite under 100 ms at 10,000 tracks and 600 ms at 100,000;
// the others under 100 ms at 100,000.
//
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell node bench/tracks_view.mjs [runs] [sizes...]
//
// With TAMBER_PROGRAM (the built tamber) and TAMBER_DESKTOP_PROBE (the test
// probe module, tests/platform/gtk) set, the same in-page part
// (bench/tracks_view_page.js) also runs once in the GTK window under
// xvfb-run; the page hands its figures back as the name of a playlist.
import { execFileSync, spawn } from "node:child_process";
import { readFileSync, rmSync } from "node:fs";
import { join } from "node:path";

import { privateEnv, startShell } from "../e2e/support/shell.mjs";
import { openPage } from "./devtools_page.mjs";
import { fillLibrary } from "../e2e/support/generated_library.mjs";

const [runsArg, ...sizeArgs] = process.argv.slice(2);
const runs = Math.max(1, Number(runsArg) || 7);
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [10_000, 100_000];
const pageScript = readFileSync(new URL("./tracks_view_page.js", import.meta.url), "utf8");
const goals = { 10000: { favourite: 100 }, 100000: { favourite: 600, page: 100, sort: 100, search: 100 } };

async function prepare(tracks) {
  const first = await startShell();
  await first.stop({ keep: true });
  fillLibrary(join(first.dataDir, "library.sqlite"), tracks);
  return startShell({ root: first.root, timeoutMs: 120000 });
}

// The figures of one run in the GTK window over the prepared data folder.
async function inWindow(root, size) {
  const report = `window.tamberTracksBench(${runs}, ${size}).then((r) => JSON.stringify(r), (e) => JSON.stringify({ error: String(e) }))
    .then((text) => window.webkit.messageHandlers.tamber.postMessage(JSON.stringify({ kind: "invoke", id: 990001,
      cmd: "create_playlist", args: JSON.stringify({ name: "bench " + text, trackPaths: [], rule: null }) })));`;
  const child = spawn("xvfb-run", ["-a", "-s", "-screen 0 1440x960x24", process.env.TAMBER_PROGRAM], {
    detached: true,
    stdio: "ignore",
    env: {
      ...privateEnv(root),
      NO_AT_BRIDGE: "1",
      GDK_BACKEND: "x11",
      GSETTINGS_BACKEND: "memory",
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
      LD_PRELOAD: process.env.TAMBER_DESKTOP_PROBE,
      GTK_MODULES: process.env.TAMBER_DESKTOP_PROBE,
      ASAN_OPTIONS: "verify_asan_link_order=0",
      TAMBER_TEST_PAGE_SCRIPT: `${pageScript}\n${report}`,
    },
  });
  const db = join(root, "share", "com.corvinhatch.tamber", "library.sqlite");
  try {
    const end = Date.now() + 15 * 60_000;
    while (Date.now() < end) {
      await new Promise((r) => setTimeout(r, 2000));
      // The window may be writing at that moment: wait for its lock.
      const name = execFileSync("sqlite3", ["-batch", "-cmd", ".timeout 5000", db, "SELECT name FROM playlists WHERE name LIKE 'bench %'"]).toString().trim();
      if (name) return JSON.parse(name.slice("bench ".length));
    }
    throw new Error("the window gave no figures");
  } finally {
    process.kill(-child.pid, "SIGTERM");
  }
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];

console.log(`${"tracks".padStart(8)} ${"measure".padEnd(10)} ${"median ms".padStart(10)} ${"max ms".padStart(8)} ${"goal ms".padStart(8)}  (${runs} runs)`);
const print = (where, size, results) => {
  if (results.error) throw new Error(results.error);
  for (const [name, times] of Object.entries(results)) {
    const goal = goals[size]?.[name];
    console.log(`${String(size).padStart(8)} ${name.padEnd(10)} ${median(times).toFixed(0).padStart(10)} ${Math.max(...times).toFixed(0).padStart(8)} ${String(goal ?? "").padStart(8)}  ${where}`);
  }
};
const gtk = process.env.TAMBER_PROGRAM && process.env.TAMBER_DESKTOP_PROBE;
for (const size of sizes) {
  const shell = await prepare(size);
  try {
    const page = await openPage(shell.url);
    try {
      await page.evaluate(pageScript);
      print("chromium", size, await page.evaluate(`window.tamberTracksBench(${runs}, ${size})`));
    } finally {
      await page.close();
    }
  } finally {
    await shell.stop({ keep: gtk });
  }
  if (gtk) {
    try {
      print("gtk", size, await inWindow(shell.root, size));
    } finally {
      rmSync(shell.root, { recursive: true, force: true });
    }
  }
}
