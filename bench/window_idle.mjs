// CPU of the real window while nothing happens: the desktop program (release
// build) over generated libraries of 1,000 and 100,000 tracks, a track played
// and then paused on the Tracks page, played and then stopped there, and a
// fresh start left on the Dashboard. Over 30 s it reads the CPU time
// (/proc/<pid>/stat utime + stime) of the program and of its web and network
// processes; the goal is under 2% of one core for them together. mpv's own
// share is shown beside it.
//
//   TAMBER_DESKTOP=build/release/src/tamber \
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell \
//   TAMBER_PAGE_PROBE=build/release/tests/platform/gtk/libtamber_desktop_probe.so \
//   node bench/window_idle.mjs [seconds] [sizes...]
//
// With TAMBER_BENCH_SHOTS=<folder> each case also leaves a screenshot of the
// screen there, taken after the measurement; TAMBER_BENCH_THEME=dark gives the
// window a dark system theme; TAMBER_BENCH_CASES=paused,stopped,fresh runs
// only those cases; TAMBER_BENCH_PERF=<folder> records the web process with
// `perf record -g` over the measurement there (window-idle-<size>-<case>.data),
// to be read with `perf report -i`.
//
// Each run is its own network namespace (unshare -n, loopback only) with its
// own Xvfb and a private data folder. The page is driven as a user would (its
// own buttons and fields) by a script that the probe, loaded as a GTK module,
// runs once the interface has loaded.
import { execFileSync, spawn } from "node:child_process";
import { cpSync, existsSync, mkdirSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { connect } from "node:net";
import { join, resolve } from "node:path";
import { setTimeout as sleep } from "node:timers/promises";

import { privateEnv, startShell } from "../e2e/support/shell.mjs";
import { fillLibrary } from "../e2e/support/generated_library.mjs";

const [secondsArg, ...sizeArgs] = process.argv.slice(2);
const seconds = Math.max(5, Number(secondsArg) || 30);
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [1_000, 100_000];
const GOAL_PERCENT = 2;
// After the page is done, what it started (a session save, the next poll) settles first.
const SETTLE_MS = 20_000;
// Ceiling for the window to start and the page to reach its state: a library of
// 100,000 tracks on a busy machine takes a while.
const READY_CEILING_MS = 10 * 60_000;
const MARK_VOLUME = 37;
const TONE_TITLE = "0 Idle tone";

const program = resolve(process.env.TAMBER_DESKTOP ?? "build/release/src/tamber");
const probe = resolve(process.env.TAMBER_PAGE_PROBE ?? "build/release/tests/platform/gtk/libtamber_desktop_probe.so");
for (const [what, path] of [["TAMBER_DESKTOP", program], ["TAMBER_PAGE_PROBE", probe]]) {
  if (!existsSync(path)) throw new Error(`${what}: ${path} is not built`);
}
const ticksPerSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString().trim());

// The page's part: open the view, play the tone, pause or stop it, then mark
// the end by setting the volume, which the benchmark reads from mpv.
function pageScript(kind) {
  return `(async () => {
  const kind = ${JSON.stringify(kind)};
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  const until = async (f) => { for (;;) { const v = f(); if (v) return v; await sleep(200); } };
  const button = (label) => document.querySelector('button[aria-label="' + label + '"]');
  const type = (input, value) => {
    Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set.call(input, value);
    input.dispatchEvent(new Event("input", { bubbles: true }));
  };
  await until(() => document.querySelector(".nav-item"));
  if (kind !== "fresh") {
    (await until(() => [...document.querySelectorAll(".nav-item")].find((b) => b.textContent.trim().startsWith("Tracks")))).click();
    const search = await until(() => document.querySelector('input[placeholder="Search title, artist, album…"]'));
    type(search, ${JSON.stringify(TONE_TITLE)});
    (await until(() => button(${JSON.stringify(`Play ${TONE_TITLE}`)}))).click();
    await until(() => document.querySelector(".track-row.playing") && button("Pause"));
    type(search, "");
    await sleep(2000);
    button(kind === "paused" ? "Pause" : "Stop").click();
    await until(() => button("Play"));
  }
  type(await until(() => document.querySelector('input[aria-label="Volume"]')), "${MARK_VOLUME}");
})();`;
}

async function prepare(tracks) {
  const first = await startShell();
  await first.stop({ keep: true });
  const tone = join(first.root, "tone.flac");
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
    "sine=frequency=440:sample_rate=8000:duration=900", "-y", tone]);
  const db = join(first.dataDir, "library.sqlite");
  fillLibrary(db, tracks);
  // The last generated track (in no playlist, without overrides) becomes the tone.
  const quote = (s) => `'${s.replaceAll("'", "''")}'`;
  execFileSync("sqlite3", ["-batch", db], {
    input: `UPDATE tracks SET path = ${quote(tone)}, title = ${quote(TONE_TITLE)}, artist = 'Bench', album = 'Bench',
              album_artist = 'Bench', duration_seconds = 900, sample_rate = 8000 WHERE rowid = ${tracks};`,
  });
  return first.root;
}

// The window in a namespace of its own: loopback only, its own Xvfb (the
// display number comes from Xvfb itself), then the program in the shell's place.
function startWindow(root, kind) {
  const displayFile = join(root, "display");
  rmSync(displayFile, { force: true });
  const script = `
    set -e
    ip link set lo up
    exec 3>"${displayFile}"
    Xvfb -displayfd 3 -screen 0 1600x1000x24 -nolisten tcp >/dev/null 2>&1 &
    exec 3>&-
    while ! [ -s "${displayFile}" ]; do sleep 0.1; done
    export DISPLAY=":$(head -n1 "${displayFile}")"
    exec "${program}"`;
  return spawn("unshare", ["-n", "bash", "-c", script], {
    detached: true,
    stdio: ["ignore", "ignore", "inherit"],
    env: {
      ...process.env,
      ...privateEnv(root),
      GDK_BACKEND: "x11",
      NO_AT_BRIDGE: "1",
      GSETTINGS_BACKEND: "memory",
      DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(root, "no-bus")}`,
      GTK_MODULES: probe,
      TAMBER_TEST_PAGE_SCRIPT: pageScript(kind),
    },
  });
}

function stat(pid) {
  try {
    const text = readFileSync(`/proc/${pid}/stat`, "utf8");
    const close = text.lastIndexOf(")");
    const fields = text.slice(close + 2).split(" ");
    return { comm: text.slice(text.indexOf("(") + 1, close), ppid: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) };
  } catch {
    return null;
  }
}

// The program and everything below it, by role.
function processes(top) {
  const all = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    const s = stat(name);
    if (s) all.set(Number(name), s);
  }
  const roles = { core: [top], web: [], network: [], mpv: [] };
  const below = (pid) => {
    for (const [child, s] of all) {
      if (s.ppid !== pid) continue;
      if (s.comm.startsWith("WebKitWebProces")) roles.web.push(child);
      else if (s.comm.startsWith("WebKitNetworkPr")) roles.network.push(child);
      else if (s.comm === "mpv") roles.mpv.push(child);
      below(child);
    }
  };
  below(top);
  return roles;
}

const ticksOf = (pids) => pids.reduce((sum, pid) => sum + (stat(pid)?.ticks ?? 0), 0);

// One property of the program's mpv, through its IPC socket; null while there is none.
async function mpvProperty(root, name) {
  const run = join(root, "run");
  const socket = readdirSync(run).find((f) => f.startsWith("tamber-mpv-"));
  if (!socket) return null;
  return new Promise((done) => {
    const conn = connect(join(run, socket));
    let buffer = "";
    const finish = (value) => {
      conn.destroy();
      done(value);
    };
    conn.on("error", () => finish(null));
    conn.on("connect", () => conn.write(JSON.stringify({ command: ["get_property", name], request_id: 7001 }) + "\n"));
    conn.on("data", (chunk) => {
      buffer += chunk;
      for (const line of buffer.split("\n").slice(0, -1)) {
        const message = JSON.parse(line);
        if (message.request_id === 7001) finish(message.error === "success" ? message.data : null);
      }
      buffer = buffer.slice(buffer.lastIndexOf("\n") + 1);
    });
  });
}

async function until(what, check) {
  const end = Date.now() + READY_CEILING_MS;
  while (Date.now() < end) {
    if (await check()) return;
    await sleep(250);
  }
  throw new Error(`gave up waiting for ${what}`);
}

async function stop(child) {
  const exited = new Promise((r) => child.once("exit", r));
  child.kill("SIGTERM");
  await Promise.race([exited, sleep(30_000)]);
  try {
    process.kill(-child.pid, "SIGKILL"); // Xvfb and anything left in the group
  } catch {
    // already gone
  }
}

const chosen = process.env.TAMBER_BENCH_CASES?.split(",");
const CASES = [
  { kind: "paused", label: "paused, Tracks" },
  { kind: "stopped", label: "stopped, Tracks" },
  { kind: "fresh", label: "idle, Dashboard" },
].filter((c) => !chosen || chosen.includes(c.kind));
const pct = (ticks) => (100 * ticks) / ticksPerSecond / seconds;
const cell = (v, w) => v.toFixed(2).padStart(w);

console.log(`CPU over ${seconds} s, % of one core (goal: program + web + network under ${GOAL_PERCENT}%)`);
console.log(`${"tracks".padStart(8)}  ${"case".padEnd(16)} ${"program".padStart(8)} ${"web".padStart(7)} ${"network".padStart(8)} ${"total".padStart(7)} ${"mpv".padStart(6)}`);
for (const size of sizes) {
  const base = await prepare(size);
  if (process.env.TAMBER_BENCH_THEME === "dark") {
    mkdirSync(join(base, "config", "gtk-3.0"), { recursive: true });
    writeFileSync(join(base, "config", "gtk-3.0", "settings.ini"), "[Settings]\ngtk-application-prefer-dark-theme=1\n");
  }
  try {
    for (const c of CASES) {
      // Each case starts from the same untouched folder: no session or page data of the last one.
      const root = `${base}-${c.kind}`;
      cpSync(base, root, { recursive: true });
      const child = startWindow(root, c.kind);
      try {
        await until("the page to finish its steps", async () => (await mpvProperty(root, "volume")) === MARK_VOLUME);
        const pause = await mpvProperty(root, "pause");
        const idle = await mpvProperty(root, "idle-active");
        if (c.kind === "paused" && !(pause === true && idle === false)) throw new Error("the tone is not paused");
        if (c.kind !== "paused" && idle !== true) throw new Error("mpv still has a track loaded");
        await sleep(SETTLE_MS);
        const roles = processes(child.pid);
        const before = Object.fromEntries(Object.entries(roles).map(([k, pids]) => [k, ticksOf(pids)]));
        const recording = process.env.TAMBER_BENCH_PERF && roles.web.length
          ? spawn("perf", ["record", "-q", "-g", "-p", roles.web.join(","), "-o",
              join(process.env.TAMBER_BENCH_PERF, `window-idle-${size}-${c.kind}.data`), "--", "sleep", String(seconds)], { stdio: "ignore" })
          : null;
        await sleep(seconds * 1000);
        if (recording) await new Promise((r) => (recording.exitCode !== null ? r() : recording.once("exit", r)));
        const used = Object.fromEntries(Object.entries(roles).map(([k, pids]) => [k, pct(ticksOf(pids) - before[k])]));
        const total = used.core + used.web + used.network;
        console.log(`${String(size).padStart(8)}  ${c.label.padEnd(16)} ${cell(used.core, 8)} ${cell(used.web, 7)} ${cell(used.network, 8)} ${cell(total, 7)} ${cell(used.mpv, 6)}${total >= GOAL_PERCENT ? "  over the goal" : ""}`);
        if (process.env.TAMBER_BENCH_SHOTS) {
          const display = `:${readFileSync(join(root, "display"), "utf8").trim()}`;
          // From inside the window's namespace, where its display is.
          execFileSync("nsenter", ["-t", String(child.pid), "-n", "ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab", "-i", display,
            "-frames:v", "1", join(process.env.TAMBER_BENCH_SHOTS, `window-idle-${size}-${c.kind}.png`)]);
        }
      } finally {
        await stop(child);
        rmSync(root, { recursive: true, force: true });
      }
    }
  } finally {
    rmSync(base, { recursive: true, force: true });
  }
}
