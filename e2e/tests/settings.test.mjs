// Settings, the BPM audit and About through the real interface and core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile, execFileSync } from "node:child_process";
import { mkdirSync, rmSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { promisify } from "node:util";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { until } from "../support/wait.mjs";
import { launchBrowser, loadPlaywright, browserAvailable, toastShown } from "../support/browser.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

// An album of four at 100, 100, 100 and 200 BPM: the last is a clear half-time candidate.
function makeAlbum(root) {
  const folder = join(root, "music", "Tempo Tests");
  mkdirSync(folder, { recursive: true });
  [100, 100, 100, 200].forEach((bpm, i) => {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `sine=frequency=${440 + i * 60}:duration=2`,
      "-metadata", `title=Beat ${i + 1}`, "-metadata", "artist=The Metronomes", "-metadata", "album=Tempo Tests",
      "-metadata", `track=${i + 1}`, "-metadata", `BPM=${bpm}`, join(folder, `0${i + 1} Beat ${i + 1}.flac`)]);
  });
  return join(root, "music");
}

let shell;
let browser;

before(async () => {
  if (skip) return;
  shell = await startShell();
  const scan = await shell.invoke("scan_library", { folder: makeAlbum(shell.root) });
  assert.equal(scan.status, 200, JSON.stringify(scan.body));
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

const shot = (page, name) =>
  process.env.TAMBER_SCREENSHOTS ? page.screenshot({ path: join(process.env.TAMBER_SCREENSHOTS, `${name}.png`), fullPage: true }) : null;

async function stored() {
  const { body } = await shell.invoke("bootstrap_cached_app_state");
  return body.bootstrap;
}

async function openSettings(page, tab) {
  await page.goto(shell.url);
  await page.locator(".nav-item", { hasText: "Settings" }).click();
  await page.getByRole("tab", { name: new RegExp(`^${tab}`) }).click();
}

test("appearance, equaliser and maintenance reach the stored settings and survive a reload", { skip }, async () => {
  const page = await browser.newPage();
  await openSettings(page, "Appearance");
  await page.getByRole("group", { name: "Theme" }).getByRole("button", { name: "Dark" }).click();
  await until(async () => (await page.evaluate(() => document.documentElement.dataset.theme)) === "dark", "the dark theme");
  await page.getByLabel("Accent color").fill("#ff8800");
  await until(async () => (await stored()).settings.accent_color === "#ff8800", "the accent to be saved");
  await shot(page, "settings-appearance");
  await page.reload();
  await page.waitForSelector(".player-bar");
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  assert.notEqual(await page.evaluate(() => document.documentElement.style.getPropertyValue("--accent")), "");

  await page.locator(".nav-item", { hasText: "Settings" }).click();
  await page.getByRole("tab", { name: /^Playback/ }).click();
  await page.getByRole("group", { name: "Preset" }).getByRole("button", { name: "Bass Boost" }).click();
  await page.getByRole("group", { name: "Preset" }).getByRole("button", { name: "Manual" }).click();
  await until(async () => (await stored()).settings.equalizer_preset === "manual", "Manual to be saved");
  assert.deepEqual((await stored()).settings.equalizer_bands, [2.3, 2.6, 2.2, 1.4, 0.5, 0, 0, -0.2, -0.3, 0]);
  const band = page.getByLabel("64 hertz");
  await band.focus();
  await page.keyboard.press("ArrowUp");
  await until(async () => (await stored()).settings.equalizer_bands[1] === 2.7, "the dragged band to be saved");
  await shot(page, "settings-playback");

  await page.getByRole("tab", { name: /^Library/ }).click();
  await page.getByRole("button", { name: "Run maintenance" }).click();
  await toastShown(page, "Library synced · 4 tracks");
  const lines = await page.locator(".settings-console-line").allTextContents();
  assert.ok(lines.length > 0 && lines.every((l) => /^\[[^\]]+\] /.test(l)), JSON.stringify(lines));
  await page.close();
});

test("the BPM audit applies its suggestion to the library and remembers an intentional BPM", { skip }, async () => {
  const page = await browser.newPage();
  await openSettings(page, "Library");
  const item = page.locator(".bpm-audit-item", { hasText: "Beat 4" });
  await item.getByRole("button", { name: "Apply halve to 100 BPM" }).click();
  await until(async () => (await stored()).library.tracks.find((t) => t.title === "Beat 4")?.bpm === 100, "the halved BPM");
  await page.getByText("No suspicious or missing BPMs stood out in the current library snapshot.").waitFor();

  // A BPM set by hand far off the album is flagged again; marking it intentional hides it for good.
  const path = (await stored()).library.tracks.find((t) => t.title === "Beat 2").path;
  const saved = await shell.invoke("save_track_bpm", { path, bpm: 240, mode: "tamber_only" });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  await page.reload();
  await page.locator(".nav-item", { hasText: "Settings" }).click();
  await page.locator(".bpm-audit-item", { hasText: "Beat 2" }).getByRole("button", { name: "Mark intentional" }).click();
  await page.getByText("All current BPM audit candidates are marked as intentional.").waitFor();
  await shot(page, "settings-library");
  await page.reload();
  await page.locator(".nav-item", { hasText: "Settings" }).click();
  await page.getByText("All current BPM audit candidates are marked as intentional.").waitFor();
  await page.close();
});

test("About shows the running version and its links reach the shell", { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(shell.url);
  await page.locator(".nav-item", { hasText: "About" }).click();
  await page.getByText("Version 0.1.2").waitFor();
  await page.getByRole("button", { name: "View source" }).click();
  await until(async () => (await shell.test("opened-urls")).length === 1, "the link to be opened");
  assert.match((await shell.test("opened-urls"))[0], /^https:\/\//);
  await shot(page, "about");
  await page.close();
});

// One ffmpeg-made track in a folder of its own, scanned into the library.
// ffmpeg runs without blocking the event loop, so the client still sees the
// shell close its idle connections and never sends into a closed one.
async function scanOne(folderName, title) {
  const folder = join(shell.root, folderName);
  mkdirSync(folder, { recursive: true });
  const file = join(folder, `${title}.flac`);
  await promisify(execFile)("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "sine=frequency=330:duration=2",
    "-metadata", `title=${title}`, "-metadata", "artist=Test Signals", file]);
  const scan = await shell.invoke("scan_library", { folder });
  assert.equal(scan.status, 200, JSON.stringify(scan.body));
  return { folder, file };
}

test("loudness analysis lists a corrupt file and copies it; a deleted folder shows as missing", { skip }, async () => {
  // A track whose audio is overwritten after the scan: still in the library, undecodable for ffmpeg.
  const broken = await scanOne("Broken", "Static Burst");
  writeFileSync(broken.file, Buffer.alloc(4096, 0x5a));
  const gone = await scanOne("Gone", "Lost Signal");
  rmSync(gone.folder, { recursive: true });

  const context = await browser.newContext();
  await context.grantPermissions(["clipboard-read", "clipboard-write"], { origin: shell.url });
  const page = await context.newPage();
  await openSettings(page, "Library");
  const root = page.locator(".settings-root", { hasText: gone.folder });
  await root.getByText("Missing on disk").waitFor();
  await page.getByText("1 watched folder is missing on disk. Tamber will remove it on the next maintenance run.").waitFor();
  assert.equal(await page.locator(".settings-root.is-missing").count(), 1);

  await page.getByRole("tab", { name: /^Playback/ }).click();
  await page.getByRole("button", { name: "Analyze library" }).click();
  await toastShown(page, "Volume leveling analysis finished");
  const figures = Object.fromEntries(await page.locator(".settings-progress .settings-figures > div").evaluateAll((rows) =>
    rows.map((r) => [r.querySelector("dt").textContent, Number(r.querySelector("dd").textContent)])));
  assert.deepEqual(figures, { Analyzed: 4, Fresh: 0, Missing: 1, Failed: 1 });
  await page.getByText("6 / 6 tracks checked").waitFor();
  const lines = await page.locator(".settings-console-line").allTextContents();
  assert.match(lines[0], /^\[[^\]]+\] Queued loudness analysis…$/);

  const failures = page.locator(".settings-failures");
  await failures.getByText(broken.file).waitFor();
  await failures.getByRole("button", { name: "Copy failed paths" }).click();
  await toastShown(page, "Copied 1 failed file path");
  const copied = await page.evaluate(() => navigator.clipboard.readText());
  assert.ok(copied.startsWith(`${broken.file} — `) && copied.length > broken.file.length + 3, copied);
  assert.ok(!copied.includes("\n"), copied);
  await shot(page, "settings-loudness");
  await context.close();
});
