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

// Counts the page's cover lookups and how many run at once.
function countCovers() {
  const seen = { total: 0, running: 0, most: 0 };
  window.__covers = seen;
  const fetch = window.fetch.bind(window);
  window.fetch = async (input, init) => {
    const url = typeof input === "string" ? input : input.url;
    if (!url.includes("/invoke/get_cover_art")) return fetch(input, init);
    seen.total += 1;
    seen.running += 1;
    seen.most = Math.max(seen.most, seen.running);
    try {
      return await fetch(input, init);
    } finally {
      seen.running -= 1;
    }
  };
  window.__longTasks = [];
  new PerformanceObserver((list) => window.__longTasks.push(...list.getEntries().map((e) => e.duration))).observe({
    type: "longtask",
    buffered: true,
  });
}

const covers = (page) =>
  page.evaluate(() => {
    const c = { ...window.__covers };
    window.__covers.total = 0;
    window.__covers.most = window.__covers.running;
    return c;
  });

const playwright = await loadPlaywright();
const browser = await launchBrowser(playwright);
const shell = await prepare(tracks);
try {
  const page = await browser.newPage({ viewport: { width: 1440, height: 960 } });
  await page.addInitScript(countCovers);
  await page.goto(shell.url);
  await page.locator(".dashboard .album-card").first().waitFor({ timeout: 120_000 });
  await page.waitForTimeout(1500);
  const dashboard = await covers(page);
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
  await page.waitForTimeout(1500);
  const grid = await covers(page);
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
  await page.waitForTimeout(1500);
  const scrolled = await covers(page);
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
