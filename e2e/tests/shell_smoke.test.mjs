// The real interface in headless Chromium against the real core.
import { test, before, after } from "node:test";
import assert from "node:assert/strict";

import { startShell, shellBinary, closeSuite } from "../support/shell.mjs";
import { launchBrowser, loadPlaywright, browserAvailable } from "../support/browser.mjs";

const playwright = await loadPlaywright();
const skip = !shellBinary() ? "tamber-http-shell is not built" : !playwright ? "playwright-core is not installed"
  : !browserAvailable() ? "chromium is not installed" : false;

let shell;
let browser;

before(async () => {
  if (skip) return;
  shell = await startShell();
  browser = await launchBrowser(playwright);
});

after(() => closeSuite(shell, browser));

test("the page loads from the embedded assets and reaches the core through its own address", { skip }, async () => {
  const page = await browser.newPage();
  const errors = [];
  page.on("pageerror", (e) => errors.push(String(e)));
  const response = await page.goto(shell.url);
  assert.equal(response.status(), 200);
  await page.waitForSelector("#root");

  // The page's own origin may call the core with the token of its address.
  const info = await page.evaluate(async () => {
    const token = new URLSearchParams(location.search).get("token");
    const res = await fetch("/invoke/get_runtime_info", {
      method: "POST",
      headers: { "Content-Type": "application/json", "X-Tamber-Token": token },
      body: "{}",
    });
    return { status: res.status, body: await res.json() };
  });
  assert.equal(info.status, 200);
  assert.deepEqual(info.body, { app_version: "0.1.2", loudness_analysis_version: 2 });
  assert.deepEqual(errors, []);
  await page.close();
});

test("an event emitted by the core reaches a listener in the page", { skip }, async () => {
  const page = await browser.newPage();
  await page.goto(shell.url);
  await page.evaluate(() => {
    const token = new URLSearchParams(location.search).get("token");
    window.__seen = new Promise((resolve) => {
      const source = new EventSource(`/events?token=${token}`);
      source.addEventListener("ready", () => {
        source.addEventListener("window-theme-changed", (e) => resolve(JSON.parse(e.data)), { once: true });
        window.__listening = true;
      });
    });
  });
  await page.waitForFunction(() => window.__listening === true);
  await shell.test("system-theme", { theme: "dark" });
  assert.equal(await page.evaluate(() => window.__seen), "dark");
  await page.close();
});

test("a page of another origin cannot call the core", { skip }, async () => {
  const page = await browser.newPage();
  await page.goto("about:blank");
  const status = await page.evaluate(async ({ origin, token }) => {
    try {
      const res = await fetch(`${origin}/invoke/get_runtime_info`, {
        method: "POST",
        headers: { "Content-Type": "application/json", "X-Tamber-Token": token },
        body: "{}",
      });
      return res.status;
    } catch {
      return "blocked";
    }
  }, { origin: shell.origin, token: shell.token });
  // Either the browser blocks the cross-origin call or the shell refuses it.
  assert.ok(status === "blocked" || status === 403, String(status));
  await page.close();
});
