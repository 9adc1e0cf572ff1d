#pragma once
// What the last scan of a root read from each file, kept in a file of our own
// (scan-cache.bin in the data folder, never a table of library.sqlite), so
// that a rescan reads only the files that changed since.
//
// A file counts as unchanged when its size, modification and status-change
// times, inode and device are all as recorded, and the record was made by
// this very build. The file may be deleted at any time: the next scan then
// reads every file again. It is replaced whole, through a file renamed over
// it, so it never holds half of two scans. Nothing here ever fails a scan: a
// cache that cannot be read or written is simply not used.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "library/read_stream.h"
#include "shared/model/track.h"

namespace tamber::library {

inline constexpr std::string_view kScanCacheFileName = "scan-cache.bin";

class ScanCache {
 public:
  // The cache kept in `file`; nothing is read before load(). A file that is
  // unreadable, damaged or from another build holds no records.
  explicit ScanCache(std::filesystem::path file);
  ~ScanCache();
  ScanCache(const ScanCache&) = delete;
  ScanCache& operator=(const ScanCache&) = delete;

  // Reads the file and the records of the last scan of this root (the root
  // text exactly).
  void load(const std::string& root);
  // Where the last scan of the root put the path in its result, when it
  // recorded the path at all (whatever the file's stamp).
  std::optional<std::size_t> position(std::string_view path) const;
  // The number of files the last scan of the root recorded.
  std::size_t size() const { return records_.size(); }
  // The record at that position, if it was read from this version of the
  // file. Safe to call (like position) from several threads at once.
  std::optional<Track> find(std::size_t position, const FileStamp& stamp) const;

  // One file's record as store() keeps it, appended to `out`.
  static void encode(std::string& out, std::string_view path, const FileStamp& stamp, const Track& track);
  // The loaded record at that position, as stored.
  std::string_view record(std::size_t position) const { return records_[position].whole; }

  // Replaces the root's records with what this scan found: `records` holds
  // every file the scan found, in the order of its result, each a loaded
  // record() or one encoded into `held`. Writes nothing when they are the
  // loaded records unchanged. The file is written on a thread of its own,
  // beside whatever the caller does next (inline when no thread can be had).
  void store(const std::string& root, std::vector<std::string_view> records, std::vector<std::string> held);
  // Until the file of the last store is written (load and the destructor
  // wait too).
  void wait();

 private:
  struct Record {
    std::string_view path;
    FileStamp stamp;
    std::string_view track;  // the encoded record, in loaded_
    std::string_view whole;  // the record as stored, path and stamp included
  };
  struct Section {
    std::string_view root;
    std::string_view records;
  };

  std::filesystem::path file_;
  bool usable_ = true;
  std::string loaded_;                 // the file as read
  std::vector<Section> other_roots_;  // kept as they are when the file is rewritten
  // Finds a record by path: open addressing over records_, each slot the
  // index of a record plus one (0 when empty). One flat array, where a map
  // would allocate a node per file.
  std::size_t find_slot(std::string_view path, std::size_t hash) const;

  // Writes the file with these records of the root.
  void write_file(const std::string& root, const std::vector<std::string_view>& records) const;

  std::vector<Record> records_;  // in stored order
  std::vector<std::size_t> hashes_;  // of each record's path
  std::vector<std::uint32_t> slots_;
  // The write of the last store; it reads loaded_, which stays as it is
  // until the writer is joined.
  std::thread writer_;
};

}  // namespace tamber::library
