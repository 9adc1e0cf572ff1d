#include "library/tag_writer.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <memory>
#include <mutex>

#include "library/source_tags.h"
#include "library/tag_file.h"
#include "library/tag_reader.h"
#include "shared/text.h"

namespace tamber {
namespace {

using library::AudioFile;
using library::TagKind;

std::atomic<library::BeforeReplaceHook> g_before_replace{nullptr};

std::string errno_text(int err) { return std::strerror(err); }

// One mutex per file (device and inode), alive while someone holds or waits.
class FileLocks {
 public:
  using Key = std::pair<dev_t, ino_t>;
  struct Entry {
    std::mutex mutex;
    int users = 0;
  };

  Entry* acquire(Key key) {
    Entry* entry;
    {
      std::lock_guard guard(map_mutex_);
      auto& slot = entries_[key];
      if (!slot) slot = std::make_unique<Entry>();
      ++slot->users;
      entry = slot.get();
    }
    entry->mutex.lock();
    return entry;
  }

  void release(Key key, Entry* entry) {
    entry->mutex.unlock();
    std::lock_guard guard(map_mutex_);
    if (--entry->users == 0) entries_.erase(key);
  }

 private:
  std::mutex map_mutex_;
  std::map<Key, std::unique_ptr<Entry>> entries_;
};

FileLocks& file_locks() {
  static FileLocks locks;
  return locks;
}

class FileLockGuard {
 public:
  FileLockGuard(FileLocks::Key key) : key_(key), entry_(file_locks().acquire(key)) {}
  ~FileLockGuard() { file_locks().release(key_, entry_); }
  FileLockGuard(const FileLockGuard&) = delete;
  FileLockGuard& operator=(const FileLockGuard&) = delete;

 private:
  FileLocks::Key key_;
  FileLocks::Entry* entry_;
};

class Fd {
 public:
  explicit Fd(int fd = -1) : fd_(fd) {}
  ~Fd() { reset(); }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }
  void reset(int fd = -1) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = fd;
  }

 private:
  int fd_;
};

// The edited copy beside the original; removed unless it replaced the original.
class TempCopy {
 public:
  ~TempCopy() {
    if (!path_.empty() && !committed_) ::unlink(path_.c_str());
  }
  std::string path_;
  Fd fd_;
  bool committed_ = false;
};

std::string folder_of(const std::string& path) {
  const auto slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

std::string name_of(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

// The name of the edited copy beside `real`, up to its random suffix.
std::string copy_prefix(const std::string& real) {
  std::string prefix(1, '.');
  prefix += name_of(real);
  prefix += ".tamber-";
  return prefix;
}

bool copy_contents(int from, int to) {
  std::vector<char> buffer(1 << 18);
  for (;;) {
    const ssize_t n = ::read(from, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    ssize_t done = 0;
    while (done < n) {
      const ssize_t w = ::write(to, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return false;
      done += w;
    }
  }
}

// Copies left behind by a writer that was killed before its rename: under the
// file's lock no live writer of this process owns one, and an hour's age keeps
// clear of a second running instance.
void remove_stale_copies(const std::string& real) {
  const std::string folder = folder_of(real);
  const std::string prefix = copy_prefix(real);
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return;
  const auto now = std::time(nullptr);
  while (dirent* entry = ::readdir(dir)) {
    const std::string_view name = entry->d_name;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) continue;
    const std::string path = folder + "/" + std::string(name);
    struct stat st;
    if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && now - st.st_mtime > 3600) {
      ::unlink(path.c_str());
    }
  }
  ::closedir(dir);
}

enum class CopyOutcome { made, no_room_in_folder, failed };

// Makes the copy of `real` in its own folder, with the original's mode and,
// where allowed, its owner. `no_room_in_folder` when the folder takes no new
// file (not writable); `failed` with errno set when the copy itself failed.
CopyOutcome make_temp_copy(const std::string& real, const struct stat& st, TempCopy& temp,
                           int& err) {
  std::string templ = folder_of(real) + "/" + copy_prefix(real) + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int fd = ::mkostemp(buf.data(), O_CLOEXEC);
  if (fd < 0) {
    err = errno;
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? CopyOutcome::no_room_in_folder
                                                                  : CopyOutcome::failed;
  }
  temp.path_ = buf.data();
  temp.fd_.reset(fd);
  Fd source(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0 || !copy_contents(source.get(), fd)) {
    err = errno;
    return CopyOutcome::failed;
  }
  ::fchmod(fd, st.st_mode & 07777);
  if (::fchown(fd, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: keep our ownership, the mode still applies.
  }
  return CopyOutcome::made;
}

void sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

using Edit = std::function<void(AudioFile&, TagKind)>;

Result<Track> write_tags(const std::string& path, const Edit& edit) {
  // Links are resolved: the copy goes beside the real file, and the link stays.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return Error(fmt::format("Unable to open {}: {}", utf8_lossy(path), errno_text(errno)));
  }
  const std::string real = resolved;
  const std::string shown = utf8_lossy(path);

  // The container comes from the name the caller gave, as when reading: a link
  // named song.flac reads as FLAC whatever its target is called.
  const std::string name = name_of(path);
  const auto dot = name.rfind('.');
  const auto format = (dot == std::string::npos || dot == 0)
                          ? std::nullopt
                          : library::audio_format_for_extension(std::string_view(name).substr(dot + 1));
  if (!format) return Error(fmt::format("Unsupported audio format: {}", shown));

  // Lock by device and inode, then check the path still names that file: a
  // writer that finished meanwhile has replaced it with a new inode.
  std::unique_ptr<FileLockGuard> lock;
  struct stat st {};
  for (int attempt = 0;; ++attempt) {
    if (::stat(real.c_str(), &st) != 0) {
      return Error(fmt::format("Unable to open {}: {}", shown, errno_text(errno)));
    }
    lock = std::make_unique<FileLockGuard>(FileLocks::Key{st.st_dev, st.st_ino});
    struct stat again {};
    if (::stat(real.c_str(), &again) != 0) {
      return Error(fmt::format("Unable to open {}: {}", shown, errno_text(errno)));
    }
    if ((again.st_dev == st.st_dev && again.st_ino == st.st_ino) || attempt >= 16) {
      st = again;
      break;
    }
    lock.reset();
  }

  // The user's own refusal (a read-only file) stands even though a copy could
  // be renamed over it.
  {
    Fd probe(::open(real.c_str(), O_WRONLY | O_CLOEXEC));
    if (probe.get() < 0) {
      return Error(fmt::format("Unable to write tags to {}: {}", shown, errno_text(errno)));
    }
  }

  // Other hard links would keep the old contents after a rename, and a folder
  // we cannot write to takes no copy: those files are saved in place.
  TempCopy temp;
  bool use_copy = false;
  if (st.st_nlink == 1) {
    remove_stale_copies(real);
    int err = 0;
    switch (make_temp_copy(real, st, temp, err)) {
      case CopyOutcome::made:
        use_copy = true;
        break;
      case CopyOutcome::no_room_in_folder:
        break;
      case CopyOutcome::failed:
        // A disk that cannot take the copy would not take an in-place save either.
        return Error(fmt::format("Unable to save tags to {}: {}", shown, errno_text(err)));
    }
  }
  const std::string target = use_copy ? temp.path_ : real;

  {
    std::unique_ptr<AudioFile> file = AudioFile::open(target, *format, /*read_only=*/false);
    if (!file) return Error(fmt::format("Unable to read tags from {}", shown));
    const TagKind kind = file->ensure_primary_tag();
    edit(*file, kind);
    if (!file->save()) return Error(fmt::format("Unable to save tags to {}", shown));
  }

  if (use_copy) {
    if (::fsync(temp.fd_.get()) != 0) {
      return Error(fmt::format("Unable to save tags to {}: {}", shown, errno_text(errno)));
    }
    temp.fd_.reset();
    if (auto hook = g_before_replace.load()) {
      TAMBER_TRY_STATUS(hook(real));
    }
    if (::rename(temp.path_.c_str(), real.c_str()) != 0) {
      return Error(fmt::format("Unable to save tags to {}: {}", shown, errno_text(errno)));
    }
    temp.committed_ = true;
    sync_folder(folder_of(real));
  } else {
    Fd written(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
    if (written.get() >= 0) ::fsync(written.get());
  }
  lock.reset();
  return read_track_tags(path);
}

}  // namespace

Result<Track> write_track_bpm_tag(const std::string& path, std::optional<std::int64_t> bpm) {
  std::optional<long long> value;
  if (bpm && *bpm > 0) value = *bpm;
  return write_tags(path, [&](AudioFile& file, TagKind kind) { file.set_bpm(kind, value); });
}

Result<Track> write_album_genre_tags(const std::string& path, const std::optional<std::string>& genre) {
  std::optional<std::string> value;
  if (genre) {
    const std::string_view trimmed = trim_unicode_white_space(*genre);
    if (!trimmed.empty()) value = std::string(trimmed);
  }
  return write_tags(path, [&](AudioFile& file, TagKind kind) { file.set_genre(kind, value); });
}

Result<Track> write_album_source_tags(const std::string& path, const std::vector<std::string>& tags) {
  const std::vector<std::string> normalized = detect_source_tags(tags);
  std::optional<std::string> joined;
  if (!normalized.empty()) joined = fmt::format("{}", fmt::join(normalized, "; "));
  return write_tags(path, [&](AudioFile& file, TagKind kind) { file.set_source_tags(kind, joined); });
}

namespace library {
void set_before_replace_hook_for_testing(BeforeReplaceHook hook) { g_before_replace.store(hook); }
}  // namespace library

}  // namespace tamber
