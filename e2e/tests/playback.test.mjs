// Playback through the real interface, the real core and a real mpv (ao=null):
// the player bar, the Up Next drawer and the session kept over a closed page.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { mkdirSync } from "node:fs";
import { join } from "node:path";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { until } from "../support/wait.mjs";
import { launchBrowser, loadPlaywright, browserAvailable } from "../support/browser.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

const TITLES = ["First Light", "Second Wind", "Third Rail", "Fourth Wall"];
// Long enough that no track ends on its own while a slow machine works through the steps; the
// test seeks near the end where it wants playback to move on.
const SECONDS = 300;

// Four tagged FLAC tracks of one album with a cover beside them.
function makeAlbum(root) {
  const folder = join(root, "music", "Night Songs");
  mkdirSync(folder, { recursive: true });
  TITLES.forEach((title, i) => {
    execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", `sine=frequency=${330 + i * 110}:duration=${SECONDS}:sample_rate=8000`,
      "-metadata", `title=${title}`, "-metadata", "artist=The Fixtures", "-metadata", "album=Night Songs",
      "-metadata", `track=${i + 1}`, join(folder, `0${i + 1} ${title}.flac`)]);
  });
  execFileSync("ffmpeg", ["-v", "error", "-f", "lavfi", "-i", "color=c=0x8844cc:s=64x64", "-frames:v", "1",
    join(folder, "cover.jpg")]);
  return join(root, "music");
}

let shell;
let browser;
let paths;

before(async () => {
  if (skip) return;
  shell = await startShell();
  const folder = makeAlbum(shell.root);
  const scan = await shell.invoke("scan_library", { folder });
  assert.equal(scan.status, 200, JSON.stringify(scan.body));
  paths = [...scan.body.library.tracks].sort((a, b) => a.track_number - b.track_number).map((t) => t.path);
  assert.equal(paths.length, 4);
  // A queue saved by an earlier run: the page restores it and Play starts it.
  const saved = await shell.invoke("save_playback_session", { session: {
    queue_paths: paths, base_queue_paths: paths, current_index: 0, position_seconds: 0, paused: true,
    repeat_mode: "off", shuffle_enabled: false } });
  assert.equal(saved.status, 200, JSON.stringify(saved.body));
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

async function state() {
  const { body } = await shell.invoke("get_playback_state");
  return body;
}

// Sets a range input the way a user's drag ends: input events, then release.
async function slide(page, selector, value) {
  await page.evaluate(({ selector, value }) => {
    const input = document.querySelector(selector);
    const setter = Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, "value").set;
    setter.call(input, String(value));
    input.dispatchEvent(new Event("input", { bubbles: true }));
    input.dispatchEvent(new MouseEvent("mouseup", { bubbles: true }));
  }, { selector, value });
}

// Screenshots for a person to look at, when asked for.
const shot = (page, name) =>
  process.env.TAMBER_SCREENSHOTS ? page.screenshot({ path: join(process.env.TAMBER_SCREENSHOTS, `${name}.png`) }) : null;

const title = (page) => page.locator(".player-bar .player-bar-title").textContent();

test("the album plays from the player bar, edits of Up Next reach mpv, and a closed page keeps the queue", { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(shell.url);
  await page.waitForSelector(".player-bar");
  assert.equal(await title(page), TITLES[0]);
  await page.getByTitle("Play", { exact: true }).click();

  // Title, cover and a position that moves.
  await until(async () => (await state()).path === paths[0] && !(await state()).paused, "mpv to play the first track");
  await page.getByTitle("Pause", { exact: true }).waitFor();
  await page.waitForSelector(".player-bar-album .cover img[src^='data:image/']");
  const elapsed = page.locator(".player-bar-progress .progress-time").first();
  await until(async () => /^\d+:\d\d$/.test((await elapsed.textContent()) ?? "") && (await elapsed.textContent()) !== "0:00",
    "the elapsed time to move");

  // Seek and volume go to mpv.
  await slide(page, ".player-bar .progress-slider", 4);
  await until(async () => (await state()).position_seconds >= 3.9, "the seek to reach mpv");
  await slide(page, ".player-bar .volume-slider", 35);
  await until(async () => (await state()).volume === 35, "the volume to reach mpv");
  assert.equal(await page.locator(".volume-value").textContent(), "35%");

  // Up Next: move the third track above the second, remove the second; Next plays the third.
  await page.getByTitle("Up Next · 3 upcoming").click();
  const rows = page.locator(".queue-drawer .queue-row");
  await rows.nth(2).getByTitle("Move up").click();
  await until(async () => (await rows.nth(1).locator(".queue-row-title").textContent()) === TITLES[2], "the move");
  await rows.nth(2).getByTitle("Remove").click();
  await until(async () => (await rows.count()) === 3, "the removal");
  await shot(page, "playback-drawer");
  await page.keyboard.press("Escape");
  await page.getByTitle("Next", { exact: true }).click();
  await until(async () => (await state()).path === paths[2], "Next to play the third track");
  await until(async () => (await title(page)) === TITLES[2], "the bar to show the third track");
  // And after it, the fourth: the removed track is gone from mpv's list too. The seek near the
  // end waits until the third track plays, since mpv takes no seek while it is still opening it.
  await until(async () => {
    const now = await state();
    return now.path === paths[2] && now.position_seconds > 0;
  }, "the third track to play");
  await slide(page, ".player-bar .progress-slider", SECONDS - 2);
  await until(async () => (await state()).path === paths[3], "mpv to move on to the fourth track");

  // Close the page while playing: the page-hide save keeps the queue, paused. The page saves the
  // place it was last told, which trails mpv's own on a busy machine, so the wait is for the page
  // to show the fourth track played a while.
  const slider = page.locator(".player-bar .progress-slider");
  await until(async () => (await title(page)) === TITLES[3] && Number(await slider.inputValue()) >= 1.5,
    "the page to show the fourth track playing a while");
  const position = Number(await slider.inputValue());
  await page.close({ runBeforeUnload: true });
  let lastSeen = null;
  const saved = await until(async () => {
    const { body } = await shell.invoke("bootstrap_cached_app_state");
    const session = body.bootstrap.playback_session;
    lastSeen = session;
    return session.paused ? { session, tracks: body.bootstrap.library.tracks } : null;
  }, "the page-hide save", undefined, () => JSON.stringify(lastSeen));
  // The save holds the position at page-hide, which lies between the one the page showed before
  // the close and mpv's now, however long the close took.
  const now = (await state()).position_seconds;
  assert.deepEqual(saved.session.queue_paths, [paths[0], paths[2], paths[3]]);
  assert.equal(saved.session.current_index, 2);
  assert.ok(saved.session.position_seconds >= position - 0.5 && saved.session.position_seconds <= now + 0.5,
    `${saved.session.position_seconds} outside ${position}..${now}`);

  // One play per track that started, none for the removed one.
  const plays = Object.fromEntries(saved.tracks.map((t) => [t.path, t.play_count]));
  assert.deepEqual(paths.map((p) => plays[p]), [1, 0, 1, 1]);

  // A new window (mpv ended with the old one) finds the queue where it was, paused.
  await shell.invoke("stop_playback");
  const again = await browser.newPage();
  again.on("pageerror", (e) => errors.push(String(e)));
  await again.goto(shell.url);
  await again.waitForSelector(".player-bar");
  await until(async () => (await title(again)) === TITLES[3], "the restored current track");
  await again.getByTitle("Play", { exact: true }).waitFor();
  await again.getByTitle("Up Next · 0 upcoming").waitFor();
  await shot(again, "playback-restored");
  const shown = Number(await again.locator(".player-bar .progress-slider").inputValue());
  // The slider snaps to its 0.1 s step.
  assert.ok(Math.abs(shown - saved.session.position_seconds) <= 0.1, `${shown} vs ${saved.session.position_seconds}`);
  assert.deepEqual(errors, []);
  await again.close();
});

test("the mini player drives the emulated window and a left-over mini window is put back", { skip }, async () => {
  // A window that a run left small opens at full size, resizable and not on top.
  await shell.test("window-size", { width: 380, height: 600, scaleFactor: 2 });
  const page = await browser.newPage();
  await page.goto(shell.url);
  await page.waitForSelector(".player-bar");
  await until(async () => (await shell.test("window")).width === 1440, "the repair of the mini-sized window");
  assert.deepEqual(await shell.test("window").then(({ width, height, resizable, alwaysOnTop }) =>
    ({ width, height, resizable, alwaysOnTop })), { width: 1440, height: 960, resizable: true, alwaysOnTop: false });

  await page.getByTitle("Open mini player").click();
  await page.waitForSelector(".mini-player");
  assert.equal(await page.evaluate(() => document.documentElement.dataset.theme), "dark");
  let win = await shell.test("window");
  assert.deepEqual([win.width, win.height, win.resizable, win.alwaysOnTop], [380, 420, false, false]);

  await page.getByTitle("Pin mini player").click();
  await until(async () => (await shell.test("window")).alwaysOnTop, "the pin");
  // A refused unpin shows the refusal and leaves the pin as it was.
  await shell.test("fail-next", { error: "Window operation refused for the test" });
  await page.getByTitle("Unpin mini player").click();
  await page.getByText("Window operation refused for the test").waitFor();
  await page.getByTitle("Unpin mini player").waitFor();
  assert.equal((await shell.test("window")).alwaysOnTop, true);

  await page.getByTitle("Show Up Next").click();
  await until(async () => (await shell.test("window")).height === 772, "Up Next to open at 772");
  await page.getByTitle("Return to full player").click();
  await page.waitForSelector(".player-bar");
  // The full layout returns at once; the window follows.
  win = await until(async () => {
    const w = await shell.test("window");
    return w.width === 1440 && w.resizable ? w : null;
  }, "the window to be restored");
  assert.deepEqual([win.width, win.height, win.resizable, win.alwaysOnTop], [1440, 960, true, false]);
  await page.close();
});
