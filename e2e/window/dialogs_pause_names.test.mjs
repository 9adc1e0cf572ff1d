// In the real window: the page's prompts and confirmations are the program's
// own GTK dialogs, answered from the keyboard; a paused track's indicator holds
// still and nothing else animates; a right-to-left folder name keeps its own
// direction in the maintenance log; an emoji in a title is drawn in colour.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { mkdirSync, mkdtempSync, rmSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { promisify } from "node:util";

import { startWindow, windowSkipReason } from "../support/window.mjs";

const skip = await windowSkipReason();
const run = promisify(execFile);
// A folder named right to left, ending in a digit that a line's own
// left-to-right text would pull into its run, and a title with an emoji.
const FOLDER = "מוזיקה 2";
const TITLE = "Neon 🚗 Drive";
let music;
let win;

before(async () => {
  if (skip) return;
  music = join(mkdtempSync(join(tmpdir(), "tamber-names-")), FOLDER);
  mkdirSync(music, { recursive: true });
  await run("ffmpeg", ["-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
    "sine=frequency=330:duration=300:sample_rate=8000", "-metadata", `title=${TITLE}`, "-metadata", "artist=Nova Lane",
    join(music, "01 Neon Drive.flac")]);
  win = await startWindow({
    prepare: async (shell) => {
      const res = await shell.invoke("scan_library", { folder: music });
      assert.equal(res.status, 200, JSON.stringify(res.body));
    },
  });
  await win.recordToasts();
});

after(async () => {
  await win?.stop();
  if (music) rmSync(join(music, ".."), { recursive: true, force: true });
});

const playlists = async () => (await win.invoke("bootstrap_app_state")).bootstrap.playlists.map((p) => p.name);

// The X windows titled Tamber: the main window, and a dialog while one is open.
const tamberWindows = async () =>
  (await win.xdotool("search", "--onlyvisible", "--name", "^Tamber$").catch(() => "")).split("\n").filter(Boolean);

// Presses the page button that asks, then answers the GTK dialog it opens as a
// user does: the keys typed into it, then Enter or Escape. The page waits in
// its prompt() or confirm() meanwhile, so the click settles only after.
async function answerDialog(buttonName, { type = null, key }) {
  // A toast of the last step may lie over the header's buttons.
  for (const close of await win.findAll(".app-toast-close")) await win.click(close).catch(() => {});
  await win.gone(".app-toast");
  const main = await tamberWindows();
  const clicked = win.click(await win.button(buttonName));
  const dialog = await win.until(async () => (await tamberWindows()).find((id) => !main.includes(id)), `the ${buttonName} dialog`);
  assert.equal(await win.xdotool("getwindowname", dialog), "Tamber");
  // Real key presses (XTest) into the dialog once it has the keyboard.
  await win.xdotool("windowfocus", "--sync", dialog);
  await win.until(async () => (await win.xdotool("getwindowfocus")) === dialog, `the ${buttonName} dialog to take the keyboard`);
  if (type !== null) {
    await win.xdotool("key", "--clearmodifiers", "ctrl+a");
    await win.xdotool("type", "--delay", "20", type);
  }
  await win.xdotool("key", "--clearmodifiers", key);
  await win.until(async () => !(await tamberWindows()).includes(dialog), `the ${buttonName} dialog to close`);
  await clicked;
}

test("renaming and deleting a playlist ask in the program's own dialogs: Enter accepts, Escape cancels", { skip }, async () => {
  await win.click(await win.find(".sidebar .nav-create"));
  const composer = await win.find(".playlist-dialog[role=dialog]");
  // The name field has the focus, holding a suggested name.
  await win.press(["Control", "a"]);
  await win.type("Late shift");
  await win.click(await win.button("Create playlist", { within: composer }));
  await win.gone(".playlist-dialog");
  await win.until(async () => (await playlists()).includes("Late shift"), "the core to keep the playlist", undefined,
    async () => JSON.stringify({ playlists: await playlists(), shot: await win.screenshot("playlist-created") }));
  await win.nav("Late shift");
  await win.find("h1.view-title", { text: "Late shift" });

  await answerDialog("Rename", { type: "Early shift", key: "Escape" });
  assert.deepEqual(await playlists(), ["Late shift"]);
  await answerDialog("Rename", { type: "Early shift", key: "Return" });
  await win.toastShown("Renamed playlist · Early shift");
  await win.find("h1.view-title", { text: "Early shift" });

  await answerDialog("Delete", { key: "Escape" });
  assert.deepEqual(await playlists(), ["Early shift"]);
  await answerDialog("Delete", { key: "Return" });
  await win.toastShown("Deleted playlist · Early shift");
  await win.until(async () => (await playlists()).length === 0, "the core to drop the playlist");
});

test("a paused track's indicator holds still and nothing animates", { skip }, async () => {
  await win.nav("Tracks");
  // The last test's toast moves the pane up as it goes: a press sent while it
  // goes can land beside the row it aimed at.
  await win.until(() => win.script(() => document.querySelector(".app-toast") === null), "the last toast to go");
  await win.click(await win.button(`Play ${TITLE}`));
  const running = () => win.script(() => document.getAnimations().filter((a) => a.playState === "running")
    .map((a) => `${a.animationName ?? a.transitionProperty}:${a.effect?.target?.className ?? ""}`));
  const shown = () => win.script(() => JSON.stringify({
    playing: document.querySelector(".player-bar .player-bar-title")?.textContent ?? null,
    toasts: [...document.querySelectorAll(".app-toast")].map((t) => t.textContent),
  }));
  await win.until(async () => (await running()).some((a) => a.startsWith("playing-bars:")), "the bars to move while it plays",
    undefined, async () => `${await running()} ${await shown()}`);
  await win.click(await win.button("Pause"));
  await win.find(".track-row.playing .playing-indicator.is-paused");
  // Hover transitions of the button just pressed end on their own.
  await win.until(async () => (await running()).length === 0, "every animation to end while paused", undefined, running);
  await win.screenshot("tracks-paused");
});

test("a right-to-left folder keeps its own direction in the maintenance log", { skip }, async () => {
  await win.nav("Settings");
  await win.click(await win.button(/Run maintenance$/));
  const line = await win.find(".settings-console-line", { text: /^\[.*\] Scanned 1 track in \d+ ms: / });
  const names = await win.script((el) => [...el.querySelectorAll("bdi")].map((b) => b.textContent), line);
  assert.deepEqual(names, [music]);
  // Drawn after the words: a bidi run would pull the words' digits and colon into the name.
  const order = await win.script((el) => {
    const bdi = el.querySelector("bdi");
    const words = document.createRange();
    words.setStartBefore(el.firstChild);
    words.setEndBefore(bdi);
    return { words: words.getBoundingClientRect().right, name: bdi.getBoundingClientRect().left };
  }, line);
  assert.ok(order.name >= order.words - 1, JSON.stringify(order));
  await win.screenshot("maintenance-log-rtl");
});

test("an emoji in a title is drawn from a colour font, not as an empty box", { skip }, async () => {
  await win.nav("Tracks");
  const title = await win.find(".track-row .track-title", { text: TITLE });
  // The title's own font stack draws the emoji alone on a canvas: a colour
  // glyph leaves pixels whose channels differ, a box or a mono glyph none.
  const coloured = await win.script((el) => {
    const style = getComputedStyle(el);
    const canvas = document.createElement("canvas");
    canvas.width = 64;
    canvas.height = 64;
    const ctx = canvas.getContext("2d");
    ctx.font = `32px ${style.fontFamily}`;
    ctx.fillStyle = "#000";
    ctx.textBaseline = "top";
    ctx.fillText("🚗", 4, 4);
    const { data } = ctx.getImageData(0, 0, 64, 64);
    let count = 0;
    for (let i = 0; i < data.length; i += 4) {
      const [r, g, b, a] = [data[i], data[i + 1], data[i + 2], data[i + 3]];
      if (a > 0 && Math.max(r, g, b) - Math.min(r, g, b) > 40) count++;
    }
    return count;
  }, title);
  assert.ok(coloured > 20, `${coloured} coloured pixels`);
});
