// The Dashboard, the Albums and Artists grids and the album and artist pages
// over a generated library (100,000 tracks by default), in headless Chromium
// against tamber-http-shell at 1440×960. For each view: the time from the
// click to the first frame drawn after its first card (or its hero), then a
// scroll through it, timing every frame: the longest, the 95th percentile, the
// longest task, and the processor time the browser spent per frame (all its
// processes: page, raster, compositor). The cover lookups of the Dashboard and
// the Albums grid are counted (all of them, and the most at once).
//
// The first artist's ten albums have real (empty) files and cover images, so
// the first grid screens, the album page and the artist page draw covers and
// their blurred backdrops.
//
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell node bench/interface_grids.mjs [tracks] [runs]
//
// TAMBER_TRACE=file.json records a Performance trace (timeline, paint, GC) of
// the Albums grid's scroll in the first run.
//
// Goal: no interaction over 100 ms; covers asked only near the viewport, at
// most four at a time.
import { execFileSync } from "node:child_process";
import { mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { loadavg, tmpdir } from "node:os";
import { join } from "node:path";

import { launchBrowser, loadPlaywright } from "../e2e/support/browser.mjs";
import { startShell } from "../e2e/support/shell.mjs";
import { fillLibrary } from "../e2e/support/generated_library.mjs";

const tracks = Number(process.argv[2]) || 100_000;
const runs = Math.max(1, Number(process.argv[3]) || 1);
const TICKS = 100; // clock ticks per second of /proc/<pid>/stat

// Files and covers for the first artist (tracks 0–119: albums 00000–00009).
function makeCovers(root) {
  const art = join(root, "art");
  mkdirSync(art, { recursive: true });
  const images = ["0x7b4dff", "0x10bfe9", "0xe0508a"].map((color, n) => {
    const file = join(art, `cover${n}.jpg`);
    execFileSync("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
      `color=c=${color}:s=800x800,geq=r='r(X,Y)*(0.4+0.6*X/W)':g='g(X,Y)*(0.4+0.6*Y/H)':b='b(X,Y)'`, "-frames:v", "1", file]);
    return readFileSync(file);
  });
  for (let i = 0; i < 120; i++) {
    const folder = join(root, `Artist 0000`, `Album ${String(Math.floor(i / 12)).padStart(5, "0")}`, `CD ${(Math.floor(i / 6) % 2) + 1}`);
    mkdirSync(folder, { recursive: true });
    writeFileSync(join(folder, `${String((i % 6) + 1).padStart(2, "0")} Track ${i}.flac`), "");
    writeFileSync(join(folder, "cover.jpg"), images[Math.floor(i / 12) % images.length]);
  }
}

async function prepare(size, music) {
  const first = await startShell();
  await first.stop({ keep: true });
  fillLibrary(join(first.dataDir, "library.sqlite"), size, music);
  return startShell({ root: first.root, timeoutMs: 120_000 });
}

// Processor time (ms) of the browser's processes (below `rootPid`).
function browserCpu(rootPid) {
  const stats = new Map();
  for (const name of readdirSync("/proc")) {
    if (!/^\d+$/.test(name)) continue;
    try {
      const text = readFileSync(`/proc/${name}/stat`, "utf8");
      const command = text.slice(text.indexOf("(") + 1, text.lastIndexOf(")"));
      const fields = text.slice(text.lastIndexOf(")") + 2).split(" ");
      stats.set(Number(name), { command, parent: Number(fields[1]), ticks: Number(fields[11]) + Number(fields[12]) });
    } catch {
      // The process ended meanwhile.
    }
  }
  const inTree = (pid) => {
    for (let p = pid, hops = 0; p > 1 && hops < 10; p = stats.get(p)?.parent ?? 0, hops++) if (p === rootPid) return true;
    return false;
  };
  let ticks = 0;
  for (const [pid, s] of stats) if (/^chrom/.test(s.command) && inTree(pid)) ticks += s.ticks;
  return (ticks * 1000) / TICKS;
}

// Long tasks of the page.
function watchLongTasks() {
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({
    type: "longtask",
    buffered: true,
  });
}

// The page's cover lookups as the network sees them: how many, and the most at once.
function countCovers(page) {
  const seen = { total: 0, running: 0, most: 0 };
  const isCover = (r) => r.url().includes("/invoke/get_cover_art");
  page.on("request", (r) => {
    if (!isCover(r)) return;
    seen.total += 1;
    seen.running += 1;
    seen.most = Math.max(seen.most, seen.running);
  });
  const done = (r) => isCover(r) && (seen.running -= 1);
  page.on("requestfinished", done);
  page.on("requestfailed", done);
  // Resolves once no lookup started or ran for `quietMs` (at most `limitMs`).
  const settle = async (quietMs = 2000, limitMs = 30_000) => {
    const end = Date.now() + limitMs;
    let last = -1;
    let since = Date.now();
    while (Date.now() < end) {
      if (seen.total !== last || seen.running > 0) {
        last = seen.total;
        since = Date.now();
      } else if (Date.now() - since >= quietMs) return;
      await new Promise((r) => setTimeout(r, 100));
    }
  };
  // Answers the counts since the last call.
  const take = () => {
    const counts = { ...seen };
    seen.total = 0;
    seen.most = seen.running;
    return counts;
  };
  return { settle, take };
}

// Runs `click` (page code) and answers the time until the frame after the one
// in which `selector` first exists.
function clickToPaint(page, click, selector) {
  return page.evaluate(
    ([click, selector]) =>
      new Promise((resolve) => {
        const start = performance.now();
        new Function(click)();
        const frame = () => {
          if (!document.querySelector(selector)) return requestAnimationFrame(frame);
          requestAnimationFrame(() => resolve(performance.now() - start));
        };
        requestAnimationFrame(frame);
      }),
    [click, selector],
  );
}

const navClick = (label) =>
  `[...document.querySelectorAll('nav[aria-label="Browse"] button')].find((b) => b.textContent.trim().startsWith(${JSON.stringify(label)})).click()`;

// Scrolls the pane from the top by `step` px a frame to the end (and back up
// when `back`), timing every frame.
async function scrollThrough(page, cpuOf, step, back = false) {
  await page.evaluate(() => {
    document.querySelector("main.content").scrollTop = 0;
    window.__longTasks.length = 0;
  });
  await page.waitForTimeout(300);
  const before = cpuOf();
  const scroll = await page.evaluate(
    ([step, back]) =>
      new Promise((resolve) => {
        const pane = document.querySelector("main.content");
        const frames = [];
        let last = performance.now();
        let dir = 1;
        const stepFrame = (now) => {
          frames.push(now - last);
          last = now;
          if (dir > 0 && pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1) {
            if (!back) return resolve({ frames, height: pane.scrollHeight });
            dir = -1;
          }
          if (dir < 0 && pane.scrollTop <= 0) return resolve({ frames, height: pane.scrollHeight });
          pane.scrollTop += dir * step;
          requestAnimationFrame(stepFrame);
        };
        requestAnimationFrame(stepFrame);
      }),
    [step, back],
  );
  const cpu = cpuOf() - before;
  const longTasks = await page.evaluate(() => window.__longTasks);
  const sorted = scroll.frames.slice(1).sort((a, b) => a - b);
  return {
    frames: sorted.length,
    height: scroll.height,
    longest: sorted.at(-1) ?? 0,
    p95: sorted[Math.floor(sorted.length * 0.95)] ?? 0,
    longestTask: Math.max(0, ...longTasks),
    cpuPerFrame: sorted.length ? cpu / sorted.length : 0,
  };
}

const ms = (v) => `${v.toFixed(0)} ms`;
const scrollLine = (s, covers) =>
  `scroll ${s.frames} frames over ${s.height} px: longest ${ms(s.longest)}, 95th percentile ${ms(s.p95)}, ` +
  `longest task ${ms(s.longestTask)}, ${s.cpuPerFrame.toFixed(1)} ms processor a frame` +
  (covers ? `; ${covers.total} cover lookups, at most ${covers.most} at once` : "");

async function run(browser, shell, trace) {
  const cpuOf = () => browserCpu(process.pid);
  const page = await browser.newPage({ viewport: { width: 1440, height: 960 } });
  await page.addInitScript(watchLongTasks);
  const covers = countCovers(page);
  const lines = [];
  await page.goto(shell.url);
  await page.locator(".dashboard .album-card").first().waitFor({ timeout: 120_000 });
  // The Dashboard's lookups wait for an idle moment after its first paint.
  await covers.settle(6000);
  const dashboard = covers.take();
  const dashCards = await page.evaluate(() => document.querySelectorAll(".dashboard .album-card").length);
  const dashScroll = await scrollThrough(page, cpuOf, 120, true);
  lines.push(`dashboard: ${dashCards} album cards; ${dashboard.total} cover lookups, at most ${dashboard.most} at once; ${scrollLine(dashScroll)}`);

  const albumsPaint = await clickToPaint(page, navClick("Albums"), ".albums-view .album-card");
  await covers.settle();
  const grid = covers.take();
  const cards = await page.evaluate(() => document.querySelectorAll(".albums-view .album-card").length);
  if (trace)
    await browser.startTracing(page, {
      path: trace,
      categories: ["devtools.timeline", "disabled-by-default-devtools.timeline", "disabled-by-default-devtools.timeline.frame",
        "v8", "disabled-by-default-v8.gc", "blink", "cc", "toplevel"],
    });
  const albumsScroll = await scrollThrough(page, cpuOf, 600);
  if (trace) await browser.stopTracing();
  await covers.settle();
  lines.push(`albums grid: first card ${ms(albumsPaint)} after the click; ${cards} cards drawn; ${grid.total} cover lookups, ` +
    `at most ${grid.most} at once; ${scrollLine(albumsScroll, covers.take())}`);

  await page.evaluate(() => (document.querySelector("main.content").scrollTop = 0));
  await page.waitForTimeout(300);
  const albumPaint = await clickToPaint(page, `document.querySelector(".albums-view .album-card .card-open").click()`, ".album-detail .album-hero");
  await page.locator(".album-detail .detail-backdrop").waitFor({ timeout: 10_000 }).catch(() => {});
  const albumScroll = await scrollThrough(page, cpuOf, 40, true);
  lines.push(`album page: hero ${ms(albumPaint)} after the click; ${scrollLine(albumScroll)}`);

  await page.evaluate(navClick("Artists"));
  await page.getByRole("button", { name: "Grid view" }).waitFor();
  await page.evaluate(() => (document.querySelector("main.content").scrollTop = 0));
  const artistsPaint = await clickToPaint(
    page,
    `[...document.querySelectorAll(".segmented button")].find((b) => b.textContent === "Grid view").click()`,
    ".artists-view .artist-card",
  );
  await covers.settle();
  covers.take();
  const artistsScroll = await scrollThrough(page, cpuOf, 600);
  lines.push(`artists grid: first card ${ms(artistsPaint)} after the click; ${scrollLine(artistsScroll)}`);

  await page.evaluate(() => (document.querySelector("main.content").scrollTop = 0));
  await page.waitForTimeout(300);
  const artistPaint = await clickToPaint(page, `document.querySelector(".artists-view .artist-card").click()`, ".artist-detail .artist-hero");
  await page.locator(".artist-detail .detail-backdrop").waitFor({ timeout: 10_000 }).catch(() => {});
  await covers.settle();
  const artistScroll = await scrollThrough(page, cpuOf, 40, true);
  lines.push(`artist page: hero ${ms(artistPaint)} after the click; ${scrollLine(artistScroll)}`);
  await page.close();
  return lines;
}

const playwright = await loadPlaywright();
const browser = await launchBrowser(playwright);
const music = mkdtempSync(join(tmpdir(), "tamber-bench-music-"));
makeCovers(music);
const shell = await prepare(tracks, music);
try {
  const total = await (async () => {
    const page = await browser.newPage();
    await page.goto(shell.url);
    const text = await page.locator(".sidebar .nav-count").first().textContent({ timeout: 120_000 });
    await page.close();
    return text.trim();
  })();
  console.log(`library: ${tracks} tracks (${total} in the sidebar)`);
  for (let r = 0; r < runs; r++) {
    const load = loadavg()[0].toFixed(1);
    const lines = await run(browser, shell, r === 0 ? process.env.TAMBER_TRACE : undefined);
    console.log(`run ${r + 1} (load average ${load} before, ${loadavg()[0].toFixed(1)} after):`);
    for (const line of lines) console.log(`  ${line}`);
  }
} finally {
  await shell.stop();
  await browser.close();
  rmSync(music, { recursive: true, force: true });
}
