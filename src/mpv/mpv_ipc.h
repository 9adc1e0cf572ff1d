#pragma once
// mpv's JSON IPC: one command per line, compact JSON {"command":[name, args...]}.
// A connection lives for one operation. mpv broadcasts event lines to every
// client, and commands written without reading their reply leave that reply in
// the stream, so a connection counts the replies it still owes and a request
// skips event lines and earlier replies until its own arrives.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ipc_socket.h"
#include "shared/model/command_results.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::mpv {

struct MpvController;

// `[]` as a command argument (clearing `af`).
struct EmptyArray {
  bool operator==(const EmptyArray&) const = default;
};
using MpvArg = std::variant<std::string, std::int64_t, double, bool, EmptyArray>;

struct MpvCommand {
  std::string name;
  std::vector<MpvArg> args;
};

// The line that goes on the wire, without its line feed.
std::string serialize_mpv_command(const MpvCommand& command);

// How long a request waits for mpv to take its line and answer it. mpv answers
// within milliseconds; one that has not answered by then is hung (stopped,
// deadlocked) and is ended at the next connection, as if it had crashed.
inline constexpr std::chrono::milliseconds kReplyWait{3000};
inline constexpr std::string_view kReplyTimedOutText = "mpv did not answer within 3 seconds";
// Sets that bound for every later request of this process. Only the suites'
// fixtures change it: on a loaded machine a live mpv can take longer to answer,
// and a test that only needs the answer is not about the limit. The text of a
// timed-out reply stays the same.
void set_reply_wait(std::chrono::milliseconds wait);

class MpvConnection {
 public:
  MpvConnection() = default;
  // `pid` is the mpv on the other end, which a timed-out reply marks as hung
  // (0 for none known).
  explicit MpvConnection(platform::IpcSocket socket, int pid = 0) : socket_(std::move(socket)), pid_(pid) {}

  bool is_open() const { return socket_.is_open(); }
  void close() { socket_.close(); }

 private:
  friend Status write_mpv_command(MpvConnection&, const MpvCommand&);
  friend Result<nlohmann::json> mpv_request(MpvConnection&, const MpvCommand&);
  friend Status await_owed_replies(MpvConnection&);
  platform::IpcSocket socket_;
  int pid_ = 0;
  std::string read_buffer_;
  int owed_replies_ = 0;
};

// True once for an mpv whose reply timed out (the mark is cleared).
bool take_hung_mpv(int pid);

// Writes the command line; reads nothing.
Status write_mpv_command(MpvConnection& connection, const MpvCommand& command);
// Writes the command and returns its reply's `data` (null when absent).
Result<nlohmann::json> mpv_request(MpvConnection& connection, const MpvCommand& command);

// Reads until every reply owed for commands written without waiting has
// arrived (their outcomes are not looked at). mpv stops reading a client once
// writing a reply to it fails, so a connection that carried write-only
// commands waits for their replies before it closes, or the later ones are lost.
Status await_owed_replies(MpvConnection& connection);

// `get_property`; "property unavailable" reads as none.
Result<std::optional<std::string>> get_string_property(MpvConnection& connection, std::string_view name);
Result<std::optional<double>> get_f64_property(MpvConnection& connection, std::string_view name);
Result<std::optional<bool>> get_bool_property(MpvConnection& connection, std::string_view name);

// mpv's output devices, with `auto` ("System default") first when mpv omits it.
Result<std::vector<AudioDevice>> get_audio_devices(MpvConnection& connection);
std::string default_audio_device();

// loop-file / loop-playlist values of a repeat mode.
struct LoopValues {
  std::string_view loop_file;
  std::string_view loop_playlist;
};
LoopValues repeat_mode_loop_values(RepeatMode mode);
Status set_mpv_repeat_mode(MpvConnection& connection, RepeatMode mode);

// The longest path the system opens: Linux's PATH_MAX less its closing NUL.
inline constexpr std::size_t kLongestOpenablePath = 4095;

// A location as the queue file's line names it. mpv reads a relative line
// against the queue file's own folder (the data folder), so a relative path,
// which names a file below the working folder, is written after that folder;
// paths from the root and stream URLs stay as they are.
std::string queue_file_line(std::string_view location);

// Rewrites the queue file: each location's line followed by a line feed,
// nothing else.
Status write_queue_file(const MpvController& controller, const std::vector<std::string>& paths);
// Replaces a file's content with the bytes; a failure reads "<context>: <reason>".
Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes, const std::string& context);

// `loadlist <queue_file> insert-at <index>` for an mpv that lacks insert-at
// (0.35): appends the queue file, then moves the new entries into place with
// `playlist-move`; an index at or past the end appends. Checked requests.
Status loadlist_insert_at(MpvConnection& connection, const MpvController& controller, std::uint64_t index);

}  // namespace tamber::mpv
