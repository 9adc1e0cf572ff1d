#include "db/scan_sync.h"

#include "db/database.h"
#include "db/source_tags.h"

namespace tamber::db {
namespace {

// The statement's condition for "at or under the root"; substr/length count
// characters on both sides, so this is an exact, case-sensitive prefix test.
constexpr std::string_view kUnderRoot = "(path = ?1 OR substr(path, 1, length(?2)) = ?2)";

Status bind_track_columns(Statement& stmt, const Track& t) {
  TAMBER_TRY_STATUS(stmt.bind(1, t.path));
  TAMBER_TRY_STATUS(stmt.bind(2, t.title));
  TAMBER_TRY_STATUS(stmt.bind(3, t.artist));
  TAMBER_TRY_STATUS(stmt.bind(4, t.album));
  TAMBER_TRY_STATUS(stmt.bind(5, t.album_artist));
  TAMBER_TRY_STATUS(stmt.bind(6, t.duration_seconds));
  TAMBER_TRY_STATUS(stmt.bind(7, t.format));
  TAMBER_TRY_STATUS(stmt.bind(8, t.sample_rate));
  TAMBER_TRY_STATUS(stmt.bind(9, t.bit_depth));
  TAMBER_TRY_STATUS(stmt.bind(10, t.disc_number));
  TAMBER_TRY_STATUS(stmt.bind(11, t.track_number));
  TAMBER_TRY_STATUS(stmt.bind(12, t.bpm));
  TAMBER_TRY_STATUS(stmt.bind(13, t.genre));
  TAMBER_TRY_STATUS(stmt.bind(14, source_tags_to_json(t.source_tags)));
  TAMBER_TRY_STATUS(stmt.bind(15, t.is_vinyl_rip));
  TAMBER_TRY_STATUS(stmt.bind(16, t.year));
  return {};
}

Status run_again(Statement& stmt) {
  TAMBER_TRY_STATUS(stmt.run());
  return stmt.reset();
}

Status delete_tracks_under_root(Connection& db, const std::string& root, bool keep_scanned) {
  if (root.empty()) return {};
  std::string sql = "DELETE FROM tracks WHERE ";
  sql += kUnderRoot;
  if (keep_scanned) sql += " AND path NOT IN (SELECT path FROM _scan_paths)";
  TAMBER_TRY_STATUS(db.execute(sql, root, root_prefix(root)));
  return {};
}

}  // namespace

std::string root_prefix(std::string_view root) {
  while (!root.empty() && root.back() == '/') root.remove_suffix(1);
  std::string prefix(root);
  prefix.push_back('/');
  return prefix;
}

bool path_is_under_root(std::string_view path, std::string_view root) {
  if (root.empty()) return false;
  if (path == root) return true;
  const std::string prefix = root_prefix(root);
  return path.substr(0, prefix.size()) == prefix;
}

bool has_hidden_file_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash != std::string_view::npos && slash + 1 < path.size() && path[slash + 1] == '.';
}

Status insert_library_root(const std::filesystem::path& db_path, const std::string& root) {
  if (root.empty()) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute("INSERT OR IGNORE INTO library_roots (path) VALUES (?1)", root));
  return {};
}

Result<std::vector<std::string>> load_library_roots(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare("SELECT path FROM library_roots ORDER BY path ASC"));
  return stmt.all([](const Row& row) { return row.get<std::string>(0); });
}

Status sync_scanned_tracks(const std::filesystem::path& db_path, const std::string& root,
                           const std::vector<Track>& tracks) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(db.execute_batch(
      "CREATE TEMP TABLE IF NOT EXISTS _scan_paths (path TEXT PRIMARY KEY); DELETE FROM _scan_paths"));
  {
    TAMBER_ASSIGN_OR_RETURN(auto insert, db.prepare("INSERT OR IGNORE INTO _scan_paths (path) VALUES (?1)"));
    for (const auto& track : tracks) {
      TAMBER_TRY_STATUS(insert.bind(1, track.path));
      TAMBER_TRY_STATUS(run_again(insert));
    }
  }
  TAMBER_TRY_STATUS(delete_tracks_under_root(db, root, /*keep_scanned=*/true));
  {
    TAMBER_ASSIGN_OR_RETURN(
        auto upsert,
        db.prepare("INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, format, "
                   "sample_rate, bit_depth, disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, "
                   "year, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                   "?16, CURRENT_TIMESTAMP) ON CONFLICT(path) DO UPDATE SET title = excluded.title, "
                   "artist = excluded.artist, album = excluded.album, album_artist = excluded.album_artist, "
                   "duration_seconds = excluded.duration_seconds, format = excluded.format, "
                   "sample_rate = excluded.sample_rate, bit_depth = excluded.bit_depth, "
                   "disc_number = excluded.disc_number, track_number = excluded.track_number, bpm = excluded.bpm, "
                   "genre = excluded.genre, source_tags = excluded.source_tags, "
                   "is_vinyl_rip = excluded.is_vinyl_rip, year = excluded.year "
                   // A rescan mostly finds what is stored: leave those rows
                   // (and their pages) untouched.
                   "WHERE title IS NOT excluded.title OR artist IS NOT excluded.artist "
                   "OR album IS NOT excluded.album OR album_artist IS NOT excluded.album_artist "
                   "OR duration_seconds IS NOT excluded.duration_seconds OR format IS NOT excluded.format "
                   "OR sample_rate IS NOT excluded.sample_rate OR bit_depth IS NOT excluded.bit_depth "
                   "OR disc_number IS NOT excluded.disc_number OR track_number IS NOT excluded.track_number "
                   "OR bpm IS NOT excluded.bpm OR genre IS NOT excluded.genre "
                   "OR source_tags IS NOT excluded.source_tags OR is_vinyl_rip IS NOT excluded.is_vinyl_rip "
                   "OR year IS NOT excluded.year"));
    for (const auto& track : tracks) {
      TAMBER_TRY_STATUS(bind_track_columns(upsert, track));
      TAMBER_TRY_STATUS(run_again(upsert));
    }
  }
  TAMBER_TRY_STATUS(delete_orphan_rows(db));
  return tx.commit();
}

Status delete_library_root(const std::filesystem::path& db_path, const std::string& root) {
  if (root.empty()) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(delete_tracks_under_root(db, root, /*keep_scanned=*/false));
  TAMBER_TRY_STATUS(db.execute("DELETE FROM library_roots WHERE path = ?1", root));
  TAMBER_TRY_STATUS(delete_orphan_rows(db));
  return tx.commit();
}

Result<std::int64_t> purge_hidden_tracks(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  std::vector<std::string> hidden;
  {
    // LIKE narrows to paths with a dot-named component; the file-name rule
    // decides.
    TAMBER_ASSIGN_OR_RETURN(auto select, db.prepare("SELECT path FROM tracks WHERE path LIKE '%/.%'"));
    TAMBER_TRY_STATUS(select.for_each([&](const Row& row) -> Status {
      TAMBER_ASSIGN_OR_RETURN(auto path, row.get<std::string>(0));
      if (has_hidden_file_name(path)) hidden.push_back(std::move(path));
      return {};
    }));
  }
  std::int64_t removed = 0;
  {
    TAMBER_ASSIGN_OR_RETURN(auto del, db.prepare("DELETE FROM tracks WHERE path = ?1"));
    for (const auto& path : hidden) {
      TAMBER_TRY_STATUS(del.bind(1, path));
      TAMBER_TRY_STATUS(del.run());
      removed += db.changes();
      TAMBER_TRY_STATUS(del.reset());
    }
  }
  TAMBER_TRY_STATUS(delete_orphan_rows(db));
  TAMBER_TRY_STATUS(tx.commit());
  return removed;
}

Status update_track_tags(const std::filesystem::path& db_path, const std::vector<Track>& tracks) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  {
    TAMBER_ASSIGN_OR_RETURN(
        auto update,
        db.prepare("UPDATE tracks SET title = ?2, artist = ?3, album = ?4, album_artist = ?5, "
                   "duration_seconds = ?6, format = ?7, sample_rate = ?8, bit_depth = ?9, disc_number = ?10, "
                   "track_number = ?11, bpm = ?12, genre = ?13, source_tags = ?14, is_vinyl_rip = ?15, "
                   "year = ?16 WHERE path = ?1"));
    for (const auto& track : tracks) {
      TAMBER_TRY_STATUS(bind_track_columns(update, track));
      TAMBER_TRY_STATUS(run_again(update));
    }
  }
  return tx.commit();
}

}  // namespace tamber::db
