// The interface's own controls in Chromium against the real core: equaliser
// bands by pointer and keys, selects drawn as fields, the accent shown, dialogs
// by keyboard, toasts clear of controls, views opened at their top, and the
// Dashboard's and About's geometry.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable, toastShown } from "../support/browser.mjs";
import { scanFixture } from "../support/library.mjs";
import { until } from "../support/wait.mjs";
import { aboutMarkSizes, dashboardGeometry, recordControlsUnderToast } from "../support/page_probes.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;

before(async () => {
  if (skip) return;
  shell = await startShell();
  browser = await launchBrowser(playwright);
  await scanFixture(shell);
});

after(() => closeSuite(shell, browser));

const stored = async () => (await shell.invoke("bootstrap_cached_app_state")).body.bootstrap.settings;

async function openPage(height = 860) {
  const page = await browser.newPage({ viewport: { width: 1280, height } });
  await page.goto(shell.url);
  await page.waitForSelector(".sidebar");
  return page;
}

const nav = (page, label) => page.locator(".nav-item", { hasText: label }).click();

test("an equaliser band follows a vertical drag, ignores sideways motion and answers its keys", { skip }, async () => {
  const page = await openPage();
  await nav(page, "Settings");
  await page.getByRole("tab", { name: /^Playback/ }).click();
  await page.getByRole("group", { name: "Preset" }).getByRole("button", { name: "Manual" }).click();
  await until(async () => (await stored()).equalizer_preset === "manual", "Manual to be saved");

  const band = page.getByRole("slider", { name: "64 hertz" });
  assert.equal(await band.getAttribute("aria-valuenow"), "0");
  const handle = await band.locator(".eq-thumb").boundingBox();
  assert.ok(handle && handle.width >= 12 && handle.height >= 12, `a handle is drawn: ${JSON.stringify(handle)}`);
  const box = await band.boundingBox();
  const x = box.x + box.width / 2;
  // Pressed on the middle line, moved sideways: still 0 dB.
  await page.mouse.move(x, box.y + box.height / 2);
  await page.mouse.down();
  await page.mouse.move(x + 40, box.y + box.height / 2, { steps: 4 });
  assert.equal(await band.getAttribute("aria-valuenow"), "0");
  // A quarter of the height up is +3 dB.
  await page.mouse.move(x, box.y + box.height / 4, { steps: 4 });
  await page.mouse.up();
  await until(async () => (await stored()).equalizer_bands[1] === 3, "the dragged band to be saved");

  for (const [key, value] of [["PageUp", 4], ["ArrowDown", 3.9], ["End", 6], ["Home", -6]]) {
    await page.keyboard.press(key);
    await until(async () => (await stored()).equalizer_bands[1] === value, `${key} to save ${value}`);
  }
  assert.equal(await band.getAttribute("aria-valuetext"), "-6.0 dB");
  await page.close();
});

test("selects look like the interface's fields, the colour scheme follows the theme, the accent shown is the one drawn", { skip }, async () => {
  const page = await openPage();
  for (const theme of ["light", "dark"]) {
    await shell.invoke("save_settings", { settings: { ...(await stored()), theme, accent_color: null } });
    await page.reload();
    await page.waitForSelector(".sidebar");
    await nav(page, "Tracks");
    const look = await page.evaluate(() => {
      const field = getComputedStyle(document.querySelector(".tracks-search"));
      const select = getComputedStyle(document.querySelector('select[aria-label="Sort"]'));
      return {
        scheme: getComputedStyle(document.documentElement).colorScheme,
        appearance: select.appearance,
        background: [select.backgroundColor, field.backgroundColor],
        color: [select.color, field.color],
      };
    });
    assert.deepEqual(look, { scheme: theme, appearance: "none", background: [look.background[1], look.background[1]],
      color: [look.color[1], look.color[1]] });

    await nav(page, "Settings");
    await page.getByRole("tab", { name: /^Appearance/ }).click();
    const drawn = await page.evaluate(() => getComputedStyle(document.documentElement).getPropertyValue("--accent").trim());
    assert.equal(await page.locator(".settings-accent-value").textContent(), drawn.toUpperCase());
    assert.equal(await page.getByLabel("Accent color").inputValue(), drawn);
  }
  await page.close();
});

test("Enter creates a playlist from the new-playlist dialog, Escape closes it, and the toast covers no control", { skip }, async () => {
  const page = await openPage();
  await page.getByRole("button", { name: "+ New playlist" }).click();
  await page.keyboard.press("Escape");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await page.getByRole("button", { name: "+ New playlist" }).click();
  await page.getByRole("textbox", { name: "Playlist name" }).fill("Keyboard mix");
  // Every frame while the toast is up over the playlist's page: the controls under it.
  await page.evaluate(recordControlsUnderToast);
  await page.keyboard.press("Enter");
  await page.getByRole("dialog").waitFor({ state: "detached" });
  await toastShown(page, "Saved playlist · Keyboard mix");
  await page.waitForFunction(() => window.__checked);
  assert.deepEqual(await page.evaluate(() => window.__covered), []);
  await page.getByRole("button", { name: "Rename" }).waitFor();
  await page.close();
});

test("a view opened from the sidebar or a card starts at its top", { skip }, async () => {
  const page = await openPage(520);
  const scrolled = () => page.evaluate(() => document.querySelector(".content").scrollTop);
  const scrollDown = () => page.evaluate(() => {
    const content = document.querySelector(".content");
    content.scrollTop = content.scrollHeight;
    return content.scrollTop;
  });
  assert.ok((await scrollDown()) > 0, "the Dashboard scrolls at this height");
  await nav(page, "Albums");
  assert.equal(await scrolled(), 0);
  assert.ok((await scrollDown()) > 0, "the albums scroll at this height");
  await page.locator(".album-card .card-open").first().click();
  await page.locator(".back-button").waitFor();
  assert.equal(await scrolled(), 0);
  await page.close();
});

test("Dashboard heads sit level, cards in a row are one height, and the marks have their sizes", { skip }, async () => {
  const page = await openPage();
  const geometry = await page.evaluate(dashboardGeometry);
  assert.equal(geometry.heads[0], geometry.heads[1], JSON.stringify(geometry));
  assert.equal(geometry.cards, 1, JSON.stringify(geometry));
  assert.deepEqual(geometry.mark, [42, 42]);
  await nav(page, "About");
  const about = await page.evaluate(aboutMarkSizes);
  assert.deepEqual(about, { frame: [168, 168], mark: [144, 144] });
  await page.close();
});
