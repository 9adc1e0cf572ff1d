// Playback and the equaliser in the real window, by pointer and keyboard as a
// user works them: an album card on the Dashboard starts the album, the player bar pauses, resumes,
// seeks and skips; the equaliser's bands move by arrow keys.
import { test } from "node:test";
import assert from "node:assert/strict";
import { join } from "node:path";

import { windowSuite } from "../support/window.mjs";
import { NIGHT_SONGS, musicFixture, scanFixture } from "../support/library.mjs";

let music;
const win = await windowSuite(async () => {
  music = await musicFixture();
  return { prepare: scanFixture };
});
const { skip } = win;

const state = () => win.invoke("get_playback_state");
const barTitle = async () => win.text(await win.find(".player-bar .player-bar-title"));

test("an album plays from its Dashboard card; the player bar pauses, resumes, seeks and skips to the next track", { skip }, async () => {
  const [path, next] = NIGHT_SONGS.tracks.map((t) => join(music.root, NIGHT_SONGS.folder, t.file));
  await win.nav("Dashboard");
  // The card's ▶ shows under the pointer.
  await win.click(await win.button(`Play ${NIGHT_SONGS.album}`, { hidden: true }));
  await win.until(async () => {
    const now = await state();
    return now.path === path && !now.paused;
  }, "mpv to play the album's first track");
  await win.until(async () => (await barTitle()) === NIGHT_SONGS.tracks[0].title, "the bar to show it", undefined, barTitle);

  await win.click(await win.button("Pause", { within: await win.find(".player-bar") }));
  await win.until(async () => (await state()).paused, "the pause to reach mpv");
  await win.button("Play", { within: await win.find(".player-bar") });
  await win.click(await win.button("Play", { within: await win.find(".player-bar") }));
  await win.until(async () => !(await state()).paused, "playing again");

  // A click three quarters along the seek bar goes there.
  const seek = await win.find(".player-bar .progress-slider");
  const { width } = await seek.getRect();
  const duration = (await state()).duration_seconds;
  await win.click(seek, { offset: { x: Math.round(width / 4), y: 0 } });
  await win.until(async () => (await state()).position_seconds >= duration * 0.6, "the seek to reach mpv",
    undefined, async () => JSON.stringify(await state()));
  // The seek bar answers the keyboard too: Home goes back to the start.
  await win.focus(seek);
  await win.press("Home");
  await win.until(async () => (await state()).position_seconds < duration * 0.5, "Home to seek back");

  await win.click(await win.button("Next", { within: await win.find(".player-bar") }));
  await win.until(async () => (await state()).path === next, "Next to play the second track");
  await win.until(async () => (await barTitle()) === NIGHT_SONGS.tracks[1].title, "the bar to show it", undefined, barTitle);
  await win.screenshot("playback-playing");
});

test("the equaliser's bands move by arrow keys in manual mode and the curve is saved", { skip }, async () => {
  await win.nav("Settings");
  await win.click(await win.find(".settings-tab", { text: "Playback" }));
  await win.click(await win.button("Manual", { within: await win.find(".settings-segmented[aria-label=Preset]") }));
  const band = await win.find('[role="slider"][aria-label="125 hertz"]');
  await win.until(async () => (await band.getAttribute("aria-disabled")) !== "true", "the bands to unlock");
  const saved = async () => (await win.invoke("bootstrap_app_state")).bootstrap.settings;
  await win.until(async () => (await saved()).equalizer_preset === "manual", "manual mode to be saved");
  const start = Number(await band.getAttribute("aria-valuenow"));
  await win.focus(band);
  await win.press("ArrowUp", "ArrowUp", "ArrowUp");
  await win.until(async () => Math.abs((await saved()).equalizer_bands[2] - (start + 0.3)) < 1e-6,
    "three steps up to be saved", undefined, async () => JSON.stringify((await saved()).equalizer_bands));
  await win.press("End");
  await win.until(async () => (await saved()).equalizer_bands[2] === 6, "End to set the top");
  const [, , third] = await win.findAll(".eq-band .eq-value");
  assert.match(await win.text(third), /6/);
  await win.screenshot("equaliser-keyboard");
  assert.deepEqual(await win.pageErrors(), []);
});
