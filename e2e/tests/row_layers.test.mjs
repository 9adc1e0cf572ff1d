// How rows are laid out and drawn in headless Chromium against the real core:
// a row's BPM menu lies above every other row, Up Next rows off screen are
// skipped by layout, and the interface's symbols come from its bundled faces.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable } from "../support/browser.mjs";
import { scanFixture, FIXTURE_TRACK_COUNT } from "../support/library.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;
let paths;

before(async () => {
  if (skip) return;
  shell = await startShell();
  const scan = await scanFixture(shell);
  paths = scan.library.tracks.map((t) => t.path);
  assert.equal(paths.length, FIXTURE_TRACK_COUNT);
  // A queue saved by an earlier run, which the page restores into Up Next.
  const saved = await shell.invoke("save_playback_session", { session: {
    queue_paths: paths, base_queue_paths: paths, current_index: 0, position_seconds: 0, paused: true,
    repeat_mode: "off", shuffle_enabled: false } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

async function open(viewport) {
  const page = await browser.newPage({ viewport });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(shell.url);
  await page.waitForSelector(".player-bar");
  return { page, errors };
}

async function openTracks(page) {
  await page.getByRole("navigation", { name: "Browse" }).getByRole("button", { name: /^Tracks/ }).click();
  await page.locator(".track-row").nth(FIXTURE_TRACK_COUNT - 1).waitFor();
}

// Whether a press at the centre of each menu item reaches the menu, and
// whether the menu hides what lies behind it (an opaque or a blurring surface).
async function checkMenu(page) {
  for (const hit of await itemsHit(page)) assert.ok(hit.inMenu, `${hit.item} is covered by ${hit.hit}`);
  const surface = await page.locator(".bpm-menu").evaluate((menu) => {
    const s = getComputedStyle(menu);
    return { backdrop: s.backdropFilter, background: s.backgroundColor };
  });
  assert.ok(surface.backdrop !== "none" || /^rgb\(/.test(surface.background), `the rows show through the menu: ${JSON.stringify(surface)}`);
}

function itemsHit(page) {
  return page.evaluate(() => {
    const menu = document.querySelector(".bpm-menu");
    return [...menu.querySelectorAll("[role=menuitem], .bpm-menu-heading, .bpm-menu-note")].map((item) => {
      const box = item.getBoundingClientRect();
      const hit = document.elementFromPoint(box.left + box.width / 2, box.top + box.height / 2);
      return { item: item.textContent, inMenu: !!hit && menu.contains(hit), hit: hit?.className ?? null };
    });
  });
}

test("a row's BPM menu lies above the rows below and above it, which do not show through", { skip }, async () => {
  const { page, errors } = await open({ width: 1440, height: 900 });
  await openTracks(page);
  const chips = page.locator(".track-row .bpm-chip");
  await chips.first().click();
  await page.locator(".bpm-menu").waitFor();
  assert.equal(await page.locator(".bpm-menu.is-upward").count(), 0);
  await checkMenu(page);
  await page.keyboard.press("Escape");

  // Just above the player bar the menu opens upwards, over the rows above.
  await page.setViewportSize({ width: 1440, height: 600 });
  const last = chips.nth(FIXTURE_TRACK_COUNT - 1);
  await last.evaluate((chip) => {
    const content = chip.closest(".content");
    content.scrollTop += chip.getBoundingClientRect().bottom - (window.innerHeight - 150);
  });
  await last.click();
  await page.locator(".bpm-menu.is-upward").waitFor();
  await checkMenu(page);
  if (process.env.TAMBER_SCREENSHOTS) await page.screenshot({ path: `${process.env.TAMBER_SCREENSHOTS}/bpm-menu-upward.png` });
  assert.deepEqual(errors, []);
  await page.close();
});

test("Up Next rows of the drawer and the mini player are skipped off screen with their placeholder heights", { skip }, async () => {
  const { page, errors } = await open({ width: 1440, height: 900 });
  const style = (selector) => page.locator(selector).first().evaluate((row) => {
    const s = getComputedStyle(row);
    return [s.contentVisibility, s.containIntrinsicHeight];
  });
  await page.getByTitle(`Up Next · ${FIXTURE_TRACK_COUNT - 1} upcoming`).click();
  assert.deepEqual(await style(".queue-drawer .queue-row"), ["auto", "auto 60px"]);
  await page.keyboard.press("Escape");

  await page.getByTitle("Open mini player").click();
  await page.getByTitle("Show Up Next").click();
  assert.deepEqual(await style(".mini-player-queue .queue-row"), ["auto", "auto 62px"]);
  await page.getByTitle("Return to full player").click();
  await page.waitForSelector(".player-bar");
  assert.deepEqual(errors, []);
  await page.close();
});

test("symbols that the stock fonts lack are drawn by the bundled faces", { skip }, async () => {
  const { page, errors } = await open({ width: 1440, height: 900 });
  await openTracks(page);
  // A label with ⏸, ⤮ and ↻ beside ASCII, drawn in the interface's own font stack.
  const probe = await page.evaluate(async () => {
    const span = document.createElement("span");
    span.id = "glyph-probe";
    span.textContent = "⏸⤮↻";
    document.querySelector(".tracks-header").append(span);
    await document.fonts.ready;
    await new Promise((r) => requestAnimationFrame(() => requestAnimationFrame(r)));
    return "#glyph-probe";
  });
  const cdp = await page.context().newCDPSession(page);
  await cdp.send("DOM.enable");
  await cdp.send("CSS.enable");
  const { root } = await cdp.send("DOM.getDocument");
  const { nodeId } = await cdp.send("DOM.querySelector", { nodeId: root.nodeId, selector: probe });
  const { fonts } = await cdp.send("CSS.getPlatformFontsForNode", { nodeId });
  // Each of the three glyphs came from a web font (the bundled faces), none from a system fallback.
  assert.ok(fonts.length > 0);
  assert.deepEqual(fonts.filter((f) => !f.isCustomFont), [], JSON.stringify(fonts));
  assert.equal(fonts.reduce((n, f) => n + f.glyphCount, 0), 3, JSON.stringify(fonts));
  assert.deepEqual(errors, []);
  await page.close();
});
