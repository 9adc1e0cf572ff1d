// Start-up of the interface over generated libraries of 10,000 and 100,000
// tracks (rows as bench/library_bench.cpp makes them: a tenth overridden, a
// dozen playlists, two of them smart): the time from navigation to a usable
// sidebar (the track count shown) and the page's JS heap after a collection,
// in headless Chromium against tamber-http-shell.
//
//   TAMBER_HTTP_SHELL=build/release/src/tamber-http-shell node bench/interface_startup.mjs [runs] [sizes...]
//
// With TAMBER_BENCH_KEEP=1 the prepared data folders stay (their paths are
// printed), for a look at the GTK window over the same library.
import { execFileSync } from "node:child_process";
import { join } from "node:path";

import { launchBrowser, loadPlaywright } from "../e2e/support/browser.mjs";
import { startShell } from "../e2e/support/shell.mjs";

const [runsArg, ...sizeArgs] = process.argv.slice(2);
const runs = Math.max(1, Number(runsArg) || 3);
const sizes = sizeArgs.length ? sizeArgs.map(Number) : [10_000, 100_000];

// The same rows as library_bench's build_library, written with the sqlite3 shell.
function fillLibrary(db, tracks) {
  const path = `'/music/Artist ' || printf('%04d', i / 120) || '/Album ' || printf('%05d', i / 12) || '/CD ' ||
    ((i / 6) % 2 + 1) || '/' || printf('%02d', i % 6 + 1) || ' Track ' || i || '.flac'`;
  const sql = `
    BEGIN;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < ${tracks})
    INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, format, sample_rate, bit_depth,
                        disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, year, play_count,
                        is_favorite, rating)
    SELECT ${path}, 'Track ' || i || ' Ünïcödé', 'Artist ' || printf('%04d', i / 120), 'Album ' || printf('%05d', i / 12),
           'Artist ' || printf('%04d', i / 120), 180 + i % 200, 'flac', 44100, 16, (i / 6) % 2 + 1, i % 6 + 1,
           70 + i % 110,
           CASE i % 6 WHEN 0 THEN 'Rock' WHEN 1 THEN 'Jazz; Fusion' WHEN 2 THEN 'Hip-Hop'
                      WHEN 3 THEN 'Electronic/House' WHEN 4 THEN 'Classical' ELSE 'R&B' END,
           CASE WHEN i % 17 = 0 THEN '["vinyl-rip"]' ELSE '[]' END, i % 17 = 0, 1960 + i % 60, i % 13, i % 9 = 0,
           CASE WHEN i % 5 = 0 THEN i % 5 + 1 END
    FROM n;
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 10 FROM n WHERE i + 10 < ${tracks})
    INSERT INTO track_metadata_overrides (track_path, title, album, year, bpm, genre, source)
    SELECT ${path}, 'Better Title ' || i, 'Album ' || printf('%05d', i / 12), 1970 + i % 50, 120.4 + i % 7,
           'Drum & Bass', 'musicbrainz' FROM n;
    ${playlists(tracks)}
    COMMIT;`;
  execFileSync("sqlite3", ["-batch", db], { input: sql });
}

// Ten playlists of 50 tracks spread over the library, and two smart ones.
function playlists(tracks) {
  const step = tracks / 50;
  const lines = [];
  for (let p = 0; p < 10; p++) {
    lines.push(`INSERT INTO playlists (id, name) VALUES (${p + 1}, 'Mix ${p}');`);
    lines.push(`WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < 50)
      INSERT INTO playlist_tracks (playlist_id, track_path, position)
      SELECT ${p + 1}, (SELECT path FROM tracks WHERE rowid = ${p} + k * ${step} + 1), k FROM n;`);
  }
  const rule = (over) =>
    JSON.stringify({ kind: "filtered_library", search: null, artist: null, genre: null, vibe: null, year_from: null, year_to: null, ...over });
  lines.push(`INSERT INTO playlists (id, name) VALUES (11, 'Smart genre'), (12, 'Smart search');`);
  lines.push(`INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (11, '${rule({ genre: "drum and bass" })}'),
    (12, '${rule({ search: "track 1", year_from: 1980 })}');`);
  return lines.join("\n");
}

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
