/*
 * Connects to a Unix-domain socket and exchanges text over it, and picks the path at which that
 * socket lives. An IpcSocket owns one descriptor, with -1 meaning none; moving hands it over and
 * destruction closes it. Reads and writes loop over partial transfers and, when given a deadline,
 * wait in poll before each one. The caller keeps the read buffer and must pass the same one to
 * successive reads, since it holds bytes already taken from the stream.
 */
#include "platform/ipc_socket.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <thread>

#include <fmt/format.h>

namespace tamber::platform {
namespace {

// Takes the error number as a value, so callers can save errno before a later call changes it.
Error os_error(int err) { return Error(std::strerror(err)); }

// One byte of sun_path is kept back for the terminating zero.
constexpr std::size_t kMaxSocketPath = sizeof(sockaddr_un::sun_path) - 1;

// lstat does not follow a symlink, so a link to a private folder fails the directory test. The
// mask rejects any group or other permission: 0700 & 077 is 0 and passes, 0750 & 077 is 050 and
// fails.
bool is_private_dir(const std::string& dir) {
  struct stat st {};
  if (lstat(dir.c_str(), &st) != 0) return false;
  return S_ISDIR(st.st_mode) && st.st_uid == getuid() && (st.st_mode & 077) == 0;
}

// A folder only this user can enter. The well-known name is reused when it is
// ours and private; anything else there (another user's, a symlink, loose
// permissions) is never trusted and a fresh unique folder is made instead.
std::string private_socket_dir() {
  static std::mutex mutex;
  static std::string chosen;
  std::lock_guard lock(mutex);
  // The choice is remembered so that later calls name the same folder, but checked again each time
  // because it may have been removed or changed since.
  if (!chosen.empty() && is_private_dir(chosen)) return chosen;
  std::string dir = fmt::format("/tmp/tamber-{}", getuid());
  // The result is ignored because the folder may already exist; the check that follows decides
  // whether it can be used.
  mkdir(dir.c_str(), 0700);
  if (!is_private_dir(dir)) {
    std::string tmpl = "/tmp/tamber-XXXXXX";
    // mkdtemp replaces the X characters in place, so it needs a writable string, and creates the
    // folder with mode 0700.
    if (mkdtemp(tmpl.data()) != nullptr) dir = tmpl;
  }
  chosen = dir;
  return chosen;
}

}  // namespace

IpcSocket::~IpcSocket() { close(); }

// The source is set to -1 so that only one object closes the descriptor.
IpcSocket::IpcSocket(IpcSocket&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

IpcSocket& IpcSocket::operator=(IpcSocket&& other) noexcept {
  // Without this test, self-assignment would close the descriptor and lose it.
  if (this != &other) {
    close();
    fd_ = other.fd_;
    other.fd_ = -1;
  }
  return *this;
}

void IpcSocket::close() {
  if (fd_ >= 0) {
    ::close(fd_);
    // Makes a second close harmless; otherwise it could close an unrelated descriptor that had
    // been given the same number.
    fd_ = -1;
  }
}

Result<IpcSocket> IpcSocket::connect(const std::filesystem::path& path) {
  const std::string& text = path.native();
  // Must precede the memcpy, which would overrun sun_path with a longer path. The zeroed address
  // supplies the terminator.
  if (text.size() > kMaxSocketPath) return Error(std::strerror(ENAMETOOLONG));
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return os_error(errno);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::memcpy(addr.sun_path, text.data(), text.size());
  int rc;
  do {
    rc = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) {
    // Saved first, because closing the descriptor may overwrite errno.
    int err = errno;
    ::close(fd);
    return os_error(err);
  }
  return IpcSocket(fd);
}

Result<IpcSocket> IpcSocket::connect_with_retry(const std::filesystem::path& path,
                                                std::chrono::steady_clock::time_point deadline,
                                                std::chrono::milliseconds interval,
                                                const std::function<Status()>& between_attempts) {
  // The attempt comes before the deadline test, so even a passed deadline gets one try. The sleep
  // is not shortened: with 1000 ms to go and an interval of 300, quick failures fall at about 0,
  // 300, 600, 900 and 1200 ms, and the last one gives up.
  for (;;) {
    auto attempt = connect(path);
    if (attempt.ok()) return attempt;
    if (std::chrono::steady_clock::now() > deadline) return std::move(attempt).error();
    if (between_attempts) TAMBER_TRY_STATUS(between_attempts());
    std::this_thread::sleep_for(interval);
  }
}

// Both descriptors read from and write to the same stream, and closing one leaves the other open.
// The copy is made close-on-exec in the same step, so no child process can inherit it in between.
Result<IpcSocket> IpcSocket::duplicate() const {
  if (fd_ < 0) return os_error(EBADF);
  int copy = ::fcntl(fd_, F_DUPFD_CLOEXEC, 0);
  if (copy < 0) return os_error(errno);
  return IpcSocket(copy);
}

Status IpcSocket::wait_ready(short events, Deadline deadline) {
  timed_out_ = false;
  // Without a deadline nothing waits here; the send or recv that follows blocks instead.
  if (!deadline) return ok_status();
  for (;;) {
    // Rounded up so that 0.4 ms left waits 1 ms rather than timing out early. Below, a passed
    // deadline is raised to 0, since poll takes a negative timeout as forever; a socket that is
    // already ready still succeeds then.
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - std::chrono::steady_clock::now());
    pollfd p{fd_, events, 0};
    const int rc = ::poll(&p, 1, static_cast<int>(std::max<std::chrono::milliseconds::rep>(left.count(), 0)));
    if (rc > 0) return ok_status();
    // The remaining time is worked out anew, so interruptions do not extend the deadline.
    if (rc < 0 && errno == EINTR) continue;
    if (rc < 0) return os_error(errno);
    timed_out_ = true;
    return os_error(ETIMEDOUT);
  }
}

Status IpcSocket::write_all(std::string_view data, Deadline deadline) {
  timed_out_ = false;
  if (fd_ < 0) return os_error(EBADF);
  while (!data.empty()) {
    TAMBER_TRY_STATUS(wait_ready(POLLOUT, deadline));
    // With a deadline the call must not block: poll promises room for some bytes, not for all of
    // them. The flag applies to this call alone, leaving duplicates of the descriptor unaffected.
    ssize_t n = ::send(fd_, data.data(), data.size(), MSG_NOSIGNAL | (deadline ? MSG_DONTWAIT : 0));
    if (n < 0) {
      if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      return os_error(errno);
    }
    if (n == 0) return Error("failed to write whole buffer");
    // A send may take only part of the data. A failure on a later round therefore leaves the
    // earlier part already sent.
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return ok_status();
}

Result<std::optional<std::string>> IpcSocket::read_line(std::string& buffer, Deadline deadline) {
  timed_out_ = false;
  if (fd_ < 0) return os_error(EBADF);
  std::size_t scanned = 0;
  for (;;) {
    // A line already in the buffer is returned without touching the socket, even past the
    // deadline. With "ab\ncd" this gives "ab" and keeps "cd".
    auto newline = buffer.find('\n', scanned);
    if (newline != std::string::npos) {
      std::string line = buffer.substr(0, newline);
      buffer.erase(0, newline + 1);
      return std::optional<std::string>(std::move(line));
    }
    // The next search starts at the new bytes, so a long line is not scanned again for each chunk.
    // On an error the partial line stays in the buffer.
    scanned = buffer.size();
    TAMBER_TRY_STATUS(wait_ready(POLLIN, deadline));
    char chunk[8192];
    ssize_t n = ::recv(fd_, chunk, sizeof chunk, deadline ? MSG_DONTWAIT : 0);
    if (n < 0) {
      if (errno == EINTR || (deadline && (errno == EAGAIN || errno == EWOULDBLOCK))) continue;
      return os_error(errno);
    }
    if (n == 0) {
      if (buffer.empty()) return std::optional<std::string>();
      std::string line = std::move(buffer);
      // A moved-from string has an unspecified value; clearing it makes the next call report the
      // end of the stream.
      buffer.clear();
      return std::optional<std::string>(std::move(line));
    }
    buffer.append(chunk, static_cast<std::size_t>(n));
  }
}

std::filesystem::path mpv_ipc_socket_path(int pid) {
  const std::string name = fmt::format("tamber-mpv-{}", pid);
  // A relative value is passed over like an unset one. With /run/user/1000 and pid 42 the result
  // is /run/user/1000/tamber-mpv-42.
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime != nullptr && runtime[0] == '/') {
    std::filesystem::path candidate = std::filesystem::path(runtime) / name;
    if (candidate.native().size() <= kMaxSocketPath) return candidate;
  }
  return std::filesystem::path(private_socket_dir()) / name;
}

int current_process_id() { return static_cast<int>(::getpid()); }

void remove_socket_file(const std::filesystem::path& path) {
  struct stat st {};
  // lstat keeps symlinks and ordinary files from being removed. A missing path is no error, and a
  // failed unlink is not reported.
  if (lstat(path.c_str(), &st) == 0 && S_ISSOCK(st.st_mode)) ::unlink(path.c_str());
}

}  // namespace tamber::platform
