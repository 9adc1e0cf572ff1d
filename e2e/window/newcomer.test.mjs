// What a newcomer meets in the first hour, in the real window: controls named
// for what they do, a proposed playlist name that typing replaces, Up Next
// rows that stay drawn after moves and removals, tooltips that follow their
// control or go, a track that cannot play losing the now-playing marks, and
// the loudness log keeping a right-to-left file name in its own direction.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { startWindow, windowSkipReason } from "../support/window.mjs";
import { DAY_TRIPS, NIGHT_SONGS, scanFixture } from "../support/library.mjs";
import { layoutFaults } from "../support/page_probes.mjs";

const skip = await windowSkipReason();
const run = promisify(execFile);
// A track that scans, then stops being audio: mpv and FFmpeg both refuse it.
const BROKEN = { file: "أغنية مكسورة.ogg", title: "Broken Song" };
let folder;
let win;

before(async () => {
  if (skip) return;
  folder = mkdtempSync(join(tmpdir(), "tamber-newcomer-"));
  const broken = join(folder, BROKEN.file);
  await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
    "sine=frequency=440:duration=1:sample_rate=8000", "-metadata", `title=${BROKEN.title}`, "-metadata", "artist=Nova Lane", broken]);
  win = await startWindow({
    prepare: async (shell) => {
      await scanFixture(shell);
      const res = await shell.invoke("scan_library", { folder });
      assert.equal(res.status, 200, JSON.stringify(res.body));
      writeFileSync(broken, "this is not audio\n".repeat(64));
    },
  });
  await win.recordToasts();
});

after(async () => {
  await win?.stop();
  if (folder) rmSync(folder, { recursive: true, force: true });
});

const names = (elements) => Promise.all(elements.map((el) => el.getAccessibleName()));
const bar = () => win.find(".player-bar");

test("row play buttons say what they do, with the words apart", { skip }, async () => {
  await win.nav("Tracks");
  await win.find(".track-row");
  const tracks = await names(await win.findAll(".track-row .track-main"));
  assert.ok(tracks.length >= 8);
  for (const label of tracks) assert.match(label, /^Play \S/, JSON.stringify(tracks));
  await win.nav("Albums");
  await win.click(await win.find(".album-card .card-open", { text: NIGHT_SONGS.album }));
  const album = await names(await win.findAll(".album-track-main"));
  assert.deepEqual(album, NIGHT_SONGS.tracks.map((t) => `Play ${t.title}`));
});

test("the New playlist dialog opens with its proposed name selected, so typing replaces it", { skip }, async () => {
  await win.click(await win.find(".sidebar .nav-create"));
  const field = await win.find('.playlist-dialog input[placeholder="Late night rotation"]');
  const selection = await win.script((el) => [document.activeElement === el, el.selectionStart, el.selectionEnd, el.value.length], field);
  assert.deepEqual(selection.slice(0, 3), [true, 0, selection[3]]);
  assert.ok(selection[3] > 0);
  await win.type("Mine");
  assert.equal(await win.script((el) => el.value, field), "Mine");
  await win.press("Escape");
  await win.gone(".playlist-dialog");
});

test("Up Next rows stay drawn and named after moves and removals", { skip }, async () => {
  await win.nav("Dashboard");
  await win.click(await win.button(`Play ${NIGHT_SONGS.album}`, { hidden: true }));
  await win.until(async () => (await win.invoke("get_playback_state")).path?.endsWith(NIGHT_SONGS.tracks[0].file.split("/")[1]),
    "the album to play");
  await win.click(await win.button(`Add ${DAY_TRIPS.album} to queue`, { hidden: true }));
  await win.click(await win.button(/^Up Next · 6 upcoming$/, { within: await bar() }));
  const drawer = await win.find(".queue-drawer");
  const titles = () => win.script((d) => [...d.querySelectorAll(".queue-row-title")].map((t) => t.textContent), drawer);
  for (const round of [1, 2]) {
    const before = await titles();
    // ↓ on the second row, then × on the last.
    await win.click(await win.button("Move down", { within: (await win.findAll(".queue-row", { within: drawer }))[1] }));
    await win.until(async () => (await titles())[2] === before[1], `move ${round}`, undefined, titles);
    const rows = await win.findAll(".queue-row", { within: drawer });
    await win.click(await win.button("Remove", { within: rows[rows.length - 1] }));
    await win.until(async () => (await titles()).length === before.length - 1, `removal ${round}`, undefined, titles);
    for (const row of await win.findAll(".queue-row", { within: drawer })) {
      const main = await row.findElement(win.By.css(".queue-row-main"));
      const [text, label] = [(await win.text(row)).trim(), await main.getAccessibleName()];
      assert.ok(text.length > 0 && label.length > 0, `round ${round}: a blank row (${JSON.stringify([text, label])})`);
    }
  }
  await win.screenshot("up-next-after-moves");
  await win.press("Escape");
});

// The page's tooltip for the control under the pointer, or null.
const tooltip = () => win.script(() => document.querySelector(".app-tooltip")?.textContent ?? null);
const hover = (element) => win.driver.actions({ async: true }).move({ origin: element }).move({ origin: element, x: 1, y: 1 }).perform();

test("a tooltip follows its control's state and goes with the control or a press", { skip }, async () => {
  const play = await win.find(".player-bar .player-play-button");
  await hover(play);
  await win.until(async () => (await tooltip()) === "Pause", "the Pause tooltip", undefined, tooltip);
  // The engine's own tooltip never shows: the title is back once the move is handled.
  assert.equal(await play.getAttribute("title"), "Pause");
  await win.invoke("pause_playback");
  await win.until(async () => (await tooltip()) === "Play", "the tooltip to follow the pause", undefined, tooltip);
  await win.click(play);
  await win.until(async () => (await tooltip()) === null, "a press to end the tooltip", undefined, tooltip);
  await win.until(async () => !(await win.invoke("get_playback_state")).paused, "playing again");

  await win.nav("Albums");
  const card = await win.find(".album-card .card-open", { text: DAY_TRIPS.album });
  await hover(card);
  await win.until(async () => (await tooltip()) === DAY_TRIPS.album, "the card's tooltip", undefined, tooltip);
  await win.script((el) => el.click(), card);
  await win.find(".back-button");
  await win.until(async () => (await tooltip()) === null, "the tooltip to go with the card", undefined, tooltip);
  await win.screenshotScreen("tooltip-gone-with-card");
});

test("a track that cannot play loses the now-playing marks, and the loudness log keeps its name apart", { skip }, async () => {
  await win.nav("Tracks");
  const row = await win.find(".track-row", { text: BROKEN.title });
  await win.click(await row.findElement(win.By.css(".track-main")));
  await win.toastShown(`Couldn't play ${BROKEN.title}`);
  await win.until(async () => {
    const marks = await win.script((r) => [r.classList.contains("playing"), Boolean(r.querySelector(".playing-indicator"))], row);
    return !marks[0] && !marks[1];
  }, "the row to lose its now-playing marks", undefined, async () => JSON.stringify([
    await win.script((r) => [r.className, Boolean(r.querySelector(".playing-indicator"))], row),
    await win.invoke("get_playback_state")]));
  await win.screenshot("failed-track");

  await win.nav("Settings");
  await win.click(await win.find('[role="tab"]', { text: "Playback" }));
  await win.click(await win.button(/Analyze library$/));
  const failed = await win.find(".settings-console-line", { text: /Failed to analyze/ });
  const pieces = await win.script((el) => [...el.querySelectorAll("bdi")].map((b) => b.textContent), failed);
  assert.ok(pieces[0]?.endsWith(BROKEN.file), JSON.stringify(pieces));
  const listed = await win.find(".settings-failures li");
  assert.ok((await win.script((el) => el.querySelector("code bdi")?.textContent ?? "", listed)).endsWith(BROKEN.file));
  await win.screenshot("loudness-log-rtl");
  assert.deepEqual(await win.pageErrors(), []);
});

test("in the mini player a toast lies over the artwork and covers none of its controls", { skip }, async () => {
  await win.click(await win.button("Open mini player"));
  await win.find(".mini-player");
  // Its own size lies below the full window's floor.
  await win.until(() => win.script(() => innerWidth === 380 && innerHeight === 420), "the mini player's size",
    undefined, () => win.script(() => `${innerWidth} × ${innerHeight}`));
  await win.click(await win.button(/^(Unpin|Pin) mini player$/));
  await win.find(".app-toast");
  const { covered, cut } = await win.script(layoutFaults);
  assert.deepEqual({ covered, cut }, { covered: [], cut: [] });
  await win.screenshot("mini-player-toast");
  await win.click(await win.button("Return to full player"));
  await win.find(".player-bar");
});
