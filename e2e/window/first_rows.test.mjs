// The real window from its start to the first rows of a library scanned before.
import { test } from "node:test";
import assert from "node:assert/strict";
import { execFile } from "node:child_process";
import { promisify } from "node:util";

import { windowBinary, windowSuite } from "../support/window.mjs";
import { FIXTURE_TRACK_COUNT, scanFixture } from "../support/library.mjs";

const win = await windowSuite({ prepare: scanFixture });
const { skip } = win;

test("the window opens on the Dashboard and the Tracks view lists the library", { skip }, async () => {
  assert.match(await win.xwindow("^Tamber$"), /^\d+$/);
  assert.equal(await win.driver.getTitle(), "Local Music Player");
  await win.find(".sidebar .brand-title", { text: "Tamber" });
  await win.find(".view-title");
  await win.nav("Tracks");
  await win.until(async () => (await win.findAll(".track-row")).length === FIXTURE_TRACK_COUNT, "every track to show as a row");
  const titles = await Promise.all((await win.findAll(".track-row .track-title")).map(win.text));
  assert.ok(titles.includes("Coastline"), titles.join(", "));
  await win.screenshot("first-rows");
  assert.deepEqual(await win.pageErrors(), []);
});

test("without --automation the program refuses the options of a test run", { skip }, async () => {
  const run = promisify(execFile);
  const refused = await run(windowBinary(), ["--secret-store", "memory", "--service", "musicbrainz=http://127.0.0.1:9"])
    .then(() => null, (error) => error);
  assert.equal(refused?.code, 2);
  assert.match(refused.stderr, /test options need --automation/);
});
