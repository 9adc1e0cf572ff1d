// Generated libraries for the interface benchmarks: the rows of
// bench/library_bench.cpp's build_library (a tenth overridden), ten playlists
// of 50 tracks and two smart ones, written with the sqlite3 shell. The paths
// lie under `root` (no file needs to exist there).
import { execFileSync } from "node:child_process";

export function fillLibrary(db, tracks, root = "/music") {
  const path = `'${root}/Artist ' || printf('%04d', i / 120) || '/Album ' || printf('%05d', i / 12) || '/CD ' ||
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

// Ten playlists of 50 tracks (of every track in a smaller library) spread
// over the library, and two smart ones.
function playlists(tracks) {
  const size = Math.min(50, tracks);
  const step = Math.floor(tracks / size);
  const lines = [];
  for (let p = 0; p < 10; p++) {
    lines.push(`INSERT INTO playlists (id, name) VALUES (${p + 1}, 'Mix ${p}');`);
    lines.push(`WITH RECURSIVE n(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM n WHERE k + 1 < ${size})
      INSERT INTO playlist_tracks (playlist_id, track_path, position)
      SELECT ${p + 1}, (SELECT path FROM tracks WHERE rowid = (${p} + k * ${step}) % ${tracks} + 1), k FROM n;`);
  }
  const rule = (over) =>
    JSON.stringify({ kind: "filtered_library", search: null, artist: null, genre: null, vibe: null, year_from: null, year_to: null, ...over });
  lines.push(`INSERT INTO playlists (id, name) VALUES (11, 'Smart genre'), (12, 'Smart search');`);
  lines.push(`INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (11, '${rule({ genre: "drum and bass" })}'),
    (12, '${rule({ search: "track 1", year_from: 1980 })}');`);
  return lines.join("\n");
}

