#include "db/scan_sync.h"

#include <sqlite3.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <type_traits>
#include <unordered_map>

#include "db/database.h"
#include "db/library_query.h"
#include "db/source_tags.h"

namespace tamber::db {
namespace {

// The statement's condition for "at or under the root"; substr/length count
// characters on both sides, so this is an exact, case-sensitive prefix test.
constexpr std::string_view kUnderRoot = "(path = ?1 OR substr(path, 1, length(?2)) = ?2)";

// Binds the sixteen tag columns, path first, from parameter `first` on.
Status bind_track_columns(Statement& stmt, const Track& t, int first = 1) {
  TAMBER_TRY_STATUS(stmt.bind(first, t.path));
  TAMBER_TRY_STATUS(stmt.bind(first + 1, t.title));
  TAMBER_TRY_STATUS(stmt.bind(first + 2, t.artist));
  TAMBER_TRY_STATUS(stmt.bind(first + 3, t.album));
  TAMBER_TRY_STATUS(stmt.bind(first + 4, t.album_artist));
  TAMBER_TRY_STATUS(stmt.bind(first + 5, t.duration_seconds));
  TAMBER_TRY_STATUS(stmt.bind(first + 6, t.format));
  TAMBER_TRY_STATUS(stmt.bind(first + 7, t.sample_rate));
  TAMBER_TRY_STATUS(stmt.bind(first + 8, t.bit_depth));
  TAMBER_TRY_STATUS(stmt.bind(first + 9, t.disc_number));
  TAMBER_TRY_STATUS(stmt.bind(first + 10, t.track_number));
  TAMBER_TRY_STATUS(stmt.bind(first + 11, t.bpm));
  TAMBER_TRY_STATUS(stmt.bind(first + 12, t.genre));
  TAMBER_TRY_STATUS(stmt.bind(first + 13, source_tags_to_json(t.source_tags)));
  TAMBER_TRY_STATUS(stmt.bind(first + 14, t.is_vinyl_rip));
  TAMBER_TRY_STATUS(stmt.bind(first + 15, t.year));
  return {};
}

Status run_again(Statement& stmt) {
  TAMBER_TRY_STATUS(stmt.run());
  return stmt.reset();
}

// The tag columns a scan writes, in the order of bind_track_columns.
constexpr std::string_view kTagColumns =
    "path, title, artist, album, album_artist, duration_seconds, format, sample_rate, bit_depth, disc_number, "
    "track_number, bpm, genre, source_tags, is_vinyl_rip, year";
constexpr int kTagColumnCount = 16;

// The upsert of `rows` records, each as the sixteen tag columns then its id:
// a conflict on the path updates the tag columns where any differs.
std::string upsert_sql(int rows) {
  std::string sql =
      "INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, format, sample_rate, "
      "bit_depth, disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, year, id, added_at) VALUES ";
  for (int r = 0; r < rows; ++r) {
    sql += r == 0 ? "(" : ", (";
    for (int c = 1; c <= kTagColumnCount + 1; ++c) sql += "?" + std::to_string(r * (kTagColumnCount + 1) + c) + ", ";
    sql += "CURRENT_TIMESTAMP)";
  }
  sql +=
      " ON CONFLICT(path) DO UPDATE SET title = excluded.title, artist = excluded.artist, album = excluded.album, "
      "album_artist = excluded.album_artist, duration_seconds = excluded.duration_seconds, "
      "format = excluded.format, sample_rate = excluded.sample_rate, bit_depth = excluded.bit_depth, "
      "disc_number = excluded.disc_number, track_number = excluded.track_number, bpm = excluded.bpm, "
      "genre = excluded.genre, source_tags = excluded.source_tags, is_vinyl_rip = excluded.is_vinyl_rip, "
      "year = excluded.year "
      "WHERE title IS NOT excluded.title OR artist IS NOT excluded.artist "
      "OR album IS NOT excluded.album OR album_artist IS NOT excluded.album_artist "
      "OR duration_seconds IS NOT excluded.duration_seconds OR format IS NOT excluded.format "
      "OR sample_rate IS NOT excluded.sample_rate OR bit_depth IS NOT excluded.bit_depth "
      "OR disc_number IS NOT excluded.disc_number OR track_number IS NOT excluded.track_number "
      "OR bpm IS NOT excluded.bpm OR genre IS NOT excluded.genre "
      "OR source_tags IS NOT excluded.source_tags OR is_vinyl_rip IS NOT excluded.is_vinyl_rip "
      "OR year IS NOT excluded.year";
  return sql;
}

// Records per upsert statement: a first import writes thousands of rows, and
// each statement also rewrites the sequence row.
constexpr int kUpsertBatch = 64;

enum class Stored : unsigned char { unknown, same, differs };
constexpr std::size_t kRepeated = static_cast<std::size_t>(-1);

std::string_view column_text(sqlite3_stmt* stmt, int column) {
  const auto* text = reinterpret_cast<const char*>(sqlite3_column_text(stmt, column));
  return text ? std::string_view(text, static_cast<std::size_t>(sqlite3_column_bytes(stmt, column)))
              : std::string_view();
}

// Equal only when the stored value is of the very storage class the upsert
// binds (a text as TEXT, a number as INTEGER, none as NULL) with the same
// bytes or value; anything else counts as different and is left to the
// upsert's own comparison.
bool same_text(sqlite3_stmt* stmt, int column, std::string_view value) {
  return sqlite3_column_type(stmt, column) == SQLITE_TEXT && column_text(stmt, column) == value;
}
bool same_text(sqlite3_stmt* stmt, int column, const std::optional<std::string>& value) {
  if (!value) return sqlite3_column_type(stmt, column) == SQLITE_NULL;
  return same_text(stmt, column, std::string_view(*value));
}
bool same_integer(sqlite3_stmt* stmt, int column, std::int64_t value) {
  return sqlite3_column_type(stmt, column) == SQLITE_INTEGER && sqlite3_column_int64(stmt, column) == value;
}
template <class T>
bool same_integer(sqlite3_stmt* stmt, int column, const std::optional<T>& value) {
  if (!value) return sqlite3_column_type(stmt, column) == SQLITE_NULL;
  if constexpr (std::is_unsigned_v<T> && sizeof(T) >= sizeof(std::int64_t)) {
    if (*value > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return false;
  }
  return same_integer(stmt, column, static_cast<std::int64_t>(*value));
}

// The stored text of each record's source tags. Neighbouring records mostly
// carry the same list (often none), so the last text is reused instead of
// writing one string per row.
class SourceTagsText {
 public:
  std::string_view of(const std::vector<std::string>& tags) {
    if (tags.empty()) return "[]";
    if (last_ == nullptr || *last_ != tags) {
      text_ = source_tags_to_json(tags);
      last_ = &tags;
    }
    return text_;
  }

 private:
  const std::vector<std::string>* last_ = nullptr;
  std::string text_;
};

// True when the row (columns as kTagColumns) holds what bind_track_columns
// would bind for the track.
bool row_holds(sqlite3_stmt* row, const Track& t, SourceTagsText& tags_text) {
  return same_text(row, 1, std::string_view(t.title)) && same_text(row, 2, t.artist) &&
         same_text(row, 3, t.album) && same_text(row, 4, t.album_artist) &&
         same_integer(row, 5, t.duration_seconds) && same_text(row, 6, t.format) &&
         same_integer(row, 7, t.sample_rate) && same_integer(row, 8, t.bit_depth) &&
         same_integer(row, 9, t.disc_number) && same_integer(row, 10, t.track_number) &&
         same_integer(row, 11, t.bpm) && same_text(row, 12, t.genre) &&
         same_text(row, 13, tags_text.of(t.source_tags)) &&
         same_integer(row, 14, std::int64_t{t.is_vinyl_rip ? 1 : 0}) && same_integer(row, 15, t.year);
}

// The first sqlite_sequence row named "tracks", as an insert statement finds
// it: its rowid and its number taken as an integer.
Result<std::optional<std::pair<std::int64_t, std::int64_t>>> track_sequence_row(Connection& db) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare("SELECT rowid, CAST(seq AS INTEGER) FROM sqlite_sequence "
                                                "WHERE name = 'tracks' ORDER BY rowid LIMIT 1"));
  TAMBER_ASSIGN_OR_RETURN(auto more, stmt.step());
  if (!more) return std::optional<std::pair<std::int64_t, std::int64_t>>();
  return std::optional(std::pair<std::int64_t, std::int64_t>(sqlite3_column_int64(stmt.raw(), 0),
                                                             sqlite3_column_int64(stmt.raw(), 1)));
}

// The number an insert into tracks draws is one above the greater of the
// sequence (none counting as 0) and the largest rowid.
Result<std::int64_t> track_sequence_base(Connection& db) {
  TAMBER_ASSIGN_OR_RETURN(auto row, track_sequence_row(db));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare("SELECT max(id) FROM tracks"));
  TAMBER_ASSIGN_OR_RETURN(auto more, stmt.step());
  const std::int64_t largest = more ? sqlite3_column_int64(stmt.raw(), 0) : 0;
  return std::max(row ? row->second : 0, largest);
}

// Sets the sequence as an insert statement leaves it: in the row it read, or
// in a new one.
Status set_track_sequence(Connection& db, std::int64_t value) {
  TAMBER_ASSIGN_OR_RETURN(auto row, track_sequence_row(db));
  if (row) {
    TAMBER_TRY_STATUS(db.execute("UPDATE sqlite_sequence SET seq = ?1 WHERE rowid = ?2", value, row->first));
  } else {
    TAMBER_TRY_STATUS(db.execute("INSERT INTO sqlite_sequence (name, seq) VALUES ('tracks', ?1)", value));
  }
  return {};
}

Status delete_tracks_under_root(Connection& db, const std::string& root) {
  if (root.empty()) return {};
  std::string sql = "DELETE FROM tracks WHERE ";
  sql += kUnderRoot;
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
                           const std::vector<Track>& tracks, ScanSyncChanges* changes) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db, TransactionKind::Immediate));

  // Which scanned records already have a row under the root, and whether
  // that row holds exactly their values. A path scanned twice is left to the
  // statement below, in order, like every record not known to be stored.
  //
  // Rows come in id order, and a rescan lists its records in the order that
  // gave them their ids, so each row is first tried against the record after
  // the last one found. Only a row that is not there needs the map of every
  // scanned path, which also tells the repeated ones; it is built then, and
  // whenever records were left unmatched, so that a repeat is never missed.
  std::vector<Stored> stored(tracks.size(), Stored::unknown);
  std::unordered_map<std::string_view, std::size_t> by_path;
  std::vector<bool> repeated;
  bool mapped = false;
  std::size_t next = 0;
  const auto map_paths = [&] {
    by_path.reserve(tracks.size());
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      const auto [it, fresh] = by_path.emplace(tracks[i].path, i);
      if (!fresh) it->second = kRepeated;
    }
    repeated.assign(tracks.size(), false);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
      if (by_path.find(tracks[i].path)->second != kRepeated) continue;
      repeated[i] = true;
      stored[i] = Stored::unknown;
    }
    mapped = true;
  };
  std::vector<std::int64_t> vanished;
  bool matched = false;
  if (!root.empty()) {
    TAMBER_ASSIGN_OR_RETURN(auto rows, db.query(std::string("SELECT ") + std::string(kTagColumns) +
                                                    ", id FROM tracks WHERE " + std::string(kUnderRoot),
                                                root, root_prefix(root)));
    sqlite3_stmt* raw = rows.raw();
    SourceTagsText tags_text;
    TAMBER_TRY_STATUS(rows.for_each([&](const Row&) -> Status {
      const std::string_view path = column_text(raw, 0);
      std::size_t index = kRepeated;
      if (next < tracks.size() && tracks[next].path == path) {
        index = next;
      } else {
        if (!mapped) map_paths();
        const auto it = by_path.find(path);
        if (it == by_path.end()) {
          vanished.push_back(sqlite3_column_int64(raw, kTagColumnCount));
          return {};
        }
        if (it->second == kRepeated) return {};
        index = it->second;
      }
      next = index + 1;
      if (mapped && repeated[index]) return {};
      stored[index] = row_holds(raw, tracks[index], tags_text) ? Stored::same : Stored::differs;
      matched = true;
      return {};
    }));
  }
  // The repeats only matter to records a row was matched to: with none (a
  // first scan) every record goes to the statement anyway.
  if (!mapped && matched && next < tracks.size()) map_paths();
  {
    TAMBER_ASSIGN_OR_RETURN(auto remove, db.prepare("DELETE FROM tracks WHERE id = ?1"));
    for (const std::int64_t id : vanished) {
      TAMBER_TRY_STATUS(remove.bind(1, id));
      TAMBER_TRY_STATUS(run_again(remove));
    }
  }

  if (!tracks.empty()) {
    // An upsert run once per record, in order, draws the next AUTOINCREMENT
    // number for each record whether it inserts or not: record i owns number
    // base + i + 1 and the sequence ends at base + count. Records known to
    // be stored skip the statement and the rest go in batches, so the
    // numbers are given explicitly and the sequence is set once.
    TAMBER_ASSIGN_OR_RETURN(const std::int64_t base, track_sequence_base(db));
    std::vector<std::size_t> pending;
    for (std::size_t i = 0; i < tracks.size(); ++i)
      if (stored[i] != Stored::same) pending.push_back(i);
    std::optional<Statement> batch;
    for (std::size_t done = 0; done < pending.size();) {
      const int rows = static_cast<int>(std::min<std::size_t>(kUpsertBatch, pending.size() - done));
      std::optional<Statement> single;
      if (rows == kUpsertBatch && !batch) {
        TAMBER_ASSIGN_OR_RETURN(auto prepared, db.prepare(upsert_sql(kUpsertBatch)));
        batch.emplace(std::move(prepared));
      } else if (rows < kUpsertBatch) {
        TAMBER_ASSIGN_OR_RETURN(auto prepared, db.prepare(upsert_sql(rows)));
        single.emplace(std::move(prepared));
      }
      Statement& upsert = rows == kUpsertBatch ? *batch : *single;
      for (int r = 0; r < rows; ++r) {
        const std::size_t i = pending[done + static_cast<std::size_t>(r)];
        const int first = r * (kTagColumnCount + 1) + 1;
        TAMBER_TRY_STATUS(bind_track_columns(upsert, tracks[i], first));
        TAMBER_TRY_STATUS(upsert.bind(first + kTagColumnCount, base + static_cast<std::int64_t>(i) + 1));
      }
      TAMBER_TRY_STATUS(run_again(upsert));
      done += static_cast<std::size_t>(rows);
    }
    TAMBER_TRY_STATUS(set_track_sequence(db, base + static_cast<std::int64_t>(tracks.size())));
  }
  // The orphan rows removed, counted by the connection's changes.
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t changed_before, query_count(db, "SELECT total_changes()"));
  TAMBER_TRY_STATUS(delete_orphan_rows(db));
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t changed_after, query_count(db, "SELECT total_changes()"));
  const bool orphans = changed_after != changed_before;
  TAMBER_TRY_STATUS(tx.commit());
  if (changes) {
    changes->rewritten.clear();
    // A record with no matched row is a new track, or a repeat of a path.
    changes->more = !vanished.empty() || orphans ||
                    std::any_of(stored.begin(), stored.end(), [](Stored s) { return s == Stored::unknown; });
    if (!changes->more) {
      for (std::size_t i = 0; i < tracks.size(); ++i)
        if (stored[i] == Stored::differs) changes->rewritten.push_back(tracks[i].path);
    }
  }
  return {};
}

Status delete_library_root(const std::filesystem::path& db_path, const std::string& root) {
  if (root.empty()) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(delete_tracks_under_root(db, root));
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
