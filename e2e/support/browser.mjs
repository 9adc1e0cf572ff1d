// Debian's Chromium driven by playwright-core; no browser is downloaded. The
// flags keep it off the network: this machine refuses outside connections.
import { existsSync } from "node:fs";

import { STEP_CEILING_MS } from "./wait.mjs";

export const CHROMIUM = process.env.TAMBER_CHROMIUM ?? "/usr/bin/chromium";

export async function loadPlaywright() {
  try {
    return await import("playwright-core");
  } catch {
    return null;
  }
}

export function browserAvailable() {
  return existsSync(CHROMIUM);
}

// A page step (a locator's wait, a navigation) takes the one step ceiling,
// far longer than Playwright's default.
export { STEP_CEILING_MS };

export async function launchBrowser(playwright) {
  const browser = await playwright.chromium.launch({
    executablePath: CHROMIUM,
    headless: true,
    args: [
      "--no-sandbox",
      "--disable-gpu",
      "--disable-quic",
      "--no-first-run",
      "--disable-background-networking",
      "--disable-component-update",
      "--disable-sync",
    ],
  });
  // Pages and contexts alike get the step ceiling and the toast record.
  const prepare = async (target) => {
    target.setDefaultTimeout(STEP_CEILING_MS);
    target.setDefaultNavigationTimeout(STEP_CEILING_MS);
    await target.addInitScript(recordToasts);
    return target;
  };
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => prepare(await newPage(...args));
  const newContext = browser.newContext.bind(browser);
  browser.newContext = async (...args) => prepare(await newContext(...args));
  return browser;
}

// Runs in every page: keeps the text of every toast shown, since a success
// toast goes after a few seconds, which a starved test process can miss.
function recordToasts() {
  const seen = (window.__tamberToasts = []);
  const note = () => {
    for (const message of document.querySelectorAll(".app-toast-message")) {
      const text = message.textContent ?? "";
      if (seen[seen.length - 1] !== text) seen.push(text);
    }
  };
  new MutationObserver(note).observe(document, { childList: true, subtree: true, characterData: true });
}

// Waits until a toast containing `text` has been shown in `page`, whether or
// not it is still up. Each wait takes one showing, so a later wait for the same
// text needs a toast of its own.
export async function toastShown(page, text) {
  await page.waitForFunction((wanted) => {
    const at = window.__tamberToasts.findIndex((shown) => shown.includes(wanted));
    if (at >= 0) window.__tamberToasts.splice(at, 1);
    return at >= 0;
  }, text, { timeout: STEP_CEILING_MS });
}
