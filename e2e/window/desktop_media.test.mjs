// The window in the Linux desktop, seen from outside on a private session bus
// with Debian's own clients (playerctl, gdbus): the media display shows what
// plays and its controls move the window as its own buttons do; a second
// launch brings the running window forward and ends at once.
import { after, test } from "node:test";
import assert from "node:assert/strict";
import { execFile, spawn } from "node:child_process";
import { existsSync, mkdirSync, mkdtempSync, readFileSync, readdirSync, rmSync, writeFileSync } from "node:fs";
import { tmpdir } from "node:os";
import { join } from "node:path";
import { fileURLToPath } from "node:url";
import { promisify } from "node:util";

import { prepareRoot, startDisplay, until, windowBinary, windowSkipReason, windowSuite } from "../support/window.mjs";
import { NIGHT_SONGS, musicFixture, scanFixture } from "../support/library.mjs";
import { privateEnv } from "../support/shell.mjs";

const run = promisify(execFile);
const MPRIS = "org.mpris.MediaPlayer2.tamber";
const onPath = (program) => (process.env.PATH ?? "").split(":").some((dir) => dir && existsSync(join(dir, program)));
const baseSkip = await windowSkipReason();
const skipReason = baseSkip || (["dbus-daemon", "playerctl", "gdbus"].find((p) => !onPath(p)) ?? false);
const skip = skipReason ? (baseSkip || `${skipReason} is not installed`) : false;

// A coverless track long enough to still play while it is looked at.
const COVERLESS = { file: "Loose/quiet room.ogg", title: "Quiet Room", artist: "Nova Lane" };

// A session bus of the test's own, ended with the test process.
async function startBus(dir) {
  mkdirSync(dir, { recursive: true });
  const daemon = spawn("dbus-daemon", ["--session", "--nofork", "--nopidfile", "--print-address=1",
    `--address=unix:path=${join(dir, "bus")}`], { stdio: ["ignore", "pipe", "ignore"] });
  process.once("exit", () => daemon.kill("SIGKILL"));
  const address = await new Promise((resolve, reject) => {
    let text = "";
    daemon.stdout.on("data", (d) => {
      text += d;
      if (text.includes("\n")) resolve(text.trim());
    });
    daemon.once("exit", () => reject(new Error("dbus-daemon ended")));
  });
  // It must not keep the test process alive after a failure.
  daemon.stdout.destroy();
  daemon.unref();
  return { address, stop: () => daemon.kill("SIGTERM") };
}

function busClient(address) {
  const env = { ...process.env, DBUS_SESSION_BUS_ADDRESS: address };
  const client = async (program, ...args) => {
    try {
      return (await run(program, args, { env })).stdout.trim();
    } catch {
      return null;
    }
  };
  return {
    playerctl: (...args) => client("playerctl", "--player=tamber", ...args),
    property: (iface, name, dest = MPRIS) => client("gdbus", "call", "--session", "--dest", dest, "--object-path",
      "/org/mpris/MediaPlayer2", "--method", "org.freedesktop.DBus.Properties.Get", iface, name),
    call: (method, ...args) => client("gdbus", "call", "--session", "--dest", MPRIS, "--object-path",
      "/org/mpris/MediaPlayer2", "--method", method, ...args),
    owned: async (name) => (await client("gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
      "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", name)) === "(true,)",
  };
}

let bus;
let music;
after(() => bus?.stop());
const win = await windowSuite(async () => {
  music = await musicFixture();
  const busDir = mkdtempSync(join(tmpdir(), "tamber-bus-"));
  process.once("exit", () => rmSync(busDir, { recursive: true, force: true }));
  bus = await startBus(busDir);
  await run("ffmpeg", ["-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
    "sine=frequency=440:duration=300:sample_rate=8000", "-metadata", `title=${COVERLESS.title}`,
    "-metadata", `artist=${COVERLESS.artist}`, "-c:a", "libvorbis", join(music.root, COVERLESS.file)]);
  // At the speed a listener hears it: a track still plays while it is looked at.
  return { prepare: scanFixture, env: { DBUS_SESSION_BUS_ADDRESS: bus.address }, mpvConf: "ao=null\nvo=null\n" };
});

const bar = () => win.find(".player-bar");
const barTitle = async () => win.text(await win.find(".player-bar .player-bar-title"));
const playLabel = async () => (await win.find(".player-bar .player-play-button")).getAttribute("aria-label");
const sliderAt = async () => Number(await (await win.find(".player-bar .progress-slider")).getAttribute("value"));
const client = () => busClient(bus.address);
const metadata = () => client().playerctl("metadata", "--format",
  "{{xesam:title}}|{{xesam:artist}}|{{xesam:album}}|{{mpris:length}}|{{mpris:artUrl}}|{{mpris:trackid}}");
const shown = async () => {
  const [title, artist, album, length, artUrl, trackId] = ((await metadata()) ?? "").split("|");
  return { title, artist, album, length: Number(length), artUrl, trackId };
};
const status = () => client().playerctl("status");
// What the window and the desktop show, for a wait that fails.
const scene = async () => JSON.stringify({ status: await status(), metadata: await metadata(),
  bar: await win.script(() => document.querySelector(".player-bar")?.innerText ?? null).catch(() => null) });
const waitFor = (check, what, detail = scene) => until(check, what, undefined, detail);

test("the desktop's media display shows what plays and its controls work the window's own", { skip }, async () => {
  const desktop = busClient(bus.address);
  await waitFor(() => desktop.owned(MPRIS), "the window to own its name on the bus");
  assert.equal(await desktop.property("org.mpris.MediaPlayer2", "Identity"), "(<'Tamber'>,)");
  assert.equal(await desktop.property("org.mpris.MediaPlayer2", "DesktopEntry"), "(<'com.corvinhatch.tamber'>,)");
  assert.equal(await desktop.property("org.mpris.MediaPlayer2", "CanRaise"), "(<true>,)");

  // A track with a cover, started as a user starts it.
  await win.nav("Dashboard");
  await win.click(await win.button(`Play ${NIGHT_SONGS.album}`, { hidden: true }));
  await waitFor(async () => (await shown()).artUrl, "the first track's cover on the desktop");
  const first = await shown();
  assert.equal(first.title, NIGHT_SONGS.tracks[0].title);
  assert.equal(first.artist, NIGHT_SONGS.artist);
  assert.equal(first.album, NIGHT_SONGS.album);
  assert.ok(Math.abs(first.length - 300e6) < 1e6, `length ${first.length}`);
  assert.ok(existsSync(fileURLToPath(first.artUrl)), `${first.artUrl} exists`);
  await waitFor(async () => (await status()) === "Playing", "Playing");

  // The window's own buttons: the desktop follows.
  await win.click(await win.button("Pause", { within: await bar() }));
  await waitFor(async () => (await status()) === "Paused", "Paused after the window's Pause");
  await win.click(await win.button("Play", { within: await bar() }));
  await waitFor(async () => (await status()) === "Playing", "Playing after the window's Play");

  // The desktop's controls: the window moves as after a click.
  await desktop.playerctl("play-pause");
  await waitFor(async () => (await playLabel()) === "Play", "the window to pause");
  await waitFor(async () => (await status()) === "Paused", "Paused");
  await win.screenshot("desktop-play-pause");

  await desktop.playerctl("position", "120");
  // mpv lands on the nearest frame: a hair before two minutes, or on them.
  await waitFor(async () => Math.abs((await sliderAt()) - 120) < 1, "the window's slider at two minutes");
  await win.screenshot("desktop-set-position");

  await desktop.playerctl("next");
  await waitFor(async () => (await barTitle()) === NIGHT_SONGS.tracks[1].title, "the window's next track");
  await waitFor(async () => (await shown()).title === NIGHT_SONGS.tracks[1].title, "the desktop's next track");
  assert.notEqual((await shown()).trackId, first.trackId);
  await waitFor(async () => (await status()) === "Playing", "the next track to play");
  await win.screenshot("desktop-next");

  // Paused at the start of a track, Previous goes to the one before (past its
  // first seconds it restarts the track, as the window's button does).
  await desktop.playerctl("pause");
  await waitFor(async () => (await playLabel()) === "Play", "the window to pause");
  await desktop.playerctl("position", "0");
  await waitFor(async () => (await sliderAt()) < 0.5, "the window's slider at the start");
  await desktop.playerctl("previous");
  await waitFor(async () => (await barTitle()) === NIGHT_SONGS.tracks[0].title, "the window's previous track");
  await waitFor(async () => (await status()) === "Playing", "the previous track to play");
  await win.screenshot("desktop-previous");

  await desktop.playerctl("play-pause");
  await waitFor(async () => (await playLabel()) === "Play", "the window to pause again");
  await waitFor(async () => (await status()) === "Paused", "Paused again");
  await desktop.playerctl("play");
  await waitFor(async () => (await playLabel()) === "Pause", "the window to play again");
  await win.screenshot("desktop-play");

  // A coverless track right after it: its own title, and no earlier cover.
  await win.nav("Tracks");
  await win.click(await win.button(`Play ${COVERLESS.title}`));
  await waitFor(async () => (await shown()).title === COVERLESS.title, "the coverless track on the desktop");
  assert.equal((await shown()).artUrl, "");
  assert.equal((await shown()).album, "");
  await win.screenshot("desktop-coverless");
  assert.deepEqual(await win.pageErrors(), []);

  // Closed, the window takes its name off the bus.
  await win.stop();
  await waitFor(async () => !(await desktop.owned(MPRIS)), "the name to leave the bus");
});

// --- one instance: the program as users start it (not an automation run) -------

function processes() {
  const out = [];
  for (const pid of readdirSync("/proc").filter((p) => /^\d+$/.test(p))) {
    try {
      out.push({ pid: Number(pid), cmd: readFileSync(`/proc/${pid}/cmdline`, "utf8").split("\0") });
    } catch {
      // gone
    }
  }
  return out;
}

test("a second launch brings the running window forward and ends at once", { skip }, async (t) => {
  const tree = prepareRoot(null, { mpvConf: "ao=null\nvo=null\n" });
  const screen = await startDisplay();
  const ownBus = await startBus(join(tree, "bus"));
  const desktop = busClient(ownBus.address);
  const env = { ...privateEnv(tree), DISPLAY: screen.display, DBUS_SESSION_BUS_ADDRESS: ownBus.address,
    GSETTINGS_BACKEND: "memory", NO_AT_BRIDGE: "1", LANG: "C.UTF-8", ASAN_OPTIONS: process.env.ASAN_OPTIONS ?? "",
    UBSAN_OPTIONS: process.env.UBSAN_OPTIONS ?? "" };
  // Its exit code is looked at: the GTK and WebKit libraries' process-wide
  // caches, never freed, must not count as leaks of this program's.
  env.ASAN_OPTIONS = [env.ASAN_OPTIONS, "detect_leaks=0"].filter(Boolean).join(":");
  const xdotool = async (...args) => {
    try {
      return (await run("xdotool", args, { env })).stdout.trim().split("\n").filter(Boolean);
    } catch {
      return [];
    }
  };
  const firstRun = spawn(windowBinary(), [], { env, stdio: "ignore", detached: true });
  const firstEnded = new Promise((resolve) => firstRun.once("exit", (code) => resolve(code)));
  t.after(async () => {
    try {
      process.kill(-firstRun.pid, "SIGKILL");
    } catch {
      // ended
    }
    await screen.stop();
    ownBus.stop();
    rmSync(tree, { recursive: true, force: true });
  });
  await waitFor(() => desktop.owned("com.corvinhatch.tamber"), "the first run to own the application id");
  await waitFor(() => desktop.owned(MPRIS), "the first run's media display");
  const [shownWindow] = await waitFor(async () => {
    const ids = await xdotool("search", "--onlyvisible", "--name", "^Tamber$");
    return ids.length ? ids : null;
  }, "the first window to map");
  // The page's start-up read of the outputs starts the first run's mpv.
  const players = () => processes().filter((p) => /mpv$/.test(p.cmd[0]) && p.cmd.some((a) => a.includes(tree)))
    .map((p) => p.pid);
  const firstPlayers = await waitFor(async () => (players().length ? players() : null), "the first run's mpv");

  // Put away, as a window the user moved out of sight.
  await run("xdotool", ["windowunmap", "--sync", shownWindow], { env });
  // A download of the first run's, under way: a start-up that set up would
  // take it for one a killed run left behind and remove it.
  const offline = join(tree, "share", "com.corvinhatch.tamber", "offline-cache");
  mkdirSync(offline, { recursive: true });
  const downloading = join(offline, "7.flac.part");
  writeFileSync(downloading, "");
  const second = spawn(windowBinary(), [], { env, stdio: "ignore" });
  const secondCode = await new Promise((resolve) => second.once("exit", (code) => resolve(code)));
  assert.equal(secondCode, 0);
  assert.equal(existsSync(downloading), true, "the second run set up");
  // The first window came back; there is no other, and no mpv was started.
  await waitFor(async () => (await xdotool("search", "--onlyvisible", "--name", "^Tamber$")).length > 0,
    "the first window to come forward");
  assert.deepEqual(await xdotool("search", "--onlyvisible", "--name", "^Tamber$"), [shownWindow]);
  assert.deepEqual(players(), firstPlayers);

  // The desktop's Quit closes it as its close button does.
  await desktop.call("org.mpris.MediaPlayer2.Quit");
  assert.equal(await firstEnded, 0);
  await waitFor(async () => !(await desktop.owned(MPRIS)), "the name to leave the bus");
});
