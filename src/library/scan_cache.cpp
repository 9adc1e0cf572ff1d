#include "library/scan_cache.h"

#include <taglib/taglib.h>

#include <cstdio>
#include <system_error>
#include <unordered_set>

#include <fmt/format.h>

#include "db/database.h"
#include "db/scan_sync.h"
#include "platform/process_info.h"

namespace tamber::library {

namespace {

// Bumped when the layout of this file changes.
constexpr int kLayout = 1;

constexpr std::string_view kSchema =
    "CREATE TABLE IF NOT EXISTS meta (key TEXT PRIMARY KEY, value TEXT NOT NULL);"
    "CREATE TABLE IF NOT EXISTS files (path TEXT PRIMARY KEY, size INTEGER NOT NULL, modified_ns INTEGER NOT NULL, "
    "changed_ns INTEGER NOT NULL, inode INTEGER NOT NULL, device INTEGER NOT NULL, track TEXT NOT NULL)";

// Records are only good for the reader that made them.
std::string reader_identity() {
  return fmt::format("{} taglib {}.{}.{} {}", kLayout, TAGLIB_MAJOR_VERSION, TAGLIB_MINOR_VERSION,
                     TAGLIB_PATCH_VERSION, platform::executable_stamp());
}

std::int64_t nanoseconds(const struct timespec& t) {
  return static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + static_cast<std::int64_t>(t.tv_nsec);
}

void warn(const std::filesystem::path& file, const Error& error) {
  std::fprintf(stderr, "Scan cache %s not used: %s\n", file.string().c_str(), error.message().c_str());
}

}  // namespace

std::optional<FileStamp> stamp_file(const std::string& path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  FileStamp s;
  s.size = static_cast<std::int64_t>(st.st_size);
  s.modified_ns = nanoseconds(st.st_mtim);
  s.changed_ns = nanoseconds(st.st_ctim);
  s.inode = static_cast<std::int64_t>(st.st_ino);
  s.device = static_cast<std::int64_t>(st.st_dev);
  return s;
}

struct ScanCache::Db {
  db::Connection connection;
};

namespace {

Result<db::Connection> open_cache(const std::filesystem::path& file) {
  TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(file));
  TAMBER_TRY_STATUS(db.execute_batch(kSchema));
  const std::string identity = reader_identity();
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT value FROM meta WHERE key = 'reader'"));
  TAMBER_ASSIGN_OR_RETURN(auto stored, stmt.optional_row([](const db::Row& r) { return r.get<std::string>(0); }));
  if (stored != identity) {
    TAMBER_ASSIGN_OR_RETURN(auto tx, db::Transaction::begin(db));
    TAMBER_TRY_STATUS(db.execute("DELETE FROM files"));
    TAMBER_TRY_STATUS(db.execute("INSERT OR REPLACE INTO meta (key, value) VALUES ('reader', ?1)", identity));
    TAMBER_TRY_STATUS(tx.commit());
  }
  return db;
}

}  // namespace

ScanCache::ScanCache(std::filesystem::path file) : file_(std::move(file)) {
  auto db = open_cache(file_);
  if (!db.ok()) {
    // Not a database of ours any more (damaged, or something else): start
    // again from an empty file.
    std::error_code ec;
    std::filesystem::remove(file_, ec);
    db = open_cache(file_);
  }
  if (!db.ok()) {
    warn(file_, db.error());
    return;
  }
  db_ = std::make_unique<Db>(Db{std::move(db).value()});
}

ScanCache::~ScanCache() = default;

void ScanCache::load(const std::string& root) {
  records_.clear();
  if (!db_ || root.empty()) return;
  auto loaded = [&]() -> Status {
    TAMBER_ASSIGN_OR_RETURN(
        auto stmt, db_->connection.query("SELECT path, size, modified_ns, changed_ns, inode, device, track FROM files "
                                         "WHERE path = ?1 OR substr(path, 1, length(?2)) = ?2",
                                         root, db::root_prefix(root)));
    return stmt.for_each([&](const db::Row& row) -> Status {
      TAMBER_ASSIGN_OR_RETURN(auto path, row.get<std::string>(0));
      Record r;
      TAMBER_ASSIGN_OR_RETURN(r.stamp.size, row.get<std::int64_t>(1));
      TAMBER_ASSIGN_OR_RETURN(r.stamp.modified_ns, row.get<std::int64_t>(2));
      TAMBER_ASSIGN_OR_RETURN(r.stamp.changed_ns, row.get<std::int64_t>(3));
      TAMBER_ASSIGN_OR_RETURN(r.stamp.inode, row.get<std::int64_t>(4));
      TAMBER_ASSIGN_OR_RETURN(r.stamp.device, row.get<std::int64_t>(5));
      TAMBER_ASSIGN_OR_RETURN(r.track_json, row.get<std::string>(6));
      records_.emplace(std::move(path), std::move(r));
      return {};
    });
  }();
  if (!loaded.ok()) {
    warn(file_, loaded.error());
    records_.clear();
  }
}

std::optional<Track> ScanCache::find(const std::string& path, const FileStamp& stamp) const {
  const auto it = records_.find(path);
  if (it == records_.end() || !(it->second.stamp == stamp)) return std::nullopt;
  auto track = deserialize_track(it->second.track_json);
  if (!track.ok() || track->path != path) return std::nullopt;
  return std::move(track).value();
}

void ScanCache::store(const std::string& root, const std::vector<Entry>& entries) {
  if (!db_ || root.empty()) return;
  auto stored = [&]() -> Status {
    db::Connection& db = db_->connection;
    TAMBER_ASSIGN_OR_RETURN(auto tx, db::Transaction::begin(db, db::TransactionKind::Immediate));
    std::unordered_set<std::string_view> seen;
    seen.reserve(entries.size());
    TAMBER_ASSIGN_OR_RETURN(auto upsert, db.prepare("INSERT OR REPLACE INTO files (path, size, modified_ns, "
                                                    "changed_ns, inode, device, track) VALUES (?1, ?2, ?3, ?4, ?5, "
                                                    "?6, ?7)"));
    for (const auto& e : entries) {
      seen.insert(e.path);
      const auto known = records_.find(e.path);
      if (known != records_.end() && known->second.stamp == e.stamp) continue;
      if (!e.track) continue;
      TAMBER_TRY_STATUS(upsert.bind_all(e.path, e.stamp.size, e.stamp.modified_ns, e.stamp.changed_ns,
                                        e.stamp.inode, e.stamp.device, serialize_track(*e.track)));
      TAMBER_TRY_STATUS(upsert.run());
      TAMBER_TRY_STATUS(upsert.reset());
    }
    TAMBER_ASSIGN_OR_RETURN(auto remove, db.prepare("DELETE FROM files WHERE path = ?1"));
    for (const auto& [path, record] : records_) {
      if (seen.count(path)) continue;
      TAMBER_TRY_STATUS(remove.bind_all(path));
      TAMBER_TRY_STATUS(remove.run());
      TAMBER_TRY_STATUS(remove.reset());
    }
    return tx.commit();
  }();
  if (!stored.ok()) warn(file_, stored.error());
}

}  // namespace tamber::library
