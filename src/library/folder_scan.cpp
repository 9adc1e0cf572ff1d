#include "library/folder_scan.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <string_view>
#include <system_error>
#include <thread>

#include "library/scan_cache.h"
#include "library/tag_reader.h"
#include "platform/process_info.h"
#include "shared/model/library_order.h"
#include "shared/text.h"

namespace tamber {
namespace {

bool accepted_extension(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return false;
  const std::string_view ext = name.substr(dot + 1);
  if (ext.empty() || !is_valid_utf8(ext)) return false;
  const std::string e = lower_ascii(ext);
  for (std::string_view ok : {"mp3", "flac", "m4a", "aac", "ogg", "opus", "wav", "aif", "aiff", "alac"}) {
    if (e == ok) return true;
  }
  return false;
}

// The name tests that need no file access.
bool name_passes(std::string_view name) {
  if (!name.empty() && is_valid_utf8(name) && name.front() == '.') return false;
  return accepted_extension(name);
}

std::string join(const std::string& dir, std::string_view name) {
  std::string out = dir;
  if (out.empty() || out.back() != '/') out += '/';
  out += name;
  return out;
}

// One candidate file. When the cache holds a record of the path, the walk
// notes where and takes the file's stamp, as a lookup of one name in the open
// folder; when the file is unchanged it also puts the record in its place.
struct Found {
  std::string path;
  std::optional<std::size_t> known;  // the record's position in the cache
  std::optional<library::FileStamp> stamp;
  bool placed = false;
  std::size_t slot = 0;  // its record's index while the result is sorted
};

// Puts the cached record of an unchanged file in its place.
void place_if_unchanged(const library::ScanCache& cache, Track* places, Found& found) {
  if (!found.known || !found.stamp) return;
  if (auto known = cache.find(*found.known, *found.stamp)) {
    places[*found.known] = std::move(*known);
    found.placed = true;
  }
}

// Runs `work(k)` for every k below `count`, each on a thread of its own, the
// calling thread taking the first and any no thread could be had for (fewer
// threads only make the scan slower).
template <class F>
void on_threads(unsigned count, F&& work) {
  std::vector<std::thread> threads;
  unsigned started = 1;
  for (; started < count; ++started) {
    try {
      threads.emplace_back(work, started);
    } catch (const std::system_error&) {
      break;
    }
  }
  work(0u);
  for (unsigned k = started; k < count; ++k) work(k);
  for (auto& t : threads) t.join();
}

unsigned scan_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Walks the folders under the root on several threads: each folder listed
// adds its subfolders to a shared stack. Listings that fail are dropped and
// the walk goes on; links to folders are never descended; a path that is
// not valid UTF-8 would name no file once replaced, so its file is left out,
// loudly. Each thread keeps what it finds in its own list. Records of
// unchanged files go to `places` at their cache positions.
class FolderWalk {
 public:
  FolderWalk(const library::ScanCache* cache, Track* places, unsigned threads)
      : cache_(cache), places_(places), found_(threads) {}

  std::vector<std::vector<Found>>& run(const std::string& root) {
    pending_.push_back(root);
    unfinished_ = 1;
    on_threads(static_cast<unsigned>(found_.size()), [this](unsigned k) { work(found_[k]); });
    return found_;
  }

 private:
  void work(std::vector<Found>& out) {
    std::unique_lock lock(mutex_);
    for (;;) {
      wake_.wait(lock, [&] { return !pending_.empty() || unfinished_ == 0; });
      if (pending_.empty()) return;
      const std::string dir = std::move(pending_.back());
      pending_.pop_back();
      lock.unlock();
      std::vector<std::string> subdirs;
      list(dir, out, subdirs);
      lock.lock();
      unfinished_ += subdirs.size();
      --unfinished_;
      for (auto& d : subdirs) pending_.push_back(std::move(d));
      if (!subdirs.empty() || unfinished_ == 0) wake_.notify_all();
    }
  }

  void list(const std::string& dir, std::vector<Found>& out, std::vector<std::string>& subdirs) const {
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) return;
    const int fd = ::dirfd(handle);
    while (dirent* entry = ::readdir(handle)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        subdirs.push_back(join(dir, name));
        continue;
      }
      if (!name_passes(name)) continue;
      // Links are judged by their target; a plain entry's type is already known.
      if (type == DT_LNK) {
        struct stat st;
        if (::fstatat(fd, entry->d_name, &st, 0) != 0 || !S_ISREG(st.st_mode)) continue;
      } else if (type != DT_REG) {
        continue;
      }
      Found found{join(dir, name), std::nullopt, std::nullopt, false, 0};
      if (!is_valid_utf8(found.path)) {
        std::fprintf(stderr, "Skipping audio file whose path is not valid UTF-8: %s\n",
                     utf8_lossy(found.path).c_str());
        continue;
      }
      if (cache_) found.known = cache_->position(found.path);
      if (found.known) {
        found.stamp = library::stamp_file_at(fd, entry->d_name);
        place_if_unchanged(*cache_, places_, found);
      }
      out.push_back(std::move(found));
    }
    ::closedir(handle);
  }

  const library::ScanCache* cache_;
  Track* places_;
  std::vector<std::vector<Found>> found_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> pending_;
  std::size_t unfinished_ = 0;  // folders in the stack or being listed
};

// The candidate files under the root (or the root itself when it is a file).
std::vector<std::vector<Found>> collect_files(const std::string& root, const library::ScanCache* cache,
                                              Track* places) {
  struct stat root_st;
  if (::stat(root.c_str(), &root_st) != 0) return {};
  if (S_ISDIR(root_st.st_mode)) {
    FolderWalk walk(cache, places, scan_threads());
    return std::move(walk.run(root));
  }
  std::string_view name = root;
  while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
  const auto slash = name.rfind('/');
  if (slash != std::string_view::npos) name = name.substr(slash + 1);
  if (!S_ISREG(root_st.st_mode) || !name_passes(name)) return {};
  if (!is_valid_utf8(root)) {
    std::fprintf(stderr, "Skipping audio file whose path is not valid UTF-8: %s\n", utf8_lossy(root).c_str());
    return {};
  }
  std::vector<std::vector<Found>> out(1);
  Found found{root, cache ? cache->position(root) : std::nullopt, std::nullopt, false, 0};
  if (found.known) {
    found.stamp = library::stamp_file(root);
    place_if_unchanged(*cache, places, found);
  }
  out[0].push_back(std::move(found));
  return out;
}

// The order of compare_scanned_tracks as -1, 0 or 1.
int compare_tracks(const Track& a, const Track& b) {
  using Keys = LibraryOrderKeys<const std::optional<std::string>&, const std::optional<std::int64_t>&>;
  const auto keys = [](const Track& t) {
    return Keys{t.artist, t.album, t.disc_number, t.track_number, t.title, t.path};
  };
  return compare_library_order(keys(a), keys(b));
}

// Moves each record to its place in `order` (order[k] names the record that
// belongs at k) within the same vector: the records are large, and a second
// vector of them would be fresh memory to map. Each cycle of the permutation
// is walked once.
void apply_order(std::vector<Track>& tracks, std::vector<std::size_t>& order) {
  for (std::size_t start = 0; start < order.size(); ++start) {
    if (order[start] == start) continue;
    Track held = std::move(tracks[start]);
    std::size_t at = start;
    while (order[at] != start) {
      const std::size_t from = order[at];
      tracks[at] = std::move(tracks[from]);
      order[at] = at;
      at = from;
    }
    tracks[at] = std::move(held);
    order[at] = at;
  }
}

}  // namespace

bool compare_scanned_tracks(const Track& a, const Track& b) { return compare_tracks(a, b) < 0; }

std::vector<Track> scan_folder(const std::string& root, library::ScanCache* cache) {
  if (cache) cache->load(root);
  // The records of unchanged files go straight to the places the last scan
  // gave them, which is the sorted order when nothing else changed.
  const std::size_t cached = cache ? cache->size() : 0;
  std::vector<Track> tracks;
  tracks.reserve(cached);
  platform::map_pages_now(tracks.data(), cached * sizeof(Track));
  tracks.resize(cached);
  std::vector<std::vector<Found>> lists = collect_files(root, cache, tracks.data());
  std::vector<Found*> files;
  for (const auto& list : lists) files.reserve(files.size() + list.size());
  for (auto& list : lists)
    for (auto& f : list) files.push_back(&f);
  const std::size_t n = files.size();
  const std::size_t placed = static_cast<std::size_t>(
      std::count_if(files.begin(), files.end(), [](const Found* f) { return f->placed; }));
  // Every recorded file, unchanged, and no other: the cache stays as it is.
  if (placed == cached && n == cached) return tracks;

  // Otherwise each file has a slot: its cache position, or one past them for
  // a new file; positions of files that left stay empty.
  std::vector<std::size_t> to_read;
  std::vector<const Found*> file_in(cached, nullptr);  // by slot
  for (std::size_t i = 0; i < n; ++i) {
    Found& f = *files[i];
    if (f.known) {
      f.slot = *f.known;
      file_in[f.slot] = &f;
    } else {
      f.slot = file_in.size();
      file_in.push_back(&f);
    }
    if (!f.placed) to_read.push_back(i);
  }
  if (tracks.size() < file_in.size()) {
    tracks.reserve(file_in.size());
    platform::map_pages_now(tracks.data(), file_in.size() * sizeof(Track));
    tracks.resize(file_in.size());
  }

  // Tag reads are independent; a few threads hide the per-file I/O latency.
  // The slots are then sorted in runs, each by one thread, and the runs
  // merged: the result is in a total order (paths differ), so it matches a
  // sequential scan. When every record was read here, each thread sorts the
  // slots it filled as it finishes.
  const auto before = [&](std::size_t a, std::size_t b) {
    const int c = compare_tracks(tracks[a], tracks[b]);
    return c < 0 || (c == 0 && a < b);
  };
  const bool all_read = placed == 0;
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(scan_threads(), to_read.size() / 32 + 1));
  std::vector<std::vector<std::size_t>> runs(workers);
  // The cache's records of the files read are encoded beside the reads, each
  // thread appending to a buffer of its own; a slot notes where its record lies.
  struct Encoded {
    unsigned buffer = 0;
    std::size_t begin = 0, end = 0;
  };
  std::vector<std::string> buffers(cache ? workers : 0);
  std::vector<Encoded> encoded(cache ? file_in.size() : 0);
  std::atomic<std::size_t> next{0};
  on_threads(workers, [&](unsigned k) {
    for (std::size_t j = next++; j < to_read.size(); j = next++) {
      Found& f = *files[to_read[j]];
      // The stamp is taken before the read: a change during the read shows as
      // a changed stamp at the next scan. A file the cache has never seen
      // takes it from the read itself.
      tracks[f.slot] = read_track_tags(f.path, cache ? &f.stamp : nullptr);
      if (cache && f.stamp) {
        std::string& out = buffers[k];
        if (out.empty()) out.reserve(to_read.size() / workers * 320);
        const std::size_t begin = out.size();
        library::ScanCache::encode(out, f.path, *f.stamp, tracks[f.slot]);
        encoded[f.slot] = {k, begin, out.size()};
      }
      if (all_read) runs[k].push_back(f.slot);
    }
    if (all_read) std::sort(runs[k].begin(), runs[k].end(), before);
  });
  if (!all_read) {
    std::vector<std::size_t> filled;
    filled.reserve(n);
    for (std::size_t slot = 0; slot < file_in.size(); ++slot)
      if (file_in[slot]) filled.push_back(slot);
    const auto sorters = static_cast<unsigned>(std::min<std::size_t>(scan_threads(), n / 1024 + 1));
    runs.assign(sorters, {});
    on_threads(sorters, [&](unsigned k) {
      runs[k].assign(filled.begin() + static_cast<std::ptrdiff_t>(n * k / sorters),
                     filled.begin() + static_cast<std::ptrdiff_t>(n * (k + 1) / sorters));
      std::sort(runs[k].begin(), runs[k].end(), before);
    });
  }

  // order[k] names the slot whose record belongs at k.
  std::vector<std::size_t> order;
  order.reserve(tracks.size());
  std::vector<std::size_t> bounds{0};
  for (const auto& run : runs) {
    order.insert(order.end(), run.begin(), run.end());
    bounds.push_back(order.size());
  }
  const auto at = [&](std::size_t r) {
    return order.begin() + static_cast<std::ptrdiff_t>(bounds[std::min(r, runs.size())]);
  };
  for (std::size_t width = 1; width < runs.size(); width *= 2) {
    for (std::size_t k = 0; k + width < runs.size(); k += 2 * width) {
      std::inplace_merge(at(k), at(k + width), at(k + 2 * width), before);
    }
  }

  if (cache) {
    // The buffers are complete: views of them stay good as they move.
    std::vector<std::string_view> records;
    records.reserve(n);
    for (const std::size_t slot : order) {
      const Found& f = *file_in[slot];
      if (f.placed) {
        records.push_back(cache->record(*f.known));
      } else if (f.stamp) {
        const Encoded& e = encoded[slot];
        records.push_back(std::string_view(buffers[e.buffer]).substr(e.begin, e.end - e.begin));
      }
    }
    // Written on the cache's own thread, beside what the caller does next.
    cache->store(root, std::move(records), std::move(buffers));
  }
  // The empty slots go last and are dropped.
  for (std::size_t slot = 0; slot < file_in.size(); ++slot)
    if (!file_in[slot]) order.push_back(slot);
  apply_order(tracks, order);
  tracks.resize(n);
  return tracks;
}

}  // namespace tamber
