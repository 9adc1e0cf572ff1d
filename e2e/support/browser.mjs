// Debian's Chromium driven by playwright-core; no browser is downloaded. The
// flags keep it off the network: this machine refuses outside connections.
import { existsSync } from "node:fs";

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

// How long a page step (a locator's wait, a navigation) may take before the
// test fails: the steps end on what they wait for, and under the sanitizers on
// a loaded two-core machine one can take far longer than Playwright's default.
export const STEP_CEILING_MS = 180_000;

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
  const newPage = browser.newPage.bind(browser);
  browser.newPage = async (...args) => {
    const page = await newPage(...args);
    page.setDefaultTimeout(STEP_CEILING_MS);
    page.setDefaultNavigationTimeout(STEP_CEILING_MS);
    return page;
  };
  return browser;
}
