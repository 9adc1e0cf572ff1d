-- The generated library of the benchmarks and the window tests: tracks of
-- 120-track artists in 12-track albums on two discs, overrides on a tenth, ten
-- playlists of (up to) 50 tracks spread over the library (of every track, rotated, in
-- a library under 50 tracks) and two smart ones. Written
-- into a fresh library database; @TRACKS@ (1 or more) and @ROOT@ (the
-- folder the paths lie under; no file needs to exist there) are put in by the
-- caller: generated_library.mjs through the sqlite3 shell, the C++ benchmarks
-- through bench/generated_library.h.
BEGIN;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < @TRACKS@)
INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, format, sample_rate, bit_depth,
                    disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, year, play_count,
                    is_favorite, rating)
SELECT '@ROOT@/Artist ' || printf('%04d', i / 120) || '/Album ' || printf('%05d', i / 12) || '/CD ' ||
         ((i / 6) % 2 + 1) || '/' || printf('%02d', i % 6 + 1) || ' Track ' || i || '.flac',
       'Track ' || i || ' Ünïcödé', 'Artist ' || printf('%04d', i / 120), 'Album ' || printf('%05d', i / 12),
       'Artist ' || printf('%04d', i / 120), 180 + i % 200, 'flac', 44100, 16, (i / 6) % 2 + 1, i % 6 + 1,
       70 + i % 110,
       CASE i % 6 WHEN 0 THEN 'Rock' WHEN 1 THEN 'Jazz; Fusion' WHEN 2 THEN 'Hip-Hop'
                  WHEN 3 THEN 'Electronic/House' WHEN 4 THEN 'Classical' ELSE 'R&B' END,
       CASE WHEN i % 17 = 0 THEN '["vinyl-rip"]' ELSE '[]' END, i % 17 = 0, 1960 + i % 60, i % 13, i % 9 = 0,
       CASE WHEN i % 5 = 0 THEN i % 5 + 1 END
FROM n;
WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 10 FROM n WHERE i + 10 < @TRACKS@)
INSERT INTO track_metadata_overrides (track_path, title, album, year, bpm, genre, source)
SELECT (SELECT path FROM tracks WHERE rowid = i + 1), 'Better Title ' || i, 'Album ' || printf('%05d', i / 12),
       1970 + i % 50, 120.4 + i % 7, 'Drum & Bass', 'musicbrainz'
FROM n;
WITH RECURSIVE p(p) AS (SELECT 0 UNION ALL SELECT p + 1 FROM p WHERE p + 1 < 10)
INSERT INTO playlists (id, name) SELECT p + 1, 'Mix ' || p FROM p;
WITH RECURSIVE p(p) AS (SELECT 0 UNION ALL SELECT p + 1 FROM p WHERE p + 1 < 10),
               k(k) AS (SELECT 0 UNION ALL SELECT k + 1 FROM k WHERE k + 1 < MIN(50, @TRACKS@))
INSERT INTO playlist_tracks (playlist_id, track_path, position)
SELECT p + 1, (SELECT path FROM tracks WHERE rowid = (p + k * MAX(1, @TRACKS@ / 50)) % @TRACKS@ + 1), k FROM p, k
WHERE @TRACKS@ < 50 OR p + k * (@TRACKS@ / 50) < @TRACKS@;
INSERT INTO playlists (id, name) VALUES (11, 'Smart genre'), (12, 'Smart search');
INSERT INTO playlist_rules (playlist_id, rule_json) VALUES
  (11, '{"kind":"filtered_library","search":null,"artist":null,"genre":"drum and bass","vibe":null,"year_from":null,"year_to":null}'),
  (12, '{"kind":"filtered_library","search":"track 1","artist":null,"genre":null,"vibe":null,"year_from":1980,"year_to":null}');
COMMIT;
