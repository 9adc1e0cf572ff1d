// The Dashboard, the albums grid, the album page and the artist page in
// headless Chromium against the real core and the shared music folder: the
// first import from the welcome screen, album play actions, the genre editor
// (kept in the library, then written into the files) and artist pages.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable, toastShown } from "../support/browser.mjs";
import { musicFixture, DAY_TRIPS, FIXTURE_TRACK_COUNT, NIGHT_SONGS } from "../support/library.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;
let music;

before(async () => {
  if (skip) return;
  music = await musicFixture();
  shell = await startShell();
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

async function until(check, what, timeoutMs = 180_000) {
  const end = Date.now() + timeoutMs;
  let last;
  while (Date.now() < end) {
    last = await check();
    if (last) return last;
    await new Promise((r) => setTimeout(r, 150));
  }
  assert.fail(`timed out waiting for ${what}`);
}

async function open(width = 1440) {
  const page = await browser.newPage({ viewport: { width, height: 960 } });
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  await page.goto(shell.url);
  return { page, errors };
}

const browse = (page, name) =>
  page.getByRole("navigation", { name: "Browse" }).getByRole("button", { name: new RegExp(`^${name}`) }).click();
const core = async () => (await shell.invoke("bootstrap_app_state")).body.bootstrap;
const state = async () => (await shell.invoke("get_playback_state")).body;
const upcoming = async (page) => Number(/Up Next · (\d+) upcoming/.exec(await page.locator(".player-bar-queue").getAttribute("title"))[1]);

test("an empty library shows only the welcome screen, and + Add folder imports the chosen folder", { skip }, async () => {
  const { page, errors } = await open();
  await page.getByRole("heading", { name: "Welcome to Tamber" }).waitFor();
  assert.equal(await page.locator(".dashboard .section").count(), 0);
  assert.equal(await page.locator(".dashboard-backdrop").count(), 0);

  await shell.test("dialog-answers", { answers: [music.root] });
  await page.getByRole("button", { name: "+ Add folder" }).click();
  await toastShown(page, `Imported ${FIXTURE_TRACK_COUNT} tracks`);
  await page.getByRole("heading", { name: "Welcome to Tamber" }).waitFor({ state: "detached" });
  const asked = await shell.test("dialog-requests");
  assert.equal(asked.length, 1);
  assert.equal(asked[0].directory, true);
  assert.equal((await core()).library.tracks.length, FIXTURE_TRACK_COUNT);
  assert.deepEqual(errors, []);
  await page.close();
});

test("album cards play, play next and queue; the Dashboard backdrop turns to the playing cover", { skip }, async () => {
  // One favourite makes the Favourites mix, whose card the Dashboard shows.
  const favourite = (await core()).library.tracks[0].path;
  assert.equal((await shell.invoke("set_track_favorite", { path: favourite, favorite: true })).status, 200);
  const { page, errors } = await open();
  const backdrop = page.locator(".dashboard-backdrop");
  await backdrop.waitFor();
  assert.equal(await backdrop.getAttribute("data-cover"), "builtin");
  // A mix card's ▶ sits at the card's right edge, not after its text.
  await page.locator(".playlist-card .card-play").first().waitFor();
  const gaps = await page.locator(".playlist-card").evaluateAll((cards) => cards.map((card) =>
    card.getBoundingClientRect().right - card.querySelector(".card-play").getBoundingClientRect().right));
  for (const gap of gaps) assert.ok(Math.abs(gap - 16) < 1, `a mix card's ▶ is ${gap} px from the card's right edge`);
  assert.equal((await shell.invoke("set_track_favorite", { path: favourite, favorite: false })).status, 200);

  await page.getByRole("button", { name: `Play ${NIGHT_SONGS.album}`, exact: true }).first().click();
  const album = NIGHT_SONGS.tracks.map((t) => join(music.root, NIGHT_SONGS.folder, t.file));
  await until(async () => album.includes((await state()).path), "mpv to start the album");
  await page.getByTitle("Pause", { exact: true }).click();
  await until(async () => (await state()).paused, "the pause to reach mpv");
  await until(async () => (await backdrop.getAttribute("data-cover")) === "track", "the backdrop to show the cover");
  assert.match(await backdrop.evaluate((e) => e.style.backgroundImage), /^url\("data:image\//);

  await browse(page, "Albums");
  const before = await upcoming(page);
  const dayTrips = DAY_TRIPS.tracks.map((t) => t.title);
  const queue = async () => {
    await page.locator(".queue-drawer .queue-row").first().waitFor();
    const titles = await page.locator(".queue-drawer .queue-row .queue-row-title").allTextContents();
    const now = await page.locator(".player-bar .player-bar-title").textContent();
    return titles.slice(titles.indexOf(now) + 1);
  };
  await page.getByRole("button", { name: `Play ${DAY_TRIPS.album} next` }).click();
  await until(async () => (await upcoming(page)) === before + dayTrips.length, "Play next to add the album");
  await page.locator(".player-bar-queue").click();
  assert.deepEqual((await queue()).slice(0, 3), dayTrips);
  await page.keyboard.press("Escape");
  // Queued again, the album moves to the end rather than playing twice.
  await page.getByRole("button", { name: `Add ${DAY_TRIPS.album} to queue` }).click();
  await toastShown(page, `Added album to queue · ${DAY_TRIPS.album}`);
  assert.equal(await upcoming(page), before + dayTrips.length);
  await page.locator(".player-bar-queue").click();
  assert.deepEqual((await queue()).slice(-3), dayTrips);
  await page.keyboard.press("Escape");
  assert.deepEqual(errors, []);
  await page.close();
});

async function editGenres(page, album, from, save, status) {
  await page.getByRole("button", { name: `Edit genres · ${from}` }).first().click();
  const dialog = page.getByRole("dialog", { name: "Album genres" });
  await dialog.getByRole("button", { name: `Remove ${from}` }).click();
  const input = dialog.getByPlaceholder("Search or add genres…");
  await input.fill("Hip-Hop; r and b");
  await input.press("Enter");
  await dialog.getByText("Tamber will save this as: Hip Hop; R&B").waitFor();
  await dialog.getByRole("button", { name: save }).click();
  await toastShown(page, `${status} · ${album}`);
}

async function openAlbum(page, album) {
  await browse(page, "Albums");
  await page.locator(".album-card .card-open", { hasText: album }).click();
  await page.getByRole("heading", { name: album, level: 1 }).waitFor();
}

const genresOf = async (album) => [...new Set((await core()).library.tracks.filter((t) => t.album === album).map((t) => t.primary_genre || t.genre))];

test("the album page shows both discs and its cover, and its genre editor saves Hip Hop; R&B", { skip }, async () => {
  const { page, errors } = await open();
  await openAlbum(page, NIGHT_SONGS.album);
  assert.deepEqual(await page.locator(".album-disc-title").allTextContents(), ["Disc 1", "Disc 2"]);
  await page.waitForSelector(".album-hero .cover-hero img[src^='data:image/']");
  // The backdrop is the cover drawn once into a small canvas, fading out downwards.
  const [top, bottom] = await until(
    () =>
      page.evaluate(() => {
        const canvas = document.querySelector(".album-detail .detail-backdrop-canvas");
        if (!canvas?.width) return null;
        const alpha = (y) => canvas.getContext("2d").getImageData(canvas.width >> 1, y, 1, 1).data[3];
        return alpha(canvas.height >> 3) > 0 ? [alpha(canvas.height >> 3), alpha(canvas.height - 1)] : null;
      }),
    "the backdrop to be drawn",
  );
  assert.ok(top > 40 && bottom < 5, `backdrop alpha ${top} at the top, ${bottom} at the bottom`);
  assert.deepEqual(await page.locator(".album-track-title").allTextContents(), NIGHT_SONGS.tracks.map((t) => t.title));

  await editGenres(page, NIGHT_SONGS.album, NIGHT_SONGS.genre, "Save in Tamber", "Saved Tamber genres");
  await page.getByRole("button", { name: "Edit genres · Hip Hop; R&B" }).first().waitFor();
  await until(async () => (await genresOf(NIGHT_SONGS.album)).join() === "Hip Hop; R&B", "the core to keep the genre");
  await page.reload();
  await openAlbum(page, NIGHT_SONGS.album);
  assert.deepEqual(await page.locator(".album-hero .genre.pill").allTextContents(), ["Hip Hop", "R&B"]);

  // In write_to_files mode the tags land in the files: a rescan reads them back.
  const settings = (await core()).settings;
  assert.equal((await shell.invoke("save_settings", { settings: { ...settings, metadata_edit_mode: "write_to_files" } })).status, 200);
  await page.reload();
  await openAlbum(page, DAY_TRIPS.album);
  await editGenres(page, DAY_TRIPS.album, DAY_TRIPS.genre, "Write genres", "Applied genres");
  await page.getByRole("button", { name: "Edit genres · Hip Hop; R&B" }).first().waitFor();
  const file = join(music.root, DAY_TRIPS.folder, DAY_TRIPS.tracks[0].file);
  await until(() => {
    const probe = execFileSync("ffprobe", ["-v", "error", "-show_entries", "format_tags=genre", "-of", "default=nw=1:nk=1", file]);
    return String(probe).trim() === "Hip Hop; R&B";
  }, "the genre to reach the file");
  const rescan = await shell.invoke("scan_library", { folder: music.root });
  assert.equal(rescan.status, 200, JSON.stringify(rescan.body));
  assert.deepEqual(await genresOf(DAY_TRIPS.album), ["Hip Hop; R&B"]);
  assert.deepEqual(errors, []);
  await page.close();
});

test("an artist page opened from a track row lists only that artist's tracks", { skip }, async () => {
  const { page, errors } = await open();
  await browse(page, "Tracks");
  const row = page.locator(".track-row", { hasText: "Coastline" });
  await row.getByRole("button", { name: DAY_TRIPS.artist, exact: true }).click();
  await page.getByRole("heading", { name: DAY_TRIPS.artist, level: 1 }).waitFor();
  const titles = await page.locator(".artist-top-track .track-title").allTextContents();
  assert.deepEqual([...titles].sort(), DAY_TRIPS.tracks.map((t) => t.title).sort());
  assert.deepEqual(await page.locator(".artist-detail .album-card .card-title").allTextContents(), [DAY_TRIPS.album]);

  await browse(page, "Tracks");
  await page.locator(".track-row", { hasText: "Untitled Demo" }).getByRole("button", { name: NIGHT_SONGS.artist, exact: true }).click();
  await page.getByRole("heading", { name: NIGHT_SONGS.artist, level: 1 }).waitFor();
  const nova = await page.locator(".artist-top-track .track-title").allTextContents();
  assert.deepEqual([...nova].sort(), [...NIGHT_SONGS.tracks.map((t) => t.title), "Untitled Demo"].sort());
  assert.deepEqual(errors, []);
  await page.close();
});
