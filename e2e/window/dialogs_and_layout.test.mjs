// The theme switch and the mini player in the real window: a dialog closed
// with Escape, light and dark, and the mini player and back. (Creating,
// renaming and deleting a playlist through its dialogs, the program's own, is
// walked in dialogs_pause_names.test.mjs.)
import { test } from "node:test";
import assert from "node:assert/strict";

import { windowSuite } from "../support/window.mjs";
import { scanFixture } from "../support/library.mjs";

const win = await windowSuite({ prepare: scanFixture });
const { skip } = win;

const playlists = async () => (await win.invoke("bootstrap_app_state")).bootstrap.playlists.map((p) => p.name);

test("Escape closes the New playlist dialog without creating anything", { skip }, async () => {
  const earlier = await playlists();
  await win.click(await win.find(".sidebar .nav-create"));
  await win.find(".playlist-dialog[role=dialog]");
  await win.type("Never saved");
  await win.screenshot("new-playlist-dialog");
  await win.press("Escape");
  await win.gone(".playlist-dialog");
  assert.deepEqual(await playlists(), earlier);
});

test("the theme switch turns the whole window light and dark", { skip }, async () => {
  const theme = () => win.script(() => document.documentElement.dataset.theme);
  const background = () => win.script(() => getComputedStyle(document.documentElement).getPropertyValue("--bg").trim());
  await win.nav("Settings");
  await win.click(await win.find(".settings-tab", { text: "Appearance" }));
  const group = await win.find(".settings-segmented[aria-label=Theme]");
  await win.click(await win.button("Dark", { within: group }));
  await win.until(async () => (await theme()) === "dark", "the dark theme");
  const dark = await background();
  await win.screenshot("theme-dark");
  await win.click(await win.button("Light", { within: group }));
  await win.until(async () => (await theme()) === "light", "the light theme");
  assert.notEqual(await background(), dark);
  await win.screenshot("theme-light");
  await win.until(async () => (await win.invoke("bootstrap_app_state")).bootstrap.settings.theme === "light",
    "the choice to be saved");
});

test("the mini player shrinks the window and its return button brings the full layout back", { skip }, async () => {
  const size = async () => {
    const { width, height } = await win.driver.manage().window().getRect();
    return `${width}x${height}`;
  };
  const full = await size();
  await win.click(await win.button("Open mini player"));
  await win.find(".mini-player");
  await win.until(async () => (await size()) !== full, "the window to take the mini player's size");
  await win.screenshot("mini-player");
  await win.click(await win.button("Return to full player"));
  await win.find(".player-bar");
  await win.until(async () => (await size()) === full, "the window to take its full size again", undefined, size);
  assert.deepEqual(await win.pageErrors(), []);
});
