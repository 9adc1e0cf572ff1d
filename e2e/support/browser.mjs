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

export async function launchBrowser(playwright) {
  return playwright.chromium.launch({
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
}
