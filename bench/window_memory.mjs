// The window's memory over generated libraries (e2e/support/generated_library.mjs;
// 1,000 and 100,000 tracks by default), in the real program driven through
// WebDriver (e2e/support/window.mjs): `tamber` and each of its WebKit
// processes (web, network) from /proc/<pid>/smaps_rollup, once the Dashboard,
// Tracks, Albums and Artists views have each been opened, and again after
// every 20 of 60 more rounds (TAMBER_BENCH_MEMORY_ROUNDS) of an edit (a favourite in
// the Tracks view) and a view switch.
//
// Each process is given as resident memory (RSS) and as the part of it no
// file backs (anonymous: heaps, buffers, the script heap). Together is what
// the processes hold between them: their anonymous memory, and every file's
// resident pages once (the WebKit library is mapped by all three), so that
// other programs using the same libraries do not change it. The figures are
// read as the window holds them at rest: half a minute after the last step
// (edits come in runs, and the memory kept for the next answer goes after
// 20 s), once they have held still for ten seconds.
//
//   TAMBER_DESKTOP=build/release/src/tamber TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell \
//     e2e/loopback-only.sh node bench/window_memory.mjs [tracks...]
//
// Goal: together at most 600 MB at 100,000 tracks and 250 MB at 1,000, and
// flat: growing less than 2% over all the rounds, the web process too.
import { mkdirSync, readFileSync, readdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";

import { until } from "../e2e/support/wait.mjs";
import { startWindow, windowSkipReason } from "../e2e/support/window.mjs";

const sizes = process.argv.slice(2).map(Number).filter((n) => n > 0);
if (sizes.length === 0) sizes.push(1_000, 100_000);
const goals = { 1000: 250, 100000: 600 };
const ROUNDS = 20;
const SETS = Math.max(1, Math.round(Number(process.env.TAMBER_BENCH_MEMORY_ROUNDS ?? 60) / ROUNDS));
const GROWTH_GOAL = 2;
const VIEWS = ["Dashboard", "Tracks", "Albums", "Artists"];
// The first element each view draws once its data is in.
const SHOWN = {
  Dashboard: ".dashboard-hero",
  Tracks: ".track-row",
  Albums: ".album-card, .album-row",
  Artists: ".artist-card, .artist-row",
};

const MB = 1024;

// The process's resident and anonymous memory in MB and its file pages by
// file (device and inode), or null when it has ended.
function resident(pid) {
  let text;
  try {
    text = readFileSync(`/proc/${pid}/smaps`, "utf8");
  } catch {
    return null;
  }
  const files = new Map();
  let rss = 0;
  let anon = 0;
  let file = null;
  let mappingRss = 0;
  for (const line of text.split("\n")) {
    const mapping = /^[0-9a-f]+-[0-9a-f]+ \S+ \S+ (\S+) (\d+)/.exec(line);
    if (mapping) {
      file = mapping[2] === "0" ? null : `${mapping[1]}:${mapping[2]}`;
      continue;
    }
    const field = /^(Rss|Anonymous):\s+(\d+) kB/.exec(line);
    if (!field) continue;
    const kb = Number(field[2]);
    if (field[1] === "Rss") {
      rss += kb;
      mappingRss = kb;
    } else {
      anon += kb;
      if (file) files.set(file, (files.get(file) ?? 0) + mappingRss - kb);
    }
  }
  return { rss: rss / MB, anon: anon / MB, files };
}

// `tamber` and the WebKit processes below it (the sandbox may stand between).
function processes(root) {
  const parents = new Map();
  const names = new Map();
  for (const entry of readdirSync("/proc")) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, "utf8");
      names.set(Number(entry), stat.slice(stat.indexOf("(") + 1, stat.lastIndexOf(")")));
      parents.set(Number(entry), Number(stat.slice(stat.lastIndexOf(")") + 2).split(" ")[1]));
    } catch {
      // ended meanwhile
    }
  }
  const below = (pid) => {
    for (let p = parents.get(pid), hops = 0; p && hops < 6; p = parents.get(p), hops++) if (p === root) return true;
    return false;
  };
  const out = { tamber: root };
  for (const [pid, name] of names) {
    if (!below(pid)) continue;
    if (name.startsWith("WebKitWebProces")) out.web = pid;
    else if (name.startsWith("WebKitNetworkPr")) out.network = pid;
  }
  return out;
}

function figures(root) {
  const out = {};
  const files = new Map();
  let anon = 0;
  let rss = 0;
  for (const [role, pid] of Object.entries(processes(root))) {
    const r = resident(pid);
    if (!r) continue;
    out[role] = { rss: r.rss, anon: r.anon };
    rss += r.rss;
    anon += r.anon;
    for (const [key, kb] of r.files) files.set(key, Math.max(files.get(key) ?? 0, kb));
  }
  let shared = 0;
  for (const kb of files.values()) shared += kb;
  out.total = { rss, anon, together: anon + shared / MB };
  return out;
}

// With TAMBER_BENCH_SMAPS set to a folder, each process's memory map as the
// figures were taken goes there (<tracks>-<step>-<role>.smaps), to tell what holds it.
function keep_maps(root, label) {
  const dir = process.env.TAMBER_BENCH_SMAPS;
  if (!dir) return;
  mkdirSync(dir, { recursive: true });
  for (const [role, pid] of Object.entries(processes(root))) {
    try {
      writeFileSync(join(dir, `${label}-${role}.smaps`), readFileSync(`/proc/${pid}/smaps`));
    } catch {
      // ended meanwhile
    }
  }
}

const REST_MS = 30_000;
const STILL = 10;

// The figures at rest: after REST_MS, once their sum has moved less than 1%
// over STILL seconds (at most two minutes more: a figure that keeps moving is
// taken as it stands).
async function settled(root) {
  await new Promise((r) => setTimeout(r, REST_MS));
  const seen = [];
  const end = Date.now() + 120_000;
  for (;;) {
    const now = figures(root);
    seen.push(now);
    if (seen.length > STILL + 1) seen.shift();
    const sums = seen.map((f) => f.total.together);
    const still = seen.length === STILL + 1 && Math.max(...sums) - Math.min(...sums) < 0.01 * Math.max(...sums);
    if (still || Date.now() > end) return now;
    await new Promise((r) => setTimeout(r, 1000));
  }
}

// Found by the page's own script and clicked at its place on screen, then
// waited for by a script that answers only whether it shows: an element the
// driver is handed is held by WebKit's automation session while the page
// lives, and with it the view it was part of, which users never hold.
const NAV_ENTRY = `const entry = [...document.querySelectorAll(".sidebar .nav-item")]
    .find((item) => item.querySelector(".nav-label")?.textContent.trim() === arguments[0]);
  if (!entry) return null;
  entry.scrollIntoView({ block: "center" });
  const r = entry.getBoundingClientRect();
  return { x: Math.round(r.left + r.width / 2), y: Math.round(r.top + r.height / 2) }`;
async function open(win, view) {
  const at = await until(() => win.driver.executeScript(NAV_ENTRY, view), `the sidebar entry ${view}`);
  await win.driver.actions({ async: true }).move({ x: at.x, y: at.y }).press().release().perform();
  await until(() => win.driver.executeScript("return document.querySelector(arguments[0]) !== null", SHOWN[view]), `the ${view} view`);
}

// A favourite switched in the Tracks view's first row, waited for until the
// answer has come: the row shows the switch at once, and its control stays
// disabled until the command answers (a press meanwhile would send nothing).
// The heart is pressed by the Enter key once focused: on a busy machine
// WebKit's driver at times found the pane scrolled away at its pointer
// press, which then reached nothing and the run waited in vain.
const FAVOURITE = `const button = document.querySelector(".track-row .track-favorite");
  return button && !button.disabled ? { on: button.classList.contains("is-active") } : null`;
const FOCUS_FAVOURITE = `document.querySelector(".track-row .track-favorite").focus({ preventScroll: true })`;
async function edit(win) {
  const { on } = await until(() => win.driver.executeScript(FAVOURITE), "the favourite to be free");
  await win.driver.executeScript(FOCUS_FAVOURITE);
  await win.press("Enter");
  await until(async () => (await win.driver.executeScript(FAVOURITE))?.on === !on, "the favourite to switch");
}

const mb = (n) => n.toFixed(0).padStart(6);
const row = (label, f) =>
  `${label.padEnd(14)}` +
  ["tamber", "web", "network"].map((role) => (f[role] ? `${mb(f[role].rss)} ${mb(f[role].anon)}` : " ".repeat(13))).join("  ") +
  `  ${mb(f.total.together)}`;

const skip = await windowSkipReason();
if (skip) {
  console.log(`window memory: skipped (${skip})`);
  process.exit(0);
}

console.log(`${"".padEnd(14)}${["tamber", "web", "network"].map((r) => r.padStart(13)).join("  ")}  together`);
console.log(`${"MB".padEnd(14)}${["tamber", "web", "network"].map(() => "   RSS   anon").join("  ")}`);
let failed = false;
for (const tracks of sizes) {
  const win = await startWindow({ generated: { tracks } });
  try {
    for (const view of VIEWS) await open(win, view);
    const opened = await settled(win.program);
    keep_maps(win.program, `${tracks}-views`);
    console.log(row(`${tracks} views`, opened));
    // The last round ends on the view the first figures were taken on
    // (Artists): each view holds its own drawing, so only that compares.
    const rounds = async () => {
      for (let i = 0; i < ROUNDS; i++) {
        await open(win, "Tracks");
        await edit(win);
        await open(win, VIEWS[[0, 3, 2][i % 3]]);
      }
    };
    let after = opened;
    for (let set = 1; set <= SETS; set++) {
      const before = after;
      await rounds();
      after = await settled(win.program);
      keep_maps(win.program, `${tracks}-rounds${set}`);
      const web = before.web && after.web ? ` (web ${((after.web.anon / before.web.anon - 1) * 100).toFixed(1)}% anonymous)` : "";
      console.log(`${row(`${tracks} +${ROUNDS * set}`, after)}${web}`);
    }
    const growth = (after.total.together / opened.total.together - 1) * 100;
    const webGrowth = opened.web && after.web ? (after.web.anon / opened.web.anon - 1) * 100 : 0;
    const goal = goals[tracks];
    const verdict = [
      goal ? `together ${after.total.together.toFixed(0)} MB (goal ≤ ${goal})` : null,
      `growth over ${ROUNDS * SETS} rounds ${growth.toFixed(1)}%, web process anonymous ${webGrowth.toFixed(1)}% (goal < ${GROWTH_GOAL}%)`,
    ].filter(Boolean).join(", ");
    console.log(`${"".padEnd(14)}${verdict}`);
    if ((goal && after.total.together > goal) || growth >= GROWTH_GOAL || webGrowth >= GROWTH_GOAL) failed = true;
  } finally {
    await win.stop();
  }
}
if (failed) console.log("window memory: a goal is not met");
