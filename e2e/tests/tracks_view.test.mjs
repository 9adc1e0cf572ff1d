// The Tracks view in headless Chromium against the real core: pages, sort,
// search, year filters, row controls that survive a reload, and playlists.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { copyFileSync, mkdirSync } from "node:fs";
import { join } from "node:path";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable } from "../support/browser.mjs";
import { until } from "../support/wait.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;
let music;

function ffmpeg(...args) {
  execFileSync("ffmpeg", ["-hide_banner", "-loglevel", "error", "-y", ...args]);
}

// 120 tracks: a few tagged ones, the rest untagged copies named by their title.
function makeLibrary(root) {
  mkdirSync(root, { recursive: true });
  const base = join(root, "..", "base.flac");
  ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:duration=0.5", base);
  const tagged = [
    ["Lovesong", { artist: "Ann", date: "2000" }],
    ["Love Me Do", { artist: "Bob", date: "2010" }],
    ["Gloves", { artist: "Cy", date: "2005" }],
  ];
  for (const [title, tags] of tagged) {
    const meta = Object.entries({ title, ...tags }).flatMap(([k, v]) => ["-metadata", `${k}=${v}`]);
    ffmpeg("-i", base, "-c", "copy", ...meta, join(root, `${title}.flac`));
  }
  for (let i = 1; i <= 117; i++) copyFileSync(base, join(root, `Track ${String(i).padStart(3, "0")}.flac`));
}

before(async () => {
  if (skip) return;
  shell = await startShell();
  music = join(shell.root, "library", "music");
  makeLibrary(music);
  const scan = await shell.invoke("scan_library", { folder: music });
  assert.equal(scan.status, 200, JSON.stringify(scan.body));
  assert.equal(scan.body.library.tracks.length, 120);
  const lovesong = join(music, "Lovesong.flac");
  assert.equal((await shell.invoke("save_track_bpm", { path: lovesong, bpm: 120, mode: "tamber_only" })).status, 200);
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

async function openTracks(page) {
  await page.goto(shell.url);
  await page.getByRole("navigation", { name: "Browse" }).getByRole("button", { name: /Tracks/ }).click();
  await page.locator(".track-row").first().waitFor();
}

const showing = (page) => page.locator(".tracks-pagination > span").first().textContent();
const core = async () => (await shell.invoke("bootstrap_app_state")).body.bootstrap;

test("pages, sort, page size, search as typed and the year range", { skip }, async () => {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await openTracks(page);
  assert.equal(await showing(page), "Showing 1-50 of 120 tracks");
  await page.getByRole("button", { name: "Last »" }).first().click();
  assert.equal(await showing(page), "Showing 101-120 of 120 tracks");
  assert.equal(await page.locator(".tracks-pages span").first().textContent(), "Page 3 of 3");
  await page.getByLabel("Sort", { exact: true }).selectOption("recent");
  assert.equal(await page.locator(".tracks-pages span").first().textContent(), "Page 1 of 3");

  await page.getByLabel("Page size").first().selectOption("25");
  await page.waitForFunction(() => document.querySelectorAll(".track-row").length === 25);
  await until(async () => (await core()).settings.tracks_page_size === 25, "the page size to be saved");
  await openTracks(page);
  assert.equal(await showing(page), "Showing 1-25 of 120 tracks");

  const search = page.getByLabel("Search title, artist, album…");
  await search.fill("love ");
  const titles = () => page.locator(".track-title").allTextContents();
  assert.deepEqual(await titles(), ["Love Me Do"]);
  await search.fill("love");
  assert.deepEqual((await titles()).sort(), ["Gloves", "Love Me Do", "Lovesong"]);
  await search.fill("");

  await page.getByLabel("From", { exact: true }).selectOption("2010");
  await page.getByLabel("To", { exact: true }).selectOption("2000");
  assert.equal(await page.getByLabel("From", { exact: true }).inputValue(), "2000");
  assert.equal(await page.getByLabel("To", { exact: true }).inputValue(), "2000");
  assert.deepEqual(await titles(), ["Lovesong"]);
  await page.getByRole("button", { name: "Clear filters" }).click();
  assert.deepEqual(errors, []);
  await page.close();
});

test("rating, favourite and halving on a row survive a reload", { skip }, async () => {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await openTracks(page);
  await page.getByLabel("Search title, artist, album…").fill("Lovesong");
  await page.getByLabel("Set 4 stars rating for Lovesong").click();
  await page.getByLabel("Clear 4 stars rating for Lovesong").waitFor();
  await page.getByLabel("Mark Lovesong as favourite").click();
  await page.getByLabel("Remove Lovesong from favourites").waitFor();
  await page.getByLabel("BPM 120, Lift. Open BPM correction options for Lovesong").click();
  await page.getByRole("menuitem", { name: "Halve to 60 BPM" }).click();
  await page.getByLabel("BPM 60, Slowdown. Open BPM correction options for Lovesong").waitFor();

  await openTracks(page);
  await page.getByLabel("Search title, artist, album…").fill("Lovesong");
  await page.getByLabel("Clear 4 stars rating for Lovesong").waitFor();
  await page.getByLabel("Remove Lovesong from favourites").waitFor();
  await page.getByLabel("BPM 60, Slowdown. Open BPM correction options for Lovesong").waitFor();
  const lovesong = (await core()).library.tracks.find((t) => t.title === "Lovesong");
  assert.deepEqual([lovesong.rating, lovesong.is_favorite, lovesong.bpm], [4, true, 60]);
  await page.close();
});

test("a playlist saved from a filtered view keeps its rule, and a hand-made one is edited in the core", { skip }, async () => {
  const page = await browser.newPage({ viewport: { width: 1440, height: 900 } });
  await openTracks(page);
  await page.getByLabel("Search title, artist, album…").fill("Track 00");
  await page.getByRole("button", { name: "+ Save view as playlist" }).click();
  const composer = page.getByRole("dialog", { name: "Create playlist" });
  await composer.getByLabel(/Auto-update this playlist/).check();
  await composer.getByRole("button", { name: "Create playlist" }).click();
  await composer.waitFor({ state: "detached" });
  const auto = (await core()).playlists.find((p) => p.name === "Track 00 mix");
  assert.deepEqual(auto.rule, { kind: "filtered_library", search: "Track 00", artist: null, genre: null, vibe: null, year_from: null, year_to: null });
  assert.equal(auto.track_paths.length, 9);

  const paths = ["Track 001", "Track 002", "Track 003"].map((t) => join(music, `${t}.flac`));
  const made = await shell.invoke("create_playlist", { name: "Hand made", trackPaths: paths, rule: null });
  const id = made.body.playlists.find((p) => p.name === "Hand made").id;
  await openTracks(page);
  await page.getByRole("navigation").getByRole("button", { name: /Hand made/ }).click();
  await page.locator(".track-row").first().waitFor();
  const order = async () => (await core()).playlists.find((p) => p.id === id)?.track_paths.map((p) => p.split("/").pop());

  await page.getByRole("button", { name: "Move down" }).first().click();
  await page.locator(".track-row .track-title").first().filter({ hasText: "Track 002" }).waitFor();
  assert.deepEqual(await order(), ["Track 002.flac", "Track 001.flac", "Track 003.flac"]);
  await page.getByRole("button", { name: "Move up" }).nth(2).click();
  await page.locator(".track-row .track-title").nth(1).filter({ hasText: "Track 003" }).waitFor();
  assert.deepEqual(await order(), ["Track 002.flac", "Track 003.flac", "Track 001.flac"]);
  await page.getByRole("button", { name: "Remove" }).first().click();
  await page.waitForFunction(() => document.querySelectorAll(".track-row").length === 2);
  assert.deepEqual(await order(), ["Track 003.flac", "Track 001.flac"]);

  page.once("dialog", (d) => d.accept("Evening"));
  await page.getByRole("button", { name: "Rename" }).click();
  await page.getByRole("heading", { name: "Evening" }).waitFor();
  assert.equal((await core()).playlists.find((p) => p.id === id).name, "Evening");
  page.once("dialog", (d) => {
    assert.equal(d.message(), 'Delete "Evening"?');
    d.accept();
  });
  await page.getByRole("button", { name: "Delete" }).click();
  await page.getByRole("heading", { name: "All tracks" }).waitFor();
  assert.equal((await core()).playlists.some((p) => p.id === id), false);
  await page.close();
});
