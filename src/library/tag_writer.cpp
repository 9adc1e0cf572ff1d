#include "library/tag_writer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <taglib/tbytevectorstream.h>
#include <unistd.h>

#include <fmt/format.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <functional>
#include <limits>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string_view>

#include "library/tag_file.h"
#include "library/tag_reader.h"
#include "shared/source_tags.h"
#include "shared/stale_files.h"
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

// The start times of the writes running in this process, on the clock of file
// times. A copy last changed before the oldest of them belongs to none.
class RunningWrites {
 public:
  using Time = std::filesystem::file_time_type;
  static RunningWrites& instance() {
    static RunningWrites writes;
    return writes;
  }
  Time enter() {
    std::lock_guard guard(mutex_);
    const Time now = Time::clock::now();
    starts_.insert(now);
    return now;
  }
  void leave(Time start) {
    std::lock_guard guard(mutex_);
    if (auto it = starts_.find(start); it != starts_.end()) starts_.erase(it);
  }
  Time oldest() {
    std::lock_guard guard(mutex_);
    return starts_.empty() ? Time::clock::now() : *starts_.begin();
  }

 private:
  std::mutex mutex_;
  std::multiset<Time> starts_;
};

class RunningWrite {
 public:
  RunningWrite() : start_(RunningWrites::instance().enter()) {}
  ~RunningWrite() { RunningWrites::instance().leave(start_); }
  RunningWrite(const RunningWrite&) = delete;
  RunningWrite& operator=(const RunningWrite&) = delete;

 private:
  RunningWrites::Time start_;
};

// Our copies' names exactly: "." + a file name + ".tamber-" + mkostemp's six
// letters or digits.
bool is_copy_name(std::string_view name) {
  constexpr std::string_view marker = ".tamber-";
  if (name.size() < 2 + marker.size() + 6 || name.front() != '.') return false;
  const std::size_t at = name.size() - 6 - marker.size();
  if (name.substr(at, marker.size()) != marker) return false;
  for (char c : name.substr(name.size() - 6)) {
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'))) return false;
  }
  return true;
}

// Copies left in the folder by writers that were killed before their rename:
// every copy last changed before the oldest write still running here (this
// one included) belongs to no live writer.
void remove_leftover_copies(const std::string& folder) {
  remove_stale_files(folder, is_copy_name, RunningWrites::instance().oldest());
}

enum class CopyOutcome { made, no_room_in_folder, failed };

// Makes a copy of `real` in its own folder from `templ` (mkostemp's form), with
// the original's mode and, where allowed, its owner. `no_room_in_folder` when
// the folder takes no new file (not writable); `failed` with `err` set when
// the copy itself failed. `path` and `fd` are set once the file exists.
CopyOutcome make_copy(const std::string& real, const struct stat& st, std::string& path, Fd& fd, int& err) {
  std::string templ = folder_of(real) + "/" + copy_prefix(real) + "XXXXXX";
  std::vector<char> buf(templ.begin(), templ.end());
  buf.push_back('\0');
  const int made = ::mkostemp(buf.data(), O_CLOEXEC);
  if (made < 0) {
    err = errno;
    return (errno == EACCES || errno == EPERM || errno == EROFS) ? CopyOutcome::no_room_in_folder
                                                                  : CopyOutcome::failed;
  }
  path = buf.data();
  fd.reset(made);
  Fd source(::open(real.c_str(), O_RDONLY | O_CLOEXEC));
  if (source.get() < 0 || !copy_contents(source.get(), made)) {
    err = errno;
    return CopyOutcome::failed;
  }
  ::fchmod(made, st.st_mode & 07777);
  if (::fchown(made, st.st_uid, st.st_gid) != 0) {
    // Not ours to give away: keep our ownership, the mode still applies.
  }
  return CopyOutcome::made;
}

void sync_folder(const std::string& folder) {
  Fd dir(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (dir.get() >= 0) ::fsync(dir.get());
}

// The per-file lock of `real`, by device and inode, taken only once the path
// still names the file it was taken for: a writer that finished meanwhile has
// replaced it with a new inode. `st` is the locked file's status.
Result<std::unique_ptr<FileLockGuard>> lock_file(const std::string& real, const std::string& shown,
                                                 struct stat& st) {
  for (int attempt = 0;; ++attempt) {
    if (::stat(real.c_str(), &st) != 0) return Error(fmt::format("Unable to open {}: {}", shown, errno_text(errno)));
    auto lock = std::make_unique<FileLockGuard>(FileLocks::Key{st.st_dev, st.st_ino});
    struct stat again {};
    if (::stat(real.c_str(), &again) != 0)
      return Error(fmt::format("Unable to open {}: {}", shown, errno_text(errno)));
    if ((again.st_dev == st.st_dev && again.st_ino == st.st_ino) || attempt >= 16) {
      st = again;
      return lock;
    }
  }
}

// Where one edit is saved so that a failed or interrupted write leaves the
// original as it was: a copy beside the file that replaces it on commit, or,
// where other hard links or a folder we cannot write to forbid a copy, the
// file itself. An uncommitted copy is removed with the object.
class SafeWrite {
 public:
  static Result<std::unique_ptr<SafeWrite>> begin(const std::string& real, const struct stat& st,
                                                  const std::string& shown) {
    auto write = std::unique_ptr<SafeWrite>(new SafeWrite(real, shown));
    if (st.st_nlink == 1) {
      int err = 0;
      switch (make_copy(real, st, write->copy_, write->copy_fd_, err)) {
        case CopyOutcome::made:
          break;
        case CopyOutcome::no_room_in_folder:
          write->copy_.clear();
          break;
        case CopyOutcome::failed:
          // A disk that cannot take the copy would not take an in-place save either.
          return Error(fmt::format("Unable to save tags to {}: {}", shown, errno_text(err)));
      }
    }
    return write;
  }

  ~SafeWrite() {
    if (!copy_.empty() && !committed_) ::unlink(copy_.c_str());
  }
  SafeWrite(const SafeWrite&) = delete;
  SafeWrite& operator=(const SafeWrite&) = delete;

  // The file the edit is saved into.
  const std::string& working_path() const { return copy_.empty() ? real_ : copy_; }
  bool in_place() const { return copy_.empty(); }

  // Makes the saved edit the file's contents, durably.
  Status commit() {
    if (copy_.empty()) {
      Fd written(::open(real_.c_str(), O_RDONLY | O_CLOEXEC));
      if (written.get() >= 0) ::fsync(written.get());
      return ok_status();
    }
    if (::fsync(copy_fd_.get()) != 0) return failed(errno);
    copy_fd_.reset();
    if (auto hook = g_before_replace.load()) TAMBER_TRY_STATUS(hook(real_));
    if (::rename(copy_.c_str(), real_.c_str()) != 0) return failed(errno);
    committed_ = true;
    sync_folder(folder_of(real_));
    return ok_status();
  }

 private:
  SafeWrite(std::string real, std::string shown) : real_(std::move(real)), shown_(std::move(shown)) {}
  Error failed(int err) const { return Error(fmt::format("Unable to save tags to {}: {}", shown_, errno_text(err))); }

  std::string real_;
  std::string shown_;
  std::string copy_;
  Fd copy_fd_;
  bool committed_ = false;
};

using Edit = std::function<void(AudioFile&, TagKind)>;

// The container from the name the caller gave, as when reading: a link named
// song.flac reads as FLAC whatever its target is called.
std::optional<library::AudioFormat> format_of_name(const std::string& path) {
  const std::string name = name_of(path);
  const auto dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return std::nullopt;
  return library::audio_format_for_extension(std::string_view(name).substr(dot + 1));
}

Status save_edit(const std::string& target, library::AudioFormat format, const std::string& shown,
                 const Edit& edit) {
  std::unique_ptr<AudioFile> file = AudioFile::open(target, format, /*read_only=*/false);
  if (!file) return Error(fmt::format("Unable to read tags from {}", shown));
  const TagKind kind = file->ensure_primary_tag();
  edit(*file, kind);
  if (!file->save()) return Error(fmt::format("Unable to save tags to {}", shown));
  return ok_status();
}

bool read_whole(int fd, std::string& out) {
  out.clear();
  char buffer[1 << 16];
  for (off_t at = 0;;) {
    const ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return false;
    if (n == 0) return true;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
}

bool write_at(int fd, std::string_view bytes, off_t at) {
  while (!bytes.empty()) {
    const ssize_t n = ::pwrite(fd, bytes.data(), bytes.size(), at);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      if (n == 0) errno = EIO;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
    at += n;
  }
  return true;
}

// Room for the file to grow to `size` without a write failing on a full disk:
// the blocks are reserved beyond the end (the size stays), or, where the file
// system cannot reserve, the free space is checked.
int reserve_room(int fd, off_t size, off_t current) {
  if (size <= current) return 0;
  if (::fallocate(fd, FALLOC_FL_KEEP_SIZE, 0, size) == 0) return 0;
  const int err = errno;
  if (err != EOPNOTSUPP && err != ENOSYS) return err;
  struct statvfs vfs {};
  if (::fstatvfs(fd, &vfs) != 0) return errno;
  const auto free_bytes = static_cast<unsigned long long>(vfs.f_bavail) * vfs.f_frsize;
  return free_bytes >= static_cast<unsigned long long>(size - current) ? 0 : ENOSPC;
}

// Saves the edit into the file itself, where no copy can replace it. TagLib
// rewrites a growing tag by moving the audio behind it, and a write that fails
// part-way through that move cuts the file; so the edit is made on the file's
// bytes in memory, room for the new size is reserved, and only then is the
// file overwritten from the first changed byte. A write that fails anyway is
// undone with the original bytes.
Status save_edit_in_place(const std::string& real, library::AudioFormat format, const std::string& shown,
                          const Edit& edit) {
  auto failed = [&shown](int err) {
    return Error(fmt::format("Unable to save tags to {}: {}", shown, errno_text(err)));
  };
  Fd fd(::open(real.c_str(), O_RDWR | O_CLOEXEC));
  if (fd.get() < 0) return Error(fmt::format("Unable to write tags to {}: {}", shown, errno_text(errno)));
  std::string original;
  if (!read_whole(fd.get(), original)) return Error(fmt::format("Unable to read tags from {}", shown));
  if (original.size() > std::numeric_limits<unsigned int>::max()) return failed(EFBIG);  // TagLib's limit

  auto stream = std::make_unique<TagLib::ByteVectorStream>(
      TagLib::ByteVector(original.data(), static_cast<unsigned int>(original.size())));
  TagLib::ByteVectorStream* edited = stream.get();
  std::unique_ptr<AudioFile> file = AudioFile::open(std::move(stream), format);
  if (!file) return Error(fmt::format("Unable to read tags from {}", shown));
  edit(*file, file->ensure_primary_tag());
  if (!file->save()) return Error(fmt::format("Unable to save tags to {}", shown));
  const TagLib::ByteVector& bytes = *edited->data();
  const std::string_view next(bytes.data(), bytes.size());

  std::size_t from = 0;
  while (from < next.size() && from < original.size() && next[from] == original[from]) ++from;
  if (from == next.size() && next.size() == original.size()) return ok_status();

  const auto old_size = static_cast<off_t>(original.size());
  const auto new_size = static_cast<off_t>(next.size());
  if (const int err = reserve_room(fd.get(), new_size, old_size)) {
    (void)::ftruncate(fd.get(), old_size);  // drops a partial reservation
    return failed(err);
  }
  const auto at = static_cast<off_t>(from);
  if (write_at(fd.get(), next.substr(from), at) && (new_size >= old_size || ::ftruncate(fd.get(), new_size) == 0) &&
      ::fsync(fd.get()) == 0) {
    return ok_status();
  }
  const int err = errno;
  if (write_at(fd.get(), std::string_view(original).substr(from), at)) (void)::ftruncate(fd.get(), old_size);
  ::fsync(fd.get());
  return failed(err);
}

Result<Track> write_tags(const std::string& path, const Edit& edit) {
  const RunningWrite running;
  // Links are resolved: the copy goes beside the real file, and the link stays.
  char resolved[PATH_MAX];
  if (::realpath(path.c_str(), resolved) == nullptr) {
    return Error(fmt::format("Unable to open {}: {}", utf8_lossy(path), errno_text(errno)));
  }
  const std::string real = resolved;
  const std::string shown = utf8_lossy(path);
  const auto format = format_of_name(path);
  if (!format) return Error(fmt::format("Unsupported audio format: {}", shown));

  struct stat st {};
  TAMBER_ASSIGN_OR_RETURN(auto lock, lock_file(real, shown, st));

  // The user's own refusal (a read-only file) stands even though a copy could
  // be renamed over it.
  {
    Fd probe(::open(real.c_str(), O_WRONLY | O_CLOEXEC));
    if (probe.get() < 0) {
      return Error(fmt::format("Unable to write tags to {}: {}", shown, errno_text(errno)));
    }
  }

  remove_leftover_copies(folder_of(real));
  TAMBER_ASSIGN_OR_RETURN(auto write, SafeWrite::begin(real, st, shown));
  if (write->in_place()) {
    TAMBER_TRY_STATUS(save_edit_in_place(real, *format, shown, edit));
  } else {
    TAMBER_TRY_STATUS(save_edit(write->working_path(), *format, shown, edit));
  }
  TAMBER_TRY_STATUS(write->commit());
  write.reset();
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
