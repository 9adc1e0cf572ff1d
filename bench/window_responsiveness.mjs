// Responsiveness of the interface over generated libraries of 30 and
// 100,000 tracks (e2e/support/generated_library.mjs), in the real GTK window through
// WebDriver and in headless Chromium against tamber-http-shell, once on a
// quiet machine and once with every core busy (`stress-ng --cpu $(nproc)`
// beside it):
//  - a keystroke in a dialog's text field until the field shows it;
//  - each sidebar view until its content is painted;
//  - opening each library dialog until it is painted with its field focused;
//  - a favourite click until the row is redrawn, and until the answer's toast;
//  - scrolling the Tracks and Albums views: the longest frame;
//  - launch until the Dashboard's first rows are painted.
// The in-page part (bench/window_responsiveness_page.js) times each step from
// the action's first input event to the first painted frame that shows its
// result; the "driver" figures are the same steps timed from outside, from
// the input command to the answer that the result is painted.
// The sizes are measured in interleaved rounds (a fresh start of each per
// round), and in the window beside a bare WebKitGTK page of our own
// (bench/bare_window.cpp showing bench/bare_page.html: one field, a 50-row
// list that a button swaps) timed the same way, as the engine's floor. The
// goals then follow as ratios: the largest size against the smallest, and
// each against the bare page.
//
//   TAMBER_DESKTOP=build/release/src/tamber TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell \
//     node bench/window_responsiveness.mjs [runs] [sizes...]
//
// TAMBER_BENCH_LOADS=quiet (or busy) runs one load only; TAMBER_BENCH_ENGINES=window
// (or chromium) one engine only; TAMBER_BENCH_STEPS=<regular expression> the
// timed steps whose names match only; TAMBER_BARE_WINDOW the bare window
// (default: bench/bare_window beside the program's tree); TAMBER_BENCH_PROFILE=<folder> keeps Chromium's
// CPU profile of the timed steps there and prints what took the most time.
import { execFileSync, spawn } from "node:child_process";
import { mkdirSync, readFileSync, writeFileSync } from "node:fs";
import { availableParallelism, loadavg } from "node:os";
import { dirname, join, resolve } from "node:path";

import { startShell } from "../e2e/support/shell.mjs";
import { summarize } from "./cpu_profile.mjs";
import { openPage } from "./devtools_page.mjs";
import { fillLibrary } from "../e2e/support/generated_library.mjs";

const [runsArg, ...sizeArgs] = process.argv.slice(2);
const runs = Math.max(1, Number(runsArg) || 5);
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [30, 100_000];
const loads = (process.env.TAMBER_BENCH_LOADS ?? "quiet,busy").split(",");
const engines = (process.env.TAMBER_BENCH_ENGINES ?? "window,chromium").split(",");
// The steps run while the library's shuffle plays (mpv reporting its position
// several times a second), unless TAMBER_BENCH_PLAYING=0.
const playing = process.env.TAMBER_BENCH_PLAYING !== "0";
const pageScript = readFileSync(new URL("./window_responsiveness_page.js", import.meta.url), "utf8");

const goal = (measure, size) => {
  if (measure.startsWith("key")) return 50;
  if (measure.startsWith("view") || measure.startsWith("dialog")) return size <= 1_000 ? 150 : 400;
  if (measure === "favourite row") return 150;
  if (measure.startsWith("scroll")) return 50;
  if (measure === "launch") return size <= 1_000 ? 1000 : 2000;
  return null;
};

// The page's timed steps (window_responsiveness_page.js), through a driver:
// `evaluate` (an expression's awaited value in the page), `click` and `key`
// (real input at the element the page marked).
async function measure(driver, size, count) {
  const results = new Map();
  const add = (name, value) => results.set(name, [...(results.get(name) ?? []), value]);
  const call = ([name, ...args]) => driver.evaluate(`window.tamberBench.${name}(${args.map((a) => JSON.stringify(a)).join(", ")})`);
  await call(["ready", size]);
  if (playing) await call(["play"]);
  const only = process.env.TAMBER_BENCH_STEPS ? new RegExp(process.env.TAMBER_BENCH_STEPS) : null;
  for (const step of await driver.evaluate(`window.tamberBench.steps(${count})`)) {
    if (only && step.name && !only.test(step.name)) continue;
    if (step.run) {
      const value = await call(step.run);
      if (step.name) add(step.name, value);
      continue;
    }
    const at = await call(step.arm);
    const start = performance.now();
    await (step.act === "click" ? driver.click(at) : driver.key(at, step.key));
    const { fromEvent } = await call(["finish"]).catch((error) => {
      throw new Error(`${step.name}: ${error.message}`);
    });
    add(step.name, fromEvent);
    add(`${step.name} (driver)`, performance.now() - start);
    if (step.then) {
      const value = await call(step.then);
      if (step.thenName && value !== null) add(step.thenName, value);
      else if (step.thenName) console.log(`${step.thenName}: none within the page's limit`);
    }
  }
  return results;
}

// A data folder holding a generated library of `tracks` tracks under
// <root>/music, whose first track is a real (silent) file, so that the
// library's shuffle plays it and mpv reports its position as it goes.
async function prepare(tracks) {
  const first = await startShell();
  await first.stop({ keep: true });
  const music = join(first.root, "music");
  fillLibrary(join(first.dataDir, "library.sqlite"), tracks, music);
  const file = join(music, "Artist 0000", "Album 00000", "CD 1", "01 Track 0.flac");
  mkdirSync(dirname(file), { recursive: true });
  execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-f", "lavfi", "-i", "anullsrc=r=44100:cl=stereo", "-t", "1800", "-c:a", "flac", file]);
  return first.root;
}

async function inChromium(root, size, count) {
  const shell = await startShell({ root, timeoutMs: 300_000 });
  try {
    const page = await openPage(shell.url);
    try {
      // Launch: the page loaded again with the in-page part from its start.
      await page.send("Page.addScriptToEvaluateOnNewDocument", {
        source: `${pageScript}\nwindow.tamberFirstRows = window.tamberBench.firstRows();`,
      });
      const launches = [];
      for (let run = 0; run < count; run++) {
        await page.evaluate("window.tamberFirstRows = undefined");
        await page.send("Page.reload", { ignoreCache: true });
        // Until the new document has its own promise (the old one may answer first).
        for (let seen = null; seen === null; ) {
          seen = await page.evaluate("window.tamberFirstRows ?? null").catch(() => null);
          if (seen) launches.push(seen.sinceNavigation);
          else await new Promise((resolve) => setTimeout(resolve, 50));
        }
      }
      const pointer = (type, { x, y }) => page.send("Input.dispatchMouseEvent", { type, x, y, button: "left", clickCount: 1 });
      const driver = {
        evaluate: (expression) => page.evaluate(expression),
        async click(at) {
          await pointer("mousePressed", at);
          await pointer("mouseReleased", at);
        },
        async key(_at, ch) {
          // WebDriver's Enter code, as the window's driver takes it.
          const key = ch === "\uE007" ? { key: "Enter", code: "Enter", windowsVirtualKeyCode: 13, text: "\r" } : { key: ch, text: ch };
          await page.send("Input.dispatchKeyEvent", { type: "keyDown", ...key });
          await page.send("Input.dispatchKeyEvent", { type: "keyUp", ...key, text: undefined });
        },
      };
      // TAMBER_BENCH_PROFILE=<folder>: the page's CPU profile of the timed
      // steps, kept there and summed up here.
      const profileDir = process.env.TAMBER_BENCH_PROFILE;
      if (profileDir) {
        await page.send("Profiler.enable");
        await page.send("Profiler.setSamplingInterval", { interval: 500 });
        await page.send("Profiler.start");
      }
      const results = await measure(driver, size, count);
      if (profileDir) {
        const { profile } = await page.send("Profiler.stop");
        mkdirSync(profileDir, { recursive: true });
        const file = join(profileDir, `chromium-${size}-${Date.now()}.cpuprofile`);
        writeFileSync(file, JSON.stringify(profile));
        console.log(`${summarize(profile)}\n(profile in ${file})`);
      }
      results.set("launch", launches);
      return results;
    } finally {
      await page.close();
    }
  } finally {
    await shell.stop({ keep: true });
  }
}

// When a process started, on the wall clock (milliseconds since the epoch).
function startedAt(pid) {
  const ticks = Number(readFileSync(`/proc/${pid}/stat`, "utf8").replace(/^.*\) /s, "").split(" ")[19]);
  const boot = Number(/^btime (\d+)$/m.exec(readFileSync("/proc/stat", "utf8"))[1]);
  const perSecond = Number(execFileSync("getconf", ["CLK_TCK"]).toString());
  return (boot + ticks / perSecond) * 1000;
}

// The bare page's window, started by the driver in place of the program.
const bareWindow = resolve(
  process.env.TAMBER_BARE_WINDOW ?? join(dirname(process.env.TAMBER_DESKTOP ?? "build/release/src/tamber"), "..", "bench", "bare_window"),
);

// `size` "bare": the bare page (its own timing part, no library) in place of the program.
async function inWindow(root, size, count) {
  const { startWindow } = await import("../e2e/support/window.mjs");
  const bare = size === "bare";
  const launches = [];
  let results = null;
  for (let run = 0; run < count; run++) {
    const win = await startWindow({ root, mpvConf: "ao=null\nvo=null\n", ...(bare ? { binary: bareWindow } : {}) });
    try {
      const evaluate = async (expression) => {
        const answer = await win.driver.executeAsyncScript(
          `const done = arguments[arguments.length - 1];
           Promise.resolve().then(() => ${expression}).then((value) => done({ ok: true, value }), (e) => done({ ok: false, error: String(e?.stack ?? e) }));`,
        );
        if (!answer.ok) throw new Error(answer.error);
        return answer.value;
      };
      if (!bare) await win.script(pageScript);
      // Launch: from the program's start to the interface's mark of its first painted library.
      const rows = await evaluate("window.tamberBench.firstRows()");
      launches.push(rows.wallClock - startedAt(win.program));
      if (run < count - 1) continue;
      results = await measure(
        {
          evaluate,
          // A real pointer press and release at the marked element's centre in
          // the viewport: the page has put it in view, and a move to the element
          // would scroll it again (WebKit's driver puts it at the pane's top).
          click: (at) =>
            win.driver.actions({ async: true }).move({ x: Math.round(at.x), y: Math.round(at.y) }).press().release().perform(),
          key: async (_at, ch) => win.type(ch),
        },
        size,
        count,
      ).catch(async (error) => {
        console.log(`the window as the step failed: ${await win.screenshot("bench-failure")}`);
        console.log(await win.script(`const t = document.querySelector("[data-bench-target]"); if (!t) return "no target";
          const r = t.getBoundingClientRect(); const hit = document.elementFromPoint(r.left + r.width / 2, r.top + r.height / 2);
          return JSON.stringify({ rect: r, hit: hit?.outerHTML.slice(0, 200), dialog: document.querySelector('[role="dialog"]')?.outerHTML.slice(0, 300), active: document.activeElement?.outerHTML.slice(0, 200) });`));
        throw error;
      });
    } finally {
      await win.stop({ keep: !bare });
    }
  }
  results.set("launch", launches);
  return results;
}

// Every core kept busy until the returned function is called.
function busyCores() {
  const child = spawn("stress-ng", ["--cpu", String(availableParallelism()), "--quiet"], { stdio: "ignore", detached: true });
  return async () => {
    const exited = new Promise((resolve) => child.once("exit", resolve));
    process.kill(-child.pid, "SIGTERM");
    await exited;
  };
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const worst = (values) => Math.max(...values);
const table = new Map();
console.log(`Each figure: median and longest of ${runs} interleaved rounds (keystrokes ${runs * 2}), in ms; "driver" figures are timed from outside.`);
const roots = new Map();
for (const size of sizes) {
  roots.set(size, await prepare(size));
  console.log(`(${size} tracks: data folder ${roots.get(size)})`);
}
for (const load of loads) {
  for (const engine of engines) {
    const subjects = engine === "window" ? [...sizes, "bare"] : sizes;
    const stop = load === "busy" ? busyCores() : null;
    const gathered = new Map(subjects.map((s) => [s, new Map()]));
    try {
      console.log(`\n== ${engine}, ${load}${playing ? ", playing" : ""} (load average ${loadavg().map((l) => l.toFixed(1)).join(" ")} on ${availableParallelism()} cores)`);
      for (let round = 0; round < runs; round++) {
        for (const subject of subjects) {
          const root = subject === "bare" ? null : roots.get(subject);
          const results = engine === "window" ? await inWindow(root, subject, 1) : await inChromium(root, subject, 1);
          for (const [name, values] of results) gathered.get(subject).set(name, [...(gathered.get(subject).get(name) ?? []), ...values]);
        }
      }
    } finally {
      await stop?.();
    }
    console.log(`(load average at the end ${loadavg().map((l) => l.toFixed(1)).join(" ")})`);
    for (const subject of subjects) {
      console.log(`\n-- ${subject === "bare" ? "bare WebKitGTK page" : `${subject} tracks`}`);
      console.log(`${"measure".padEnd(32)} ${"median".padStart(7)} ${"max".padStart(7)} ${"goal".padStart(6)} ${"×quiet".padStart(7)}`);
      for (const [name, values] of gathered.get(subject)) {
        table.set(`${subject}|${engine}|${name}|${load}`, values);
        const quiet = table.get(`${subject}|${engine}|${name}|quiet`);
        const ratio = load === "busy" && quiet ? `${(median(values) / median(quiet)).toFixed(1)}×` : "";
        const g = name.endsWith("(driver)") || subject === "bare" ? null : goal(name, subject);
        console.log(`${name.padEnd(32)} ${median(values).toFixed(0).padStart(7)} ${worst(values).toFixed(0).padStart(7)} ${String(g ?? "").padStart(6)} ${ratio.padStart(7)}`);
      }
    }
    // The goals as ratios in this run: the largest size against the smallest,
    // and each size against the bare page's matching step.
    const small = Math.min(...sizes);
    const large = Math.max(...sizes);
    const at = (subject, name) => gathered.get(subject)?.get(name);
    const ratioRow = (label, a, b, limit) => {
      if (!a || !b) return;
      const m = median(a) / median(b);
      const w = worst(a) / worst(b);
      console.log(`${label.padEnd(40)} ${m.toFixed(2).padStart(7)} ${w.toFixed(2).padStart(7)} ${(limit ? `≤ ${limit}` : "").padStart(7)}${limit && m > limit ? "  over the goal" : ""}`);
    };
    console.log(`\n-- goals (${engine}, ${load}): ratio of medians, ratio of worst trials`);
    console.log(`${"ratio".padEnd(40)} ${"median".padStart(7)} ${"worst".padStart(7)} ${"goal".padStart(7)}`);
    const favourite = at(large, "favourite row");
    if (favourite) {
      const over = favourite.filter((v) => v >= 150).length;
      console.log(`favourite row at ${large}: median ${median(favourite).toFixed(0)} ms, worst ${worst(favourite).toFixed(0)} ms (goal < 150 every trial${over ? `; ${over} of ${favourite.length} over` : ""})`);
    }
    if (small !== large) {
      for (const name of ["view Tracks", "view Settings", "launch"]) ratioRow(`${name}: ${large} / ${small}`, at(large, name), at(small, name), 1.1);
    }
    if (engine === "window") {
      for (const size of sizes) {
        const keys = [...gathered.get(size).entries()].filter(([n]) => /^key [^(]*$/.test(n)).flatMap(([, v]) => v);
        ratioRow(`keystroke: ${size} / bare`, keys.length ? keys : null, at("bare", "key field"));
        for (const name of ["view Tracks", "view Settings"]) ratioRow(`${name}: ${size} / bare swap`, at(size, name), at("bare", "view swap"));
        ratioRow(`launch: ${size} / bare`, at(size, "launch"), at("bare", "launch"));
      }
    }
  }
}
