// The Dashboard and the Albums grid over a generated library (100,000 tracks by
// default), in headless Chromium against tamber-http-shell: the time from the
// click on "Albums" to the first painted card, the longest frame and the
// longest task while the grid scrolls from top to bottom, and the cover
// lookups each view asks for (all of them, and the most at once).
//
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell node bench/interface_grids.mjs [tracks]
//
// Goal: no interaction over 100 ms; covers asked only near the viewport, at
// most four at a time.
import { join } from "node:path";

import { launchBrowser, loadPlaywright } from "../e2e/support/browser.mjs";
import { startShell } from "../e2e/support/shell.mjs";
import { fillLibrary } from "./generated_library.mjs";

const tracks = Number(process.argv[2]) || 100_000;

async function prepare(size) {
  const first = await startShell();
  await first.stop({ keep: true });
  fillLibrary(join(first.dataDir, "library.sqlite"), size);
  return startShell({ root: first.root });
}

// Long tasks of the page, for the scroll.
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

const playwright = await loadPlaywright();
const browser = await launchBrowser(playwright);
const shell = await prepare(tracks);
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 960 } });
  await page.addInitScript(watchLongTasks);
  const covers = countCovers(page);
  await page.goto(shell.url);
  await page.locator(".dashboard .album-card").first().waitFor({ timeout: 120_000 });
  // The Dashboard's lookups wait for an idle moment after its first paint.
  await covers.settle(6000);
  const dashboard = covers.take();
  const albums = await page.evaluate(() => document.querySelectorAll(".dashboard .album-card").length);

  // From the click to the first frame that holds a card.
  const paint = page.evaluate(
    () =>
      new Promise((resolve) => {
        const nav = [...document.querySelectorAll('nav[aria-label="Browse"] button')].find((b) => /^Albums/.test(b.textContent));
        const start = performance.now();
        nav.click();
        const frame = () =>
          document.querySelector(".albums-view .album-card") ? resolve(performance.now() - start) : requestAnimationFrame(frame);
        requestAnimationFrame(frame);
      }),
  );
  const firstPaint = await paint;
  await covers.settle();
  const grid = covers.take();
  const cards = await page.evaluate(() => document.querySelectorAll(".albums-view .album-card").length);

  // Scroll the pane 600 px a frame down to the end, timing every frame.
  await page.evaluate(() => (window.__longTasks.length = 0));
  const scroll = await page.evaluate(
    () =>
      new Promise((resolve) => {
        const pane = document.querySelector("main.content");
        const frames = [];
        let last = performance.now();
        const step = (now) => {
          frames.push(now - last);
          last = now;
          if (pane.scrollTop + pane.clientHeight >= pane.scrollHeight - 1) return resolve({ frames, height: pane.scrollHeight });
          pane.scrollTop += 600;
          requestAnimationFrame(step);
        };
        requestAnimationFrame(step);
      }),
  );
  await covers.settle();
  const scrolled = covers.take();
  const longTasks = await page.evaluate(() => window.__longTasks);
  const total = await page.evaluate(() => document.querySelector(".sidebar .nav-count")?.textContent ?? "");

  const ms = (v) => `${v.toFixed(0)} ms`;
  const sortedFrames = [...scroll.frames.slice(1)].sort((a, b) => a - b);
  console.log(`library: ${tracks} tracks (${total.trim()} in the sidebar)`);
  console.log(`dashboard: ${albums} album cards; ${dashboard.total} cover lookups, at most ${dashboard.most} at once`);
  console.log(`albums grid: first card painted ${ms(firstPaint)} after the click; ${cards} cards drawn; ${grid.total} cover lookups, at most ${grid.most} at once`);
  console.log(
    `scroll: ${scroll.frames.length} frames over ${scroll.height} px; longest frame ${ms(sortedFrames.at(-1) ?? 0)}, ` +
      `95th percentile ${ms(sortedFrames[Math.floor(sortedFrames.length * 0.95)] ?? 0)}; ` +
      `longest task ${ms(Math.max(0, ...longTasks))}; ${scrolled.total} cover lookups, at most ${scrolled.most} at once`,
  );
  await page.close();
} finally {
  await shell.stop();
  await browser.close();
}
