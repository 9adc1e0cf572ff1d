/*
 * Keeps one row per downloaded track, keyed by track path, with a single, a full and an upsert
 * path plus deletion. Both loads share one column list and one row mapper, so their order has to
 * match.
 */
#include "db/offline_store.h"

#include "db/database.h"

namespace tamber::db {
namespace {

// The order fixes the indexes 0 to 5 in map_download; each query appends its own WHERE or ORDER
// BY.
constexpr std::string_view kColumns =
    "SELECT track_path, local_path, content_type, quality, file_size, downloaded_at FROM offline_downloads";

Result<OfflineDownload> map_download(const Row& row) {
  OfflineDownload d;
  TAMBER_ASSIGN_OR_RETURN(d.track_path, row.get<std::string>(0));
  TAMBER_ASSIGN_OR_RETURN(d.local_path, row.get<std::string>(1));
  TAMBER_ASSIGN_OR_RETURN(d.content_type, row.get<std::optional<std::string>>(2));
  TAMBER_ASSIGN_OR_RETURN(auto quality, row.get<std::string>(3));
  // Any text other than "streaming" is read as original, so an unknown quality does not fail the
  // load.
  d.quality = quality == "streaming" ? AudioQuality::streaming : AudioQuality::original;
  TAMBER_ASSIGN_OR_RETURN(auto size, row.get<std::optional<std::int64_t>>(4));
  // A negative size becomes 0, as the cast would turn -1 into 18446744073709551615. NULL leaves
  // the size unset.
  if (size) d.file_size = static_cast<std::uint64_t>(*size < 0 ? 0 : *size);
  TAMBER_ASSIGN_OR_RETURN(d.downloaded_at, row.get<std::string>(5));
  return d;
}

}  // namespace

Result<std::optional<OfflineDownload>> load_offline_download(const std::filesystem::path& db_path,
                                                             const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(std::string(kColumns) + " WHERE track_path = ?1", track_path));
  return stmt.optional_row(map_download);
}

Result<std::vector<OfflineDownload>> load_offline_downloads(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt,
                          db.prepare(std::string(kColumns) + " ORDER BY downloaded_at DESC, track_path ASC"));
  return stmt.all(map_download);
}

// A second download of the same track replaces every column except the key. The caller supplies
// downloaded_at, which decides the place in the list.
Status upsert_offline_download(const std::filesystem::path& db_path, const OfflineDownload& d) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "INSERT INTO offline_downloads (track_path, local_path, content_type, quality, file_size, downloaded_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, ?6) ON CONFLICT(track_path) DO UPDATE SET local_path = excluded.local_path, "
      "content_type = excluded.content_type, quality = excluded.quality, file_size = excluded.file_size, "
      "downloaded_at = excluded.downloaded_at",
      d.track_path, d.local_path, d.content_type, std::string(to_text(d.quality)), d.file_size, d.downloaded_at));
  return {};
}

// The number of deleted rows is not looked at, so a path without a row also succeeds.
Status delete_offline_download(const std::filesystem::path& db_path, const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute("DELETE FROM offline_downloads WHERE track_path = ?1", track_path));
  return {};
}

}  // namespace tamber::db
