#pragma once
// What the last scans read from each file, kept in a database file of our own
// (scan-cache.sqlite in the data folder, never a table of library.sqlite), so
// that a rescan reads only the files that changed since.
//
// A file counts as unchanged when its size, modification and status-change
// times, inode and device are all as recorded, and the record was made by
// this very build. The file may be deleted at any time: the next scan then
// reads every file again. Nothing here ever fails a scan: a cache that cannot
// be opened, read or written is simply not used.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "shared/model/track.h"

namespace tamber::library {

inline constexpr std::string_view kScanCacheFileName = "scan-cache.sqlite";

// The identity of one version of a file's content.
struct FileStamp {
  std::int64_t size = 0;
  std::int64_t modified_ns = 0;
  std::int64_t changed_ns = 0;
  std::int64_t inode = 0;
  std::int64_t device = 0;

  bool operator==(const FileStamp&) const = default;
};

// The stamp of the file at path, following links; none when it cannot be read.
std::optional<FileStamp> stamp_file(const std::string& path);

class ScanCache {
 public:
  // Opens (or creates) the cache file; a file that is unreadable or from
  // another build is started afresh.
  explicit ScanCache(std::filesystem::path file);
  ~ScanCache();
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;

  // Loads the records of the files at or under root.
  void load(const std::string& root);
  // The record read from this version of the file, if there is one.
  std::optional<Track> find(const std::string& path, const FileStamp& stamp) const;

  struct Entry {
    std::string path;
    FileStamp stamp;
    const Track* track = nullptr;
  };
  // Replaces the records under root with what this scan read: the entries'
  // paths are every file the scan found.
  void store(const std::string& root, const std::vector<Entry>& entries);

 private:
  struct Record {
    FileStamp stamp;
    std::string track_json;
  };
  struct Db;

  std::filesystem::path file_;
  std::unique_ptr<Db> db_;
  std::unordered_map<std::string, Record> records_;
};

}  // namespace tamber::library
