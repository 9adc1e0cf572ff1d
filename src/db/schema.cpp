// Creation and migration of library.sqlite. There is no schema version: every
// start re-runs the idempotent creation batch, the default rows and the
// additive migrations.

#include <array>
#include <string>
#include <string_view>

#include "db/database.h"
#include "shared/model/app_settings.h"

namespace tamber::db {
namespace {

// The sixteen tables, in creation order. Columns that older files lack are
// added by the migrations below; artist_images' file_path and content_type
// exist only through migration.
constexpr std::string_view kCreateTables = R"sql(
CREATE TABLE IF NOT EXISTS tracks (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  path TEXT NOT NULL UNIQUE,
  title TEXT NOT NULL,
  artist TEXT,
  album TEXT,
  album_artist TEXT,
  duration_seconds INTEGER,
  format TEXT,
  sample_rate INTEGER,
  bit_depth INTEGER,
  disc_number INTEGER,
  track_number INTEGER,
  bpm INTEGER,
  genre TEXT,
  source_tags TEXT NOT NULL DEFAULT '[]',
  is_vinyl_rip INTEGER NOT NULL DEFAULT 0,
  year INTEGER,
  added_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  play_count INTEGER NOT NULL DEFAULT 0,
  last_played_at TEXT,
  is_favorite INTEGER NOT NULL DEFAULT 0,
  rating INTEGER
);
CREATE TABLE IF NOT EXISTS settings (
  key TEXT PRIMARY KEY,
  value TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS library_roots (
  path TEXT PRIMARY KEY
);
CREATE TABLE IF NOT EXISTS artist_images (
  name TEXT PRIMARY KEY,
  url TEXT,
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS artist_info (
  name TEXT PRIMARY KEY,
  description TEXT,
  source_url TEXT,
  gender TEXT,
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS album_info (
  key TEXT PRIMARY KEY,
  description TEXT,
  source_url TEXT,
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS playlists (
  id INTEGER PRIMARY KEY AUTOINCREMENT,
  name TEXT NOT NULL,
  created_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS playlist_tracks (
  playlist_id INTEGER NOT NULL,
  track_path TEXT NOT NULL,
  position INTEGER NOT NULL,
  PRIMARY KEY (playlist_id, track_path),
  UNIQUE (playlist_id, position)
);
CREATE TABLE IF NOT EXISTS playlist_rules (
  playlist_id INTEGER PRIMARY KEY,
  rule_json TEXT NOT NULL
);
CREATE TABLE IF NOT EXISTS album_primary_genres (
  album TEXT NOT NULL,
  album_artist TEXT NOT NULL,
  primary_genre TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP,
  PRIMARY KEY (album, album_artist)
);
CREATE TABLE IF NOT EXISTS track_metadata_overrides (
  track_path TEXT PRIMARY KEY,
  title TEXT,
  artist TEXT,
  album TEXT,
  album_artist TEXT,
  disc_number INTEGER,
  track_number INTEGER,
  bpm INTEGER,
  genre TEXT,
  source_tags TEXT,
  year INTEGER,
  recording_mbid TEXT,
  release_track_mbid TEXT,
  release_mbid TEXT,
  release_group_mbid TEXT,
  confidence REAL,
  source TEXT NOT NULL DEFAULT 'musicbrainz',
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS track_loudness (
  track_path TEXT PRIMARY KEY,
  integrated_lufs REAL NOT NULL,
  true_peak_db REAL NOT NULL,
  target_gain_db REAL NOT NULL,
  file_size INTEGER NOT NULL,
  file_modified_at INTEGER NOT NULL,
  analysis_version INTEGER NOT NULL DEFAULT 1,
  analyzed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS backend_track_loudness (
  track_path TEXT PRIMARY KEY,
  integrated_lufs REAL NOT NULL,
  true_peak_db REAL NOT NULL,
  target_gain_db REAL NOT NULL,
  source_fingerprint TEXT NOT NULL,
  analysis_version INTEGER NOT NULL DEFAULT 1,
  analyzed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS offline_downloads (
  track_path TEXT PRIMARY KEY,
  local_path TEXT NOT NULL,
  content_type TEXT,
  quality TEXT NOT NULL DEFAULT 'original',
  file_size INTEGER,
  downloaded_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS backend_bootstrap_cache (
  cache_key TEXT PRIMARY KEY,
  payload_json TEXT NOT NULL,
  updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
CREATE TABLE IF NOT EXISTS cover_art_cache (
  track_path TEXT PRIMARY KEY,
  data_url TEXT,
  file_path TEXT,
  content_type TEXT,
  source TEXT NOT NULL DEFAULT 'cache',
  fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP
);
)sql";

// Every statement is tried on every start; an ALTER whose column exists fails,
// which is the normal case on an up-to-date file, so their errors are dropped.
constexpr std::array<std::string_view, 25> kMigrations = {
    "ALTER TABLE tracks ADD COLUMN genre TEXT",
    "ALTER TABLE tracks ADD COLUMN source_tags TEXT NOT NULL DEFAULT '[]'",
    "ALTER TABLE tracks ADD COLUMN is_vinyl_rip INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tracks ADD COLUMN year INTEGER",
    "ALTER TABLE tracks ADD COLUMN album_artist TEXT",
    "ALTER TABLE tracks ADD COLUMN disc_number INTEGER",
    "ALTER TABLE tracks ADD COLUMN bpm INTEGER",
    // SQLite refuses ADD COLUMN with a non-constant default; the UPDATE at the
    // end fills the column instead.
    "ALTER TABLE tracks ADD COLUMN added_at TEXT",
    "ALTER TABLE tracks ADD COLUMN play_count INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tracks ADD COLUMN last_played_at TEXT",
    "ALTER TABLE tracks ADD COLUMN is_favorite INTEGER NOT NULL DEFAULT 0",
    "ALTER TABLE tracks ADD COLUMN rating INTEGER",
    "ALTER TABLE artist_images ADD COLUMN file_path TEXT",
    "ALTER TABLE artist_images ADD COLUMN content_type TEXT",
    "ALTER TABLE artist_info ADD COLUMN gender TEXT",
    "ALTER TABLE cover_art_cache ADD COLUMN file_path TEXT",
    "ALTER TABLE cover_art_cache ADD COLUMN content_type TEXT",
    "ALTER TABLE track_loudness ADD COLUMN analysis_version INTEGER NOT NULL DEFAULT 1",
    "ALTER TABLE track_metadata_overrides ADD COLUMN bpm INTEGER",
    "ALTER TABLE track_metadata_overrides ADD COLUMN genre TEXT",
    "ALTER TABLE track_metadata_overrides ADD COLUMN source_tags TEXT",
    "ALTER TABLE offline_downloads ADD COLUMN quality TEXT NOT NULL DEFAULT 'original'",
    // Only the values the conversion changes are written: rewriting every
    // row of a large library on each start costs more than reading it.
    "UPDATE tracks SET bpm = CAST(ROUND(bpm) AS INTEGER) "
    "WHERE bpm IS NOT NULL AND bpm IS NOT CAST(ROUND(bpm) AS INTEGER)",
    "UPDATE track_metadata_overrides SET bpm = CAST(ROUND(bpm) AS INTEGER) "
    "WHERE bpm IS NOT NULL AND bpm IS NOT CAST(ROUND(bpm) AS INTEGER)",
    "UPDATE tracks SET added_at = CURRENT_TIMESTAMP WHERE added_at IS NULL",
};

}  // namespace

// Runs in three steps whose order matters: create the tables, insert the default settings, then
// migrate. An error in the first two ends the call and reaches the caller, while migration errors
// do not. No transaction is opened here, so what ran before a failure stays in the file. That is
// harmless because the next start repeats everything: existing tables and settings rows are
// skipped, and a column that was already added only makes its ALTER fail again.
Status init_database(const std::filesystem::path& path) {
  // The one connection serves all the steps below; if it cannot be opened, the call ends here with
  // that error and nothing is created.
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(path));
  // Comes first because the defaults need `settings` and the ALTERs need their tables. IF NOT
  // EXISTS leaves an existing table exactly as it is, old columns included, so a column added only
  // to kCreateTables would never reach an existing file; it needs an ALTER in kMigrations as well.
  // On a new file `tracks` already has `genre`, so that ALTER fails from the first start, while
  // `artist_images.file_path` is added by the first start and fails from the second on.
  TAMBER_TRY_STATUS(db.execute_batch(kCreateTables));

  // The ten zero gains as the band writer spells them ("[0.0,...]").
  const std::string flat_bands = serialize_equalizer_bands(EqualizerBands{});
  // The pairs are views, so `flat_bands` must stay a named string that outlives the loop; a
  // temporary in its place would leave a dangling view. The array size must match the list: one
  // pair too many does not compile, one too few leaves an empty pair that the loop would still try
  // to insert. Settings without an entry, such as `accent_color` or `tracks_page_size`, have no
  // row until one is written, and load_settings then keeps the field's initial value.
  const std::array<std::pair<std::string_view, std::string_view>, 8> defaults = {{
      {"theme", "system"},
      {"equalizer_preset", "flat"},
      {"equalizer_bands", flat_bands},
      {"volume_leveling_enabled", "0"},
      {"playback_quality", "streaming"},
      {"download_quality", "original"},
      {"metadata_edit_mode", "tamber_only"},
      {"library_source", "local_folders"},
  }};
  for (const auto& [key, value] : defaults) {
    // `key` is the primary key, so OR IGNORE skips a setting that already has a row: a stored
    // `playback_quality` of "original" survives each start and is not reset to "streaming". For
    // the same reason, editing a default above changes only files that lack the row. A conflict is
    // not an error here, but a failure such as a locked database still ends the call.
    TAMBER_TRY_STATUS(db.execute("INSERT OR IGNORE INTO settings (key, value) VALUES (?1, ?2)", key, value));
  }

  // Array order matters: the UPDATEs at the end use columns that the ALTERs before them may just
  // have added. A file without `added_at` first gets the column with NULL in each row, then the
  // last UPDATE fills in the time of this start. For tempo, a stored 127.6 rounds to 128, differs
  // from it and is rewritten, while a stored 128 equals its own conversion and is skipped. Each
  // statement runs by itself, so a failing ALTER does not keep the later ones from running. A
  // statement that fails for another reason is passed over too, and tried again at the next start.
  for (std::string_view sql : kMigrations) (void)db.execute(sql);
  // Success means that the tables exist and the default rows are present; it says nothing about
  // which migrations took effect.
  return {};
}

}  // namespace tamber::db
