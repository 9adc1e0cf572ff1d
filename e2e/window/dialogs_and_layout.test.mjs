// The dialogs, the theme switch and the mini player in the real window: a
// playlist created, renamed and deleted through its dialogs, a dialog closed
// with Escape, light and dark, and the mini player and back.
import { test } from "node:test";
import assert from "node:assert/strict";

import { windowSuite } from "../support/window.mjs";
import { scanFixture } from "../support/library.mjs";

const win = await windowSuite({ prepare: scanFixture });
const { skip } = win;

const playlists = async () => (await win.invoke("bootstrap_app_state")).bootstrap.playlists.map((p) => p.name);

// Closes the toasts shown, as a user does who wants at what lies beneath.
async function dismissToasts() {
  for (const close of await win.findAll(".app-toast-close")) await win.click(close).catch(() => {});
  await win.gone(".app-toast");
}

test("a playlist is created, renamed and deleted through its dialogs", { skip }, async () => {
  await win.click(await win.find(".sidebar .nav-create"));
  const dialog = await win.find(".playlist-dialog[role=dialog]");
  await win.find("h2.modal-title", { text: "New playlist", within: dialog });
  // The name field has the focus as the dialog opens, with a name offered.
  await win.press(["Control", "a"]);
  await win.type("Late shift");
  await win.click(await win.button("Create playlist", { within: dialog }));
  await win.toastShown("Saved playlist · Late shift");
  await win.gone(".playlist-dialog");
  await win.until(async () => (await playlists()).includes("Late shift"), "the core to keep the playlist");

  await win.nav("Late shift");
  await win.find("h1.view-title", { text: "Late shift" });
  await dismissToasts();
  await win.click(await win.button("Rename"));
  const prompt = await win.until(() => win.driver.switchTo().alert().catch(() => null), "the rename prompt");
  assert.equal(await prompt.getText(), "Playlist name");
  await prompt.sendKeys("Early shift");
  await prompt.accept();
  await win.toastShown("Renamed playlist · Early shift");
  await win.find("h1.view-title", { text: "Early shift" });
  assert.deepEqual(await playlists(), ["Early shift"]);

  await dismissToasts();
  await win.click(await win.button("Delete"));
  const confirm = await win.until(() => win.driver.switchTo().alert().catch(() => null), "the delete confirmation");
  assert.equal(await confirm.getText(), 'Delete "Early shift"?');
  await confirm.accept();
  await win.toastShown("Deleted playlist · Early shift");
  await win.until(async () => (await playlists()).length === 0, "the core to drop the playlist");
  await win.find(".sidebar .nav-empty", { text: "No saved playlists yet" });
});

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
