// The real window from its start to the first rows of a library scanned before.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startWindow, windowSkipReason } from "../support/window.mjs";
import { FIXTURE_TRACK_COUNT, scanFixture } from "../support/library.mjs";

const skip = await windowSkipReason();
let win;

before(async () => {
  if (skip) return;
  win = await startWindow({ prepare: (shell) => scanFixture(shell) });
});

after(() => win?.stop());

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
});
