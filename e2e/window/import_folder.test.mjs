// A first import in the real window: the welcome screen's + Add folder opens
// the GTK folder chooser, answered as a user does, and the library fills.
import { test } from "node:test";
import assert from "node:assert/strict";

import { windowSuite } from "../support/window.mjs";
import { FIXTURE_TRACK_COUNT, musicFixture } from "../support/library.mjs";

let music;
const win = await windowSuite(async () => {
  music = await musicFixture();
  return {};
});
const { skip } = win;

test("+ Add folder imports the folder chosen in the GTK chooser", { skip }, async () => {
  await win.find("h1.view-title", { text: "Welcome to Tamber" });
  await win.click(await win.button("+ Add folder"));
  await win.chooseFolder(music.root, { shot: "folder-chooser" });
  await win.toastShown(`Imported ${FIXTURE_TRACK_COUNT} tracks`);
  await win.gone("h1.view-title", { text: "Welcome to Tamber" });
  await win.nav("Tracks");
  await win.until(async () => (await win.findAll(".track-row")).length === FIXTURE_TRACK_COUNT, "the imported tracks to show");
  const bootstrap = await win.invoke("bootstrap_app_state");
  assert.deepEqual(bootstrap.bootstrap.settings.library_roots, [music.root]);
  assert.deepEqual(await win.pageErrors(), []);
});
