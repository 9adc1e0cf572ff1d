/*
 * Stores loudness results keyed by track path and reads them back in two ways: a freshness listing
 * over the whole library, and single gain lookups for local and backend tracks. The writer pushes
 * a batch through one prepared upsert inside a transaction, while both gain lookups share one
 * helper and differ only in the table they query.
 */
#include "db/loudness_store.h"

#include "db/database.h"

namespace tamber::db {
namespace {

// Placeholders 1 to 7 follow the order of bind_all in upsert_track_loudness. The conflict clause
// relies on track_path being unique in the table.
constexpr std::string_view kUpsertSql =
    "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, "
    "file_size, file_modified_at, analysis_version, analyzed_at) "
    "VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, CURRENT_TIMESTAMP) "
    "ON CONFLICT(track_path) DO UPDATE SET "
    "integrated_lufs = excluded.integrated_lufs, "
    "true_peak_db = excluded.true_peak_db, "
    "target_gain_db = excluded.target_gain_db, "
    "file_size = excluded.file_size, "
    "file_modified_at = excluded.file_modified_at, "
    "analysis_version = excluded.analysis_version, "
    "analyzed_at = excluded.analyzed_at";

// The LEFT JOIN keeps tracks that have no result yet; their three freshness columns come back
// NULL.
constexpr std::string_view kFreshnessSql =
    "SELECT t.path, tl.file_size, tl.file_modified_at, tl.analysis_version "
    "FROM tracks t LEFT JOIN track_loudness tl ON tl.track_path = t.path "
    "ORDER BY t.path";

// Expects a statement with one placeholder, the path, and the gain as its first column. No
// matching row gives nullopt, which is distinct from a stored gain of 0.
Result<std::optional<float>> load_gain(const std::filesystem::path& db_path, std::string_view sql,
                                       const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(sql, track_path));
  // The column holds REAL or INTEGER; get<float> refuses every other class.
  return stmt.optional_row([](const Row& row) { return row.get<float>(0); });
}

}  // namespace

Result<LoudnessFreshnessRow> map_loudness_freshness_row(const Row& row) {
  LoudnessFreshnessRow out;
  TAMBER_ASSIGN_OR_RETURN(out.track_path, row.get<std::string>(0));
  TAMBER_ASSIGN_OR_RETURN(out.file_size, row.get<std::optional<int64_t>>(1));
  TAMBER_ASSIGN_OR_RETURN(out.file_modified_at, row.get<std::optional<int64_t>>(2));
  TAMBER_ASSIGN_OR_RETURN(out.analysis_version, row.get<std::optional<int64_t>>(3));
  return out;
}

Status upsert_track_loudness(const std::filesystem::path& db_path,
                             const std::vector<TrackLoudnessRow>& rows) {
  if (rows.empty()) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // A deferred transaction in SQLite takes the write lock at the first insert, not here.
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db, TransactionKind::Deferred));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare(kUpsertSql));
  for (const auto& r : rows) {
    // The single-precision values widen exactly to the stored doubles.
    TAMBER_TRY_STATUS(stmt.bind_all(r.track_path, static_cast<double>(r.integrated_lufs),
                                    static_cast<double>(r.true_peak_db),
                                    static_cast<double>(r.target_gain_db), r.file_size,
                                    r.file_modified_at, r.analysis_version));
    TAMBER_TRY_STATUS(stmt.run());
    // SQLite accepts new bindings only on a reset statement, so the next row depends on this.
    TAMBER_TRY_STATUS(stmt.reset());
  }
  // Any earlier return leaves the transaction uncommitted, and the rows already run are rolled
  // back.
  return tx.commit();
}

Result<std::vector<LoudnessFreshnessRow>> load_loudness_freshness(
    const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare(kFreshnessSql));
  return stmt.all(map_loudness_freshness_row);
}

Result<std::optional<float>> load_track_gain(const std::filesystem::path& db_path,
                                             const std::string& track_path) {
  return load_gain(db_path, "SELECT target_gain_db FROM track_loudness WHERE track_path = ?1",
                   track_path);
}

Result<std::optional<float>> load_backend_track_gain(const std::filesystem::path& db_path,
                                                     const std::string& track_path) {
  return load_gain(db_path,
                   "SELECT target_gain_db FROM backend_track_loudness WHERE track_path = ?1",
                   track_path);
}

}  // namespace tamber::db
