// The window at the sizes real screens give: each logical size at scale 1 and
// at GDK_SCALE=2 on a screen twice as large, and the default size with text
// scaled 1.5×. One window per scale walks every size: in each, no control in
// view lies under the player bar or a panel, no text is cut, every sidebar
// entry can be reached, and titles keep their room; a toast moves nothing and
// covers no control. Screenshots of every size, light and dark, are kept.
import { test } from "node:test";
import assert from "node:assert/strict";

import { startDisplay, startWindow, windowSkipReason } from "../support/window.mjs";
import { scanFixture } from "../support/library.mjs";
import { layoutFaults } from "../support/page_probes.mjs";

const skip = await windowSkipReason();
const SIZES = [[1440, 960], [1280, 720], [1024, 640], [800, 600]];
const SCALES = [
  { name: "scale1", env: {}, sizes: SIZES },
  { name: "scale2", env: { GDK_SCALE: "2" }, sizes: SIZES, screen: { width: 3200, height: 2200 } },
  // WebKitGTK scales text by zooming the whole page: the layout is that of a
  // window 1.5 times smaller.
  { name: "text150", env: { GDK_DPI_SCALE: "1.5" }, sizes: [SIZES[0]], zoom: 1.5 },
];
// Where each size is looked at: the views whose layout differs most.
const VIEWS = ["Dashboard", "Tracks", "Albums", "Album page", "Settings"];

// Playlists and mixes enough that the sidebar has more than fits at 600 pixels.
async function prepare(shell) {
  await scanFixture(shell);
  for (let i = 1; i <= 9; i++) {
    const res = await shell.invoke("create_playlist", { name: `Road trip mix number ${i} for the long drive north`, trackPaths: [], rule: null });
    assert.equal(res.status, 200, JSON.stringify(res.body));
  }
}

async function resize(win, [width, height], zoom = 1) {
  await win.driver.manage().window().setRect({ width, height });
  const [w, h] = [Math.round(width / zoom), Math.round(height / zoom)];
  await win.until(() => win.script((w, h) => Math.abs(innerWidth - w) <= 1 && Math.abs(innerHeight - h) <= 1, w, h),
    `the page to be ${w} × ${h}`, undefined, () => win.script(() => `${innerWidth} × ${innerHeight}`));
}

async function theme(win, name) {
  await win.script((t) => document.documentElement.setAttribute("data-theme", t), name);
}

// Opens a sidebar entry or a tab by the page's own click: under WebKitGTK's
// text zoom, WebDriver's pointer lands at unzoomed coordinates.
const clickIn = (win, css, text) =>
  win.until(() => win.script((css, text) => {
    const el = [...document.querySelectorAll(css)].find((e) => e.textContent.trim() === text);
    (el?.closest("button") ?? el)?.click();
    return Boolean(el);
  }, css, text), `${css} ${text}`);

// Every fault of a window, by where it was seen: one failure shows them all.
const faultsOf = (found, faults, where) => {
  for (const [kind, list] of Object.entries(faults)) for (const fault of list) found.push(`${where}: ${kind}: ${fault}`);
};

for (const scale of SCALES) {
  test(`at ${scale.name} every size shows every control, every text and every sidebar entry`, { skip }, async (t) => {
    const screen = await startDisplay(scale.screen);
    t.after(() => screen.stop());
    const win = await startWindow({ prepare, display: screen.display, env: scale.env });
    t.after(() => win.stop());
    const found = [];
    for (const size of scale.sizes) {
      await resize(win, size, scale.zoom);
      const where = `${scale.name} ${size.join("x")}`;
      for (const view of VIEWS) {
        if (view === "Album page") await clickIn(win, ".album-card .card-title", "Night Songs");
        else await clickIn(win, ".sidebar .nav-label", view);
        if (view === "Settings") await clickIn(win, ".settings-tab-label", "Library");
        await win.find({ Tracks: ".track-row", "Album page": ".album-track" }[view] ?? ".content h1, .content h2");
        // Scrolled to the foot too, where the pager and the maintenance
        // button lie.
        for (const end of ["top", "foot"]) {
          await win.script((e) => {
            const content = document.querySelector(".content");
            content.scrollTop = e === "top" ? 0 : content.scrollHeight;
          }, end);
          faultsOf(found, await win.script(layoutFaults), `${where} ${view} (${end})`);
        }
        await win.screenshot(`size-${where}-${view.toLowerCase().replace(" ", "-")}-light`);
      }
      // A rating's toast: every row stays where it was and no control lies under it.
      await clickIn(win, ".sidebar .nav-label", "Tracks");
      await win.find(".track-row");
      const rows = () => win.script(() => [...document.querySelectorAll(".track-row, .pagination, .tracks-toolbar")]
        .map((el) => Math.round(el.getBoundingClientRect().top)));
      const before = await rows();
      const stars = 1 + (scale.sizes.indexOf(size) % 4);
      await win.script((label) => document.querySelector(`[aria-label="${label}"]`).click(),
        `Set ${stars} star${stars === 1 ? "" : "s"} rating for Coastline`);
      await win.find(".app-toast");
      assert.deepEqual(await rows(), before, `rows moved by a toast at ${where}`);
      faultsOf(found, await win.script(layoutFaults), `${where} Tracks with a toast`);
      await win.screenshot(`size-${where}-toast`);
      await win.script(() => document.querySelector(".app-toast-close")?.click());
      await win.gone(".app-toast");
      await theme(win, "dark");
      await win.screenshot(`size-${where}-tracks-dark`);
      await clickIn(win, ".sidebar .nav-label", "Settings");
      await win.find(".settings-tab");
      await win.screenshot(`size-${where}-settings-dark`);
      await theme(win, "light");
    }
    // Made smaller than its floor, the window keeps the smallest layout above.
    if (!scale.zoom) {
      await win.driver.manage().window().setRect({ width: 500, height: 400 });
      await win.until(() => win.script(() => innerWidth >= 800 && innerHeight >= 600 && innerWidth < 1000), "the minimum size",
        undefined, () => win.script(() => `${innerWidth} × ${innerHeight}`));
    }
    const faults = [...new Set(found)];
    assert.equal(faults.length, 0, `faults in the window:\n${faults.join("\n")}`);
    assert.deepEqual(await win.pageErrors(), []);
  });
}

// Without saved playlists the sidebar shows its empty line, which text scaled
// 1.5× once cut in its box: scrolled into its part of the sidebar, the whole
// line shows there.
test("the sidebar's empty line fits its box with text at 1.5×", { skip }, async (t) => {
  const screen = await startDisplay();
  t.after(() => screen.stop());
  const win = await startWindow({ prepare: scanFixture, display: screen.display, env: { GDK_DPI_SCALE: "1.5" } });
  t.after(() => win.stop());
  await resize(win, SIZES[0], 1.5);
  const empty = await win.find(".nav-empty", { text: "No saved playlists yet" });
  const fits = await win.script((el) => {
    const part = el.closest(".sidebar-scroll");
    part.scrollTop = part.scrollHeight;
    const box = el.getBoundingClientRect();
    const view = part.getBoundingClientRect();
    const text = document.createRange();
    text.selectNodeContents(el);
    const ink = text.getBoundingClientRect();
    // Half a pixel for the fractions of a zoomed layout.
    return box.top >= view.top - 0.5 && box.bottom <= view.bottom + 0.5 && ink.left >= box.left && ink.right <= box.right;
  }, empty);
  assert.ok(fits, "the empty line is cut");
  const found = [];
  faultsOf(found, await win.script(layoutFaults), "text150 without playlists");
  assert.deepEqual(found, []);
  await win.screenshot("size-text150-no-playlists");
});
