// Start-up of the interface over generated libraries of 10,000 and 100,000
// tracks (e2e/support/generated_library.sql: a tenth overridden, a
// dozen playlists, two of them smart): the time from navigation to a usable
// sidebar (the track count shown) and the page's JS heap after a collection,
// in headless Chromium against tamber-http-shell.
//
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell node bench/interface_startup.mjs [runs] [sizes...]
//
// With TAMBER_BENCH_KEEP=1 the prepared data folders stay (their paths are
// printed), for a look at the GTK window over the same library.
import { join } from "node:path";

import { launchBrowser, loadPlaywright } from "../e2e/support/browser.mjs";
import { startShell } from "../e2e/support/shell.mjs";
import { fillLibrary } from "../e2e/support/generated_library.mjs";

const [runsArg, ...sizeArgs] = process.argv.slice(2);
const runs = Math.max(1, Number(runsArg) || 3);
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [10_000, 100_000];

async function prepare(tracks) {
  const first = await startShell();
  await first.stop({ keep: true });
  fillLibrary(join(first.dataDir, "library.sqlite"), tracks);
  return startShell({ root: first.root });
}

const median = (values) => [...values].sort((a, b) => a - b)[Math.floor(values.length / 2)];
const mb = (bytes) => (bytes / 1024 / 1024).toFixed(1);

const playwright = await loadPlaywright();
const browser = await launchBrowser(playwright);
console.log(`${"tracks".padStart(8)} ${"sidebar ms".padStart(11)} ${"heap MB".padStart(8)}  (median of ${runs})`);
for (const size of sizes) {
  const shell = await prepare(size);
  const times = [];
  const heaps = [];
  try {
    for (let run = 0; run < runs; run++) {
      const page = await browser.newPage({ viewport: { width: 1440, height: 960 } });
      const cdp = await page.context().newCDPSession(page);
      await page.goto(shell.url);
      const expected = size.toLocaleString("en-US");
      // Navigation start is the page clock's 0.
      const handle = await page.waitForFunction(
        (text) => {
          const el = document.querySelector('nav[aria-label="Browse"] .nav-item:nth-of-type(2) .nav-count');
          return el && el.textContent.replace(/\D/g, "") === text.replace(/\D/g, "") ? performance.now() : false;
        },
        expected,
        { polling: "raf", timeout: 120_000 },
      );
      times.push(await handle.jsonValue());
      await page.waitForTimeout(1000);
      await cdp.send("HeapProfiler.collectGarbage");
      heaps.push((await cdp.send("Runtime.getHeapUsage")).usedSize);
      await page.close();
    }
  } finally {
    const keep = process.env.TAMBER_BENCH_KEEP === "1";
    await shell.stop({ keep });
    if (keep) console.log(`kept ${shell.root}`);
  }
  console.log(`${String(size).padStart(8)} ${median(times).toFixed(0).padStart(11)} ${mb(median(heaps)).padStart(8)}`);
}
await browser.close();
