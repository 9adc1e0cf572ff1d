// The interface's own controls in the real window: equaliser bands by pointer
// and keys, selects drawn as fields in both themes, the accent shown, the
// single-field dialogs by keyboard, toasts clear of controls, views opened at
// their top, and the Dashboard's and About's geometry.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startWindow, windowSkipReason } from "../support/window.mjs";
import { scanFixture } from "../support/library.mjs";
import { aboutMarkSizes, dashboardGeometry, recordControlsUnderToast } from "../support/page_probes.mjs";

const skip = await windowSkipReason();
let win;

before(async () => {
  if (skip) return;
  win = await startWindow({ prepare: (shell) => scanFixture(shell) });
});

after(() => win?.stop());

const settings = async () => (await win.invoke("bootstrap_cached_app_state")).bootstrap.settings;

async function settingsTab(name) {
  await win.nav("Settings");
  await win.click(await win.find('[role="tab"]', { text: name }));
}

test("an equaliser band follows a vertical drag, ignores sideways motion and answers its keys", { skip }, async () => {
  await settingsTab("Playback");
  await win.click(await win.button("Manual"));
  await win.until(async () => (await settings()).equalizer_preset === "manual", "Manual to be saved");
  const band = await win.find('[role="slider"][aria-label="64 hertz"]');
  await win.script((el) => el.scrollIntoView({ block: "center" }), band);
  const box = await win.script((el) => {
    const r = el.getBoundingClientRect();
    const thumb = el.querySelector(".eq-thumb").getBoundingClientRect();
    return { height: r.height, thumb: [thumb.width, thumb.height] };
  }, band);
  assert.ok(box.thumb[0] >= 12 && box.thumb[1] >= 12, `a handle is drawn: ${JSON.stringify(box)}`);
  const value = () => win.script((el) => el.getAttribute("aria-valuenow"), band);
  // What assistive technology is told: a slider with its name, inside a group.
  assert.deepEqual([await band.getAriaRole(), await band.getAccessibleName()], ["slider", "64 hertz"]);

  // Pressed on the middle line and moved sideways: still 0 dB; then a quarter
  // of the height up: +3 dB. Offsets are from the band's centre.
  const quarter = Math.round(box.height / 4);
  await win.driver.actions({ async: true }).move({ origin: band, x: 0, y: 0 }).press().move({ origin: band, x: 40, y: 0 }).perform();
  assert.equal(await value(), "0");
  await win.driver.actions({ async: true }).move({ origin: band, x: 0, y: -quarter }).release().perform();
  await win.until(async () => (await settings()).equalizer_bands[1] === 3, "the dragged band to be saved",
    undefined, async () => JSON.stringify((await settings()).equalizer_bands));

  for (const [key, gain] of [["PageUp", 4], ["ArrowDown", 3.9], ["End", 6], ["Home", -6]]) {
    await win.press(key);
    await win.until(async () => (await settings()).equalizer_bands[1] === gain, `${key} to save ${gain}`);
  }
  assert.equal(await win.script((el) => el.getAttribute("aria-valuetext"), band), "-6.0 dB");
  await win.screenshot("equaliser");
});

test("selects look like the interface's fields and the colour scheme and accent shown follow the theme", { skip }, async () => {
  for (const theme of ["Light", "Dark"]) {
    await settingsTab("Appearance");
    await win.click(await win.button(theme));
    await win.until(async () => (await win.script(() => document.documentElement.dataset.theme)) === theme.toLowerCase(),
      `the ${theme} theme`);
    const accent = await win.script(() => ({
      drawn: getComputedStyle(document.documentElement).getPropertyValue("--accent").trim(),
      shown: document.querySelector(".settings-accent-value").textContent,
      picker: document.querySelector('input[type="color"]').value,
    }));
    assert.deepEqual(accent, { drawn: accent.picker, shown: accent.picker.toUpperCase(), picker: accent.drawn });

    await win.nav("Tracks");
    await win.find(".track-row");
    const look = await win.script(() => {
      const field = getComputedStyle(document.querySelector(".tracks-search"));
      return {
        scheme: getComputedStyle(document.documentElement).colorScheme,
        selects: [...document.querySelectorAll(".content select")].map((el) => {
          const s = getComputedStyle(el);
          return [s.appearance || s.webkitAppearance, s.backgroundColor === field.backgroundColor, s.color === field.color];
        }),
      };
    });
    assert.equal(look.scheme, theme.toLowerCase());
    assert.ok(look.selects.length >= 6, JSON.stringify(look));
    for (const select of look.selects) assert.deepEqual(select, ["none", true, true], JSON.stringify(look));
    await win.screenshot(`selects-${theme.toLowerCase()}`);
  }
});

test("Enter submits the single-field dialogs, Escape closes them, and the toast covers no control", { skip }, async () => {
  await win.nav("Tracks");
  await win.recordToasts();
  // The BPM editor: Escape closes it, Enter saves what was typed.
  const openBpm = async () => {
    await win.click(await win.find(".track-row .bpm-chip", { within: await win.find(".track-row", { text: "Coastline" }) }));
    await win.click(await win.find('.bpm-menu [role="menuitem"]', { text: "Edit BPM" }));
    return win.find(".bpm-editor input");
  };
  await openBpm();
  await win.press("Escape");
  await win.gone(".bpm-editor");
  await win.focus(await openBpm());
  await win.press(["Control", "a"], "Backspace");
  await win.type("150");
  await win.press("Enter");
  await win.gone(".bpm-editor");
  await win.toastShown("Coastline");

  await win.click(await win.button("+ New playlist"));
  await win.find('[role="dialog"] input');
  await win.press("Escape");
  await win.gone('[role="dialog"]');
  await win.click(await win.button("+ New playlist"));
  const name = await win.find('[role="dialog"] input');
  await win.focus(name);
  await win.press(["Control", "a"], "Backspace");
  await win.type("Keyboard mix");
  // Every frame while the toast is up over the playlist's page: the controls under it.
  await win.script(recordControlsUnderToast);
  await win.press("Enter");
  await win.gone('[role="dialog"]');
  await win.toastShown("Saved playlist · Keyboard mix");
  await win.until(() => win.script(() => window.__checked), "the toast over the playlist's page");
  await win.screenshot("toast-over-playlist");
  assert.deepEqual(await win.script(() => window.__covered), []);
  assert.equal((await win.invoke("bootstrap_cached_app_state")).bootstrap.playlists.some((p) => p.name === "Keyboard mix"), true);
});

test("a view opened from the sidebar or a card starts at its top", { skip }, async () => {
  const scrolled = () => win.script(() => document.querySelector(".content").scrollTop);
  const scrollDown = () => win.script(() => {
    const content = document.querySelector(".content");
    content.scrollTop = content.scrollHeight;
    return content.scrollTop;
  });
  await settingsTab("Library");
  assert.ok((await scrollDown()) > 0, "Settings scrolls");
  await win.nav("Dashboard");
  await win.find(".album-card");
  assert.equal(await scrolled(), 0);
  // The Dashboard is scrolled to its foot and a card opened there.
  await scrollDown();
  // The last card lies at the foot, in view; the first one is scrolled away.
  const cards = await win.findAll(".album-card .card-open");
  const last = cards[cards.length - 1];
  assert.ok((await win.script((el) => { el.scrollIntoView({ block: "end" }); return document.querySelector(".content").scrollTop; }, last)) > 0);
  await win.click(last);
  await win.find(".back-button");
  assert.equal(await scrolled(), 0);
});

test("Dashboard heads sit level, its cards in a row are one height, and the marks have their sizes", { skip }, async () => {
  await win.nav("Dashboard");
  await win.find(".album-card");
  const geometry = await win.script(dashboardGeometry);
  assert.equal(geometry.heads[0], geometry.heads[1], JSON.stringify(geometry));
  for (const row of geometry.rows) assert.equal(new Set(row).size <= 1, true, JSON.stringify(geometry));
  assert.deepEqual(geometry.mark, [42, 42]);
  await win.screenshot("dashboard");
  await win.nav("About");
  await win.find(".about-mark img");
  const about = await win.script(aboutMarkSizes);
  assert.deepEqual(about, { frame: [168, 168], mark: [144, 144] });
  await win.screenshot("about");
});
