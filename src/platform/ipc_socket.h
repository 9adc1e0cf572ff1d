#pragma once
// Client side of a Unix-domain stream socket: the channel to mpv's JSON IPC.
// One connection per operation; blocking reads and writes. Writes never raise
// SIGPIPE (MSG_NOSIGNAL): a peer that went away is an error value.

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace tamber::platform {

class IpcSocket {
 public:
  IpcSocket() = default;
  ~IpcSocket();
  IpcSocket(IpcSocket&& other) noexcept;
  IpcSocket& operator=(IpcSocket&& other) noexcept;
  IpcSocket(const IpcSocket&) = delete;
  IpcSocket& operator=(const IpcSocket&) = delete;

  // One attempt to connect; the error carries the operating system's text.
  static Result<IpcSocket> connect(const std::filesystem::path& path);

  // Tries at once, then every `interval`, until a connection is made. After a
  // failed attempt it gives up with that attempt's error once `deadline` has
  // passed; otherwise it calls `between_attempts`, whose error ends the wait.
  static Result<IpcSocket> connect_with_retry(const std::filesystem::path& path,
                                              std::chrono::steady_clock::time_point deadline,
                                              std::chrono::milliseconds interval,
                                              const std::function<Status()>& between_attempts);

  bool is_open() const { return fd_ >= 0; }
  void close();

  // A second descriptor on the same connection (dup).
  Result<IpcSocket> duplicate() const;

  using Deadline = std::optional<std::chrono::steady_clock::time_point>;

  // Writes all of `data`; interrupted writes are retried, a write that accepts
  // nothing fails. Errors are the operating system's text alone. With a
  // deadline, a peer that stops reading fails the write once it has passed.
  Status write_all(std::string_view data, Deadline deadline = std::nullopt);

  // Reads one line (without its line feed), refilling `buffer` as needed; bytes
  // after the line stay in `buffer` for the next call. nullopt at end of stream;
  // an unterminated last fragment is returned as a line first. With a
  // deadline, a line not complete by then fails the read.
  Result<std::optional<std::string>> read_line(std::string& buffer, Deadline deadline = std::nullopt);

  // Whether the last read or write failed because its deadline passed.
  bool timed_out() const { return timed_out_; }

 private:
  explicit IpcSocket(int fd) : fd_(fd) {}
  // Waits until the socket is ready for `events` or the deadline passes.
  Status wait_ready(short events, Deadline deadline);
  int fd_ = -1;
  bool timed_out_ = false;
};

// The endpoint for mpv's IPC of the process `pid`: `tamber-mpv-<pid>` in
// $XDG_RUNTIME_DIR, or in a private (0700) folder of ours in /tmp when that is
// unset, not absolute, or the path would not fit a socket address.
std::filesystem::path mpv_ipc_socket_path(int pid);

// This process's id.
int current_process_id();

// Removes `path` when it is a socket (a stale endpoint of a killed mpv).
void remove_socket_file(const std::filesystem::path& path);

}  // namespace tamber::platform
