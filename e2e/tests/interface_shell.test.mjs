// The interface shell against the real core: the sidebar from a scanned
// library, and theme and accent following the settings and the system theme.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable } from "../support/browser.mjs";
import { FIXTURE_TRACK_COUNT, NIGHT_SONGS, scanFixture } from "../support/library.mjs";
import { until } from "../support/wait.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;
let payload;

before(async () => {
  if (skip) return;
  shell = await startShell();
  browser = await launchBrowser(playwright);
  payload = await scanFixture(shell);
  const night = payload.library.tracks.filter((t) => t.album === NIGHT_SONGS.album).map((t) => t.path);
  const manual = await shell.invoke("create_playlist", { name: "Late <i>drive</i>", trackPaths: night.slice(0, 3), rule: null });
  assert.equal(manual.status, 200, JSON.stringify(manual.body));
  const smart = await shell.invoke("create_playlist", {
    name: "Synth",
    trackPaths: [],
    rule: { kind: "filtered_library", search: null, artist: null, genre: NIGHT_SONGS.genre, vibe: null, year_from: null, year_to: null },
  });
  assert.equal(smart.status, 200, JSON.stringify(smart.body));
  payload = smart.body;
});

after(() => closeSuite(shell, browser));

async function openPage() {
  const page = await browser.newPage({ viewport: { width: 1280, height: 860 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const themeCalls = [];
  page.on("request", (req) => {
    if (req.url().endsWith("/window/set_theme")) themeCalls.push(JSON.parse(req.postData() ?? "{}").theme);
  });
  await page.goto(shell.url);
  await page.waitForSelector(".sidebar");
  return { page, errors, themeCalls };
}

async function saveSettings(changes) {
  const current = payload.settings;
  const res = await shell.invoke("save_settings", { settings: { ...current, ...changes } });
  assert.equal(res.status, 200, JSON.stringify(res.body));
  payload = { ...payload, settings: res.body };
}

const rootStyle = (page) =>
  page.evaluate(() => {
    const root = document.documentElement;
    const computed = getComputedStyle(root);
    const read = (name) => computed.getPropertyValue(name).trim();
    return {
      theme: root.getAttribute("data-theme"),
      bg: read("--bg"),
      accent: read("--accent"),
      accent2: read("--accent-2"),
      inline: ["--accent", "--accent-2", "--row-hover", "--row-current", "--accent-contrast"].map((p) =>
        root.style.getPropertyValue(p),
      ),
    };
  });

test("the sidebar shows the library's counts, the saved playlists and the smart mixes", { skip }, async () => {
  const { page, errors } = await openPage();
  const count = (label) => page.locator(`nav[aria-label="Browse"] button:has-text("${label}") .nav-count`).textContent();
  assert.equal(await count("Tracks"), String(FIXTURE_TRACK_COUNT));
  assert.equal(await count("Albums"), String(payload.library.album_count));
  assert.equal(await count("Artists"), String(payload.library.artist_count));

  // Smart mixes follow under their own heading once built, each with its track count.
  const smartHeading = page.locator('nav[aria-label="Playlists"] .nav-subheading:has-text("Smart")');
  await smartHeading.waitFor();
  const saved = page.locator('nav[aria-label="Playlists"] .nav-item:not(.nav-create)');
  const entries = await saved.evaluateAll((items) =>
    items.map((b) => [...b.querySelectorAll("span")].map((s) => s.textContent)),
  );
  // Markup in a name stays text; a rule shows the auto-update icon.
  assert.deepEqual(entries.slice(0, 2), [
    ["≣", "Late <i>drive</i>", "3"],
    ["↻", "Synth", "4"],
  ]);
  assert.equal(await page.locator('nav[aria-label="Playlists"] i').count(), 0);
  assert.equal(await smartHeading.count(), 1);
  assert.ok(entries.length > 2, "at least one smart mix");
  for (const [, , n] of entries.slice(2)) assert.ok(Number(n) > 0);

  await page.click('nav[aria-label="Playlists"] button:has-text("Synth")');
  assert.equal(await page.locator('nav[aria-label="Playlists"] button.active').textContent(), "↻Synth4");
  assert.deepEqual(errors, []);
  await page.close();
});

test("theme follows the setting, and the system theme while the setting is system", { skip }, async () => {
  await shell.test("system-theme", { theme: "light" });
  await saveSettings({ theme: "system", accent_color: null });
  const { page, themeCalls } = await openPage();
  assert.deepEqual(await rootStyle(page), {
    theme: "light",
    bg: "#edf1fb",
    accent: "#8f55ff",
    accent2: "#10bfe9",
    inline: ["", "", "", "", ""],
  });
  assert.deepEqual(themeCalls, [null]);

  await shell.test("system-theme", { theme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  assert.equal((await rootStyle(page)).bg, "#060914");
  await page.close();

  // An explicit setting wins over the system theme and is handed to the window.
  await saveSettings({ theme: "light" });
  const second = await openPage();
  await second.page.waitForFunction(() => document.documentElement.dataset.theme === "light");
  assert.equal((await rootStyle(second.page)).bg, "#edf1fb");
  assert.deepEqual(second.themeCalls, ["light"]);
  // The page's call may still be on its way when its request is seen.
  await until(async () => (await shell.test("window")).theme === "light", "the window's theme to be light");
  await shell.test("system-theme", { theme: "light" });
  await shell.test("system-theme", { theme: "dark" });
  await second.page.waitForTimeout(300);
  assert.equal((await rootStyle(second.page)).theme, "light");
  await second.page.close();
});

test("a stored accent sets the five properties and survives a theme switch", { skip }, async () => {
  await shell.test("system-theme", { theme: "light" });
  await saveSettings({ theme: "system", accent_color: "#ffcc00" });
  const { page } = await openPage();
  await page.waitForFunction(() => document.documentElement.style.getPropertyValue("--accent") !== "");
  const light = await rootStyle(page);
  assert.deepEqual(light.inline, ["#ffcc00", "#d1a700", "rgba(255, 204, 0, 0.08)", "rgba(255, 204, 0, 0.16)", "#11131a"]);
  assert.equal(light.accent, "#ffcc00");

  await shell.test("system-theme", { theme: "dark" });
  await page.waitForFunction(() => document.documentElement.dataset.theme === "dark");
  const dark = await rootStyle(page);
  assert.deepEqual(dark.inline, ["#ffcc00", "#ffd52e", "rgba(255, 204, 0, 0.08)", "rgba(255, 204, 0, 0.18)", "#11131a"]);
  assert.equal(dark.bg, "#060914");
  await page.close();
  await saveSettings({ accent_color: null });
});
