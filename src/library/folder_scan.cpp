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
// folder.
struct Found {
  std::string path;
  std::optional<std::size_t> known;  // the record's position in the cache
  std::optional<library::FileStamp> stamp;
};

// Runs `work(k)` on `count` threads, the calling thread being the first.
template <class F>
void on_threads(unsigned count, F&& work) {
  std::vector<std::thread> threads;
  for (unsigned k = 1; k < count; ++k) {
    try {
      threads.emplace_back(work, k);
    } catch (const std::system_error&) {
      break;  // fewer helpers only make the scan slower
    }
  }
  work(0u);
  for (auto& t : threads) t.join();
}

unsigned scan_threads() { return std::clamp(std::thread::hardware_concurrency(), 1u, 8u); }

// Walks the folders under the root on several threads: each folder listed
// adds its subfolders to a shared stack. Listings that fail are dropped and
// the walk goes on; links to folders are never descended; a path that is
// not valid UTF-8 would name no file once replaced, so its file is left out,
// loudly. Each thread keeps what it finds in its own list.
class FolderWalk {
 public:
  FolderWalk(const library::ScanCache* cache, unsigned threads) : cache_(cache), found_(threads) {}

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
      Found found{join(dir, name), std::nullopt, std::nullopt};
      if (!is_valid_utf8(found.path)) {
        std::fprintf(stderr, "Skipping audio file whose path is not valid UTF-8: %s\n",
                     utf8_lossy(found.path).c_str());
        continue;
      }
      if (cache_) found.known = cache_->position(found.path);
      if (found.known) found.stamp = library::stamp_file_at(fd, entry->d_name);
      out.push_back(std::move(found));
    }
    ::closedir(handle);
  }

  const library::ScanCache* cache_;
  std::vector<std::vector<Found>> found_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::string> pending_;
  std::size_t unfinished_ = 0;  // folders in the stack or being listed
};

// The candidate files under the root (or the root itself when it is a file).
std::vector<std::vector<Found>> collect_files(const std::string& root, const library::ScanCache* cache) {
  struct stat root_st;
  if (::stat(root.c_str(), &root_st) != 0) return {};
  if (S_ISDIR(root_st.st_mode)) {
    FolderWalk walk(cache, scan_threads());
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
  Found found{root, cache ? cache->position(root) : std::nullopt, std::nullopt};
  if (found.known) found.stamp = library::stamp_file(root);
  out[0].push_back(std::move(found));
  return out;
}

int compare_bytes(std::string_view a, std::string_view b) {
  // std::string_view compares with char_traits<char>, which compares as
  // unsigned char: byte order of the UTF-8 form.
  const int c = a.compare(b);
  return c < 0 ? -1 : c > 0 ? 1 : 0;
}

template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a && !b) return 0;
  if (!a) return -1;
  if (!b) return 1;
  if constexpr (std::is_same_v<T, std::string>) {
    return compare_bytes(*a, *b);
  } else {
    return *a < *b ? -1 : *b < *a ? 1 : 0;
  }
}

// The order of compare_scanned_tracks as -1, 0 or 1.
int compare_tracks(const Track& a, const Track& b) {
  int c = compare_optional(a.artist, b.artist);
  if (c == 0) c = compare_optional(a.album, b.album);
  if (c == 0) c = compare_optional(a.disc_number, b.disc_number);
  if (c == 0) c = compare_optional(a.track_number, b.track_number);
  if (c == 0) c = compare_bytes(a.title, b.title);
  if (c == 0) c = compare_bytes(a.path, b.path);
  return c;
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
  std::vector<std::vector<Found>> lists = collect_files(root, cache);
  std::vector<Found*> files;
  for (const auto& list : lists) files.reserve(files.size() + list.size());
  for (auto& list : lists)
    for (auto& f : list) files.push_back(&f);
  const std::size_t n = files.size();

  // When the walk found exactly the files the last scan recorded, each record
  // goes to the place that scan gave it. With every file unchanged those
  // places are the sorted order already; otherwise they are slots like any
  // other and the records are sorted as usual.
  const bool in_cached_places =
      cache && cache->size() == n &&
      std::all_of(files.begin(), files.end(), [](const Found* f) { return f->known && f->stamp; });
  std::vector<Track> tracks;
  tracks.reserve(n);
  platform::map_pages_now(tracks.data(), n * sizeof(Track));
  tracks.resize(n);
  std::vector<const Found*> file_in(n);  // by slot

  // Tag reads are independent; a few threads hide the per-file I/O latency.
  // Each thread sorts the slots it filled as it finishes, unless nothing had
  // to be read, and the runs are merged: the result is in a total order
  // (paths differ), so it matches a sequential scan.
  const auto before = [&](std::size_t a, std::size_t b) {
    const int c = compare_tracks(tracks[a], tracks[b]);
    return c < 0 || (c == 0 && a < b);
  };
  const auto workers = static_cast<unsigned>(std::min<std::size_t>(scan_threads(), n / 32 + 1));
  std::vector<std::vector<std::size_t>> runs(workers);
  std::vector<char> run_sorted(workers, 0);
  std::atomic<std::size_t> next{0}, reads{0};
  on_threads(workers, [&](unsigned k) {
    for (std::size_t i = next++; i < n; i = next++) {
      Found& f = *files[i];
      const std::size_t slot = in_cached_places ? *f.known : i;
      runs[k].push_back(slot);
      file_in[slot] = &f;
      // The stamp is taken before the read: a change during the read shows as
      // a changed stamp at the next scan. A file the cache has never seen
      // takes it from the read itself.
      if (f.known && f.stamp) {
        if (auto known = cache->find(*f.known, *f.stamp)) {
          tracks[slot] = std::move(*known);
          continue;
        }
      }
      ++reads;
      tracks[slot] = read_track_tags(f.path, cache ? &f.stamp : nullptr);
    }
    if (!in_cached_places || reads > 0) {
      std::sort(runs[k].begin(), runs[k].end(), before);
      run_sorted[k] = 1;
    }
  });

  // order[k] names the slot whose record belongs at k.
  std::vector<std::size_t> order;
  const bool sorted = in_cached_places && reads == 0;
  if (!sorted) {
    order.reserve(n);
    std::vector<std::size_t> bounds{0};
    for (unsigned k = 0; k < workers; ++k) {
      if (!run_sorted[k]) std::sort(runs[k].begin(), runs[k].end(), before);
      order.insert(order.end(), runs[k].begin(), runs[k].end());
      bounds.push_back(order.size());
    }
    const auto at = [&](std::size_t r) {
      return order.begin() + static_cast<std::ptrdiff_t>(bounds[std::min<std::size_t>(r, workers)]);
    };
    for (std::size_t width = 1; width < workers; width *= 2) {
      for (std::size_t k = 0; k + width < workers; k += 2 * width) {
        std::inplace_merge(at(k), at(k + width), at(k + 2 * width), before);
      }
    }
  }
  const auto slot_at = [&](std::size_t k) { return sorted ? k : order[k]; };

  if (cache) {
    std::vector<library::ScanCache::Entry> entries;
    entries.reserve(n);
    for (std::size_t k = 0; k < n; ++k) {
      const Found& f = *file_in[slot_at(k)];
      if (f.stamp) entries.push_back({f.path, *f.stamp, &tracks[slot_at(k)]});
    }
    cache->store(root, entries);
  }
  if (!sorted) apply_order(tracks, order);
  return tracks;
}

}  // namespace tamber
