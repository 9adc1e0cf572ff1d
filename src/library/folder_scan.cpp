#include "library/folder_scan.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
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

bool is_regular_file(const std::string& path) {
  struct stat st;
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// Collects the candidate files under the root. Directory listings that fail are
// dropped and the walk goes on; links to directories are never descended.
std::vector<std::string> collect_files(const std::string& root) {
  std::vector<std::string> files;
  struct stat root_st;
  if (::stat(root.c_str(), &root_st) != 0) return files;
  if (!S_ISDIR(root_st.st_mode)) {
    std::string_view name = root;
    while (name.size() > 1 && name.back() == '/') name.remove_suffix(1);
    const auto slash = name.rfind('/');
    if (slash != std::string_view::npos) name = name.substr(slash + 1);
    if (S_ISREG(root_st.st_mode) && name_passes(name)) files.push_back(root);
    return files;
  }
  std::vector<std::string> pending{root};
  while (!pending.empty()) {
    const std::string dir = std::move(pending.back());
    pending.pop_back();
    DIR* handle = ::opendir(dir.c_str());
    if (handle == nullptr) continue;
    std::vector<std::string> subdirs;
    while (dirent* entry = ::readdir(handle)) {
      const std::string_view name = entry->d_name;
      if (name == "." || name == "..") continue;
      unsigned char type = entry->d_type;
      std::string path = join(dir, name);
      if (type == DT_UNKNOWN) {
        struct stat st;
        if (::lstat(path.c_str(), &st) != 0) continue;
        type = S_ISDIR(st.st_mode) ? DT_DIR : S_ISLNK(st.st_mode) ? DT_LNK : S_ISREG(st.st_mode) ? DT_REG : DT_UNKNOWN;
      }
      if (type == DT_DIR) {
        subdirs.push_back(std::move(path));
        continue;
      }
      if (!name_passes(name)) continue;
      // Links are judged by their target; a plain entry's type is already known.
      if (type == DT_REG || (type == DT_LNK && is_regular_file(path))) files.push_back(std::move(path));
    }
    ::closedir(handle);
    // Depth-first, in listing order.
    for (auto it = subdirs.rbegin(); it != subdirs.rend(); ++it) pending.push_back(std::move(*it));
  }
  return files;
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

}  // namespace

namespace {

// Sorts an order of indexes and moves each record into its place within the
// same vector: the records are large, a sort moves its elements many times,
// and a second vector of them would be fresh memory to map.
void sort_tracks(std::vector<Track>& tracks) {
  if (tracks.size() < 2) return;
  std::vector<std::size_t> order(tracks.size());
  for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return compare_scanned_tracks(tracks[a], tracks[b]); });
  // order[k] names the record that belongs at k; each cycle of the
  // permutation is walked once.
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

bool compare_scanned_tracks(const Track& a, const Track& b) {
  int c = compare_optional(a.artist, b.artist);
  if (c == 0) c = compare_optional(a.album, b.album);
  if (c == 0) c = compare_optional(a.disc_number, b.disc_number);
  if (c == 0) c = compare_optional(a.track_number, b.track_number);
  if (c == 0) c = compare_bytes(a.title, b.title);
  if (c == 0) c = compare_bytes(a.path, b.path);
  return c < 0;
}

std::vector<Track> scan_folder(const std::string& root, library::ScanCache* cache) {
  std::vector<std::string> files = collect_files(root);
  // A replaced path would name no file: such files are left out, loudly.
  std::erase_if(files, [](const std::string& path) {
    if (is_valid_utf8(path)) return false;
    std::fprintf(stderr, "Skipping audio file whose path is not valid UTF-8: %s\n",
                 utf8_lossy(path).c_str());
    return true;
  });

  if (cache) cache->load(root);
  std::vector<Track> tracks;
  tracks.reserve(files.size());
  platform::map_pages_now(tracks.data(), files.size() * sizeof(Track));
  tracks.resize(files.size());
  std::vector<std::optional<library::FileStamp>> stamps(cache ? files.size() : 0);
  // Tag reads are independent; a few threads hide the per-file I/O latency. The
  // result is sorted by a total order afterwards, so it matches a sequential scan.
  const unsigned hardware = std::max(1u, std::thread::hardware_concurrency());
  const unsigned workers =
      static_cast<unsigned>(std::min<std::size_t>({hardware, 8, files.size() / 32 + 1}));
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    for (std::size_t i = next++; i < files.size(); i = next++) {
      // The stamp is taken before the read: a change during the read shows as
      // a changed stamp at the next scan. A file the cache has never seen
      // takes it from the read itself.
      if (cache && cache->knows(files[i])) {
        if (const auto stamp = library::stamp_file(files[i])) {
          if (auto known = cache->find(files[i], *stamp)) {
            stamps[i] = stamp;
            tracks[i] = std::move(*known);
            continue;
          }
        }
      }
      tracks[i] = read_track_tags(files[i], cache ? &stamps[i] : nullptr);
    }
  };
  std::vector<std::thread> threads;
  for (unsigned i = 1; i < workers; ++i) {
    try {
      threads.emplace_back(work);
    } catch (const std::system_error&) {
      break;  // fewer helpers only make the scan slower
    }
  }
  work();
  for (auto& t : threads) t.join();

  if (cache) {
    std::vector<library::ScanCache::Entry> entries;
    entries.reserve(files.size());
    for (std::size_t i = 0; i < files.size(); ++i) {
      if (stamps[i]) entries.push_back({files[i], *stamps[i], &tracks[i]});
    }
    cache->store(root, entries);
  }
  sort_tracks(tracks);
  return tracks;
}

}  // namespace tamber
