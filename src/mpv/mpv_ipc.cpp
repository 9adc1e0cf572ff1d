/*
 * Carries commands to mpv as JSON lines over its IPC socket and matches the lines that come back
 * to them by counting. Writing a command adds one to the connection's count of owed replies, and
 * each non-event line read takes one off, so replies must be consumed in the order the commands
 * were sent. Every exchange has a deadline; when it passes, the pid is kept in a process-wide slot
 * that the controller's reap step collects to replace the hung mpv. The property getters, repeat
 * mode and playlist insertion are built on this exchange, and the queue file helpers prepare the
 * playlist that mpv is told to load.
 */
#include "mpv/mpv_ipc.h"

#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include "mpv/mpv_controller.h"
#include "shared/json/json_writer.h"

namespace tamber::mpv {
namespace {

bool is_blank(std::string_view line) {
  for (char c : line)
    if (c != ' ' && c != '\t' && c != '\r' && c != '\n') return false;
  return true;
}

// Words the type and value of a JSON value for an error text: the string abc gives `string "abc"`,
// the number 3 gives `number 3`. Invalid UTF-8 in a string is replaced, because a strict dump
// would throw while the error is being built.
std::string json_type_text(const nlohmann::json& value) {
  switch (value.type()) {
    case nlohmann::json::value_t::string: return fmt::format("string {}", value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    case nlohmann::json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>() ? "true" : "false");
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_float: return fmt::format("number {}", value.dump());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "null";
  }
}

Error property_type_error(std::string_view name, const nlohmann::json& value, std::string_view expected) {
  return Error(fmt::format("invalid type: {}, expected {}", json_type_text(value), expected))
      .context(fmt::format("Unable to parse mpv property `{}`", name));
}

// Searches within the message, since mpv_request puts its own prefix before mpv's words. The
// getters turn this one refusal into an empty value.
bool is_property_unavailable(const Error& error) {
  return error.message().find("property unavailable") != std::string::npos;
}

MpvCommand get_property(std::string_view name) { return {"get_property", {std::string(name)}}; }

// Pid of the mpv whose reply last timed out, or 0 for none. A single slot is enough because the
// controller runs one mpv at a time.
std::atomic<int> g_hung_pid{0};

std::atomic<std::chrono::milliseconds::rep> g_reply_wait_ms{kReplyWait.count()};

// An absolute point in time, taken once per exchange: a stream of events or older replies cannot
// extend the wait. A later set_reply_wait affects only deadlines made after it.
platform::IpcSocket::Deadline reply_deadline() {
  return std::chrono::steady_clock::now() + std::chrono::milliseconds(g_reply_wait_ms.load());
}

// The error of a read or write on `socket`: a passed deadline marks the mpv
// as hung and reads as such; anything else is the socket's own error.
Error io_error(int pid, const platform::IpcSocket& socket, Error error) {
  // The flag belongs to the socket object that did the transfer, so mpv_request passes its
  // duplicate here and not the connection's own socket.
  if (!socket.timed_out()) return error;
  // A connection opened while no child was recorded carries pid 0, so there is no process to mark.
  if (pid != 0) g_hung_pid.store(pid);
  return Error(std::string(kReplyTimedOutText));
}

}  // namespace

void set_reply_wait(std::chrono::milliseconds wait) { g_reply_wait_ms.store(wait.count()); }

// Clears the mark only when it names this pid, in one atomic step, so one time-out is reported
// once. With 41 stored, asking for 42 returns false and leaves 41 in place; asking for 41 returns
// true and stores 0.
bool take_hung_mpv(int pid) {
  int expected = pid;
  return pid != 0 && g_hung_pid.compare_exchange_strong(expected, 0);
}

// Builds one object whose `command` array holds the name followed by the arguments in order, such
// as set_property, loop-file, inf. Each argument keeps its JSON type, so a number is not sent as
// text.
std::string serialize_mpv_command(const MpvCommand& command) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("command");
  w.begin_array();
  w.string(command.name);
  for (const auto& arg : command.args) {
    std::visit(
        [&w](const auto& v) {
          using T = std::decay_t<decltype(v)>;
          if constexpr (std::is_same_v<T, std::string>) {
            w.string(v);
          } else if constexpr (std::is_same_v<T, std::int64_t>) {
            w.integer(v);
          } else if constexpr (std::is_same_v<T, double>) {
            w.f64(v);  // keeps a decimal point: positions and volumes stay floating point
          } else if constexpr (std::is_same_v<T, bool>) {
            w.boolean(v);
          } else {
            // The remaining kind of argument carries no content and is written as an empty array.
            w.begin_array();
            w.end_array();
          }
        },
        arg);
  }
  w.end_array();
  w.end_object();
  return out;
}

namespace {

// A bounded write, so that an mpv that stopped reading cannot hold the caller.
Status write_line(platform::IpcSocket& socket, const MpvCommand& command, platform::IpcSocket::Deadline deadline,
                  int pid) {
  std::string line = serialize_mpv_command(command);
  // mpv takes a command as complete only at the newline. JSON escapes newlines inside strings, so
  // this is the only one in the line.
  line += '\n';
  if (auto written = socket.write_all(line, deadline); !written.ok())
    return io_error(pid, socket, std::move(written).error());
  return ok_status();
}

}  // namespace

// Returns once the command is written, without learning whether mpv accepted it. The reply stays
// owed until a later mpv_request skips it or await_owed_replies reads it; a failed write adds
// nothing to the count.
Status write_mpv_command(MpvConnection& connection, const MpvCommand& command) {
  TAMBER_TRY_STATUS(write_line(connection.socket_, command, reply_deadline(), connection.pid_));
  ++connection.owed_replies_;
  return ok_status();
}

Result<nlohmann::json> mpv_request(MpvConnection& connection, const MpvCommand& command) {
  const auto deadline = reply_deadline();
  TAMBER_TRY_STATUS(write_line(connection.socket_, command, deadline, connection.pid_));
  // Counted before reading, so that older replies are skipped first. With two earlier writes
  // unanswered the count is now 3: the first two replies lower it to 2 and 1 and are passed over,
  // and the third brings it to 0 and is the answer.
  ++connection.owed_replies_;
  auto reader = connection.socket_.duplicate();
  if (!reader.ok()) return std::move(reader).error().context("Unable to clone mpv IPC stream for response");

  // A line that arrived but cannot be read still stands for one reply; left
  // owed, the next request on this connection would wait for a line never sent.
  auto settle_one = [&connection] {
    if (connection.owed_replies_ > 0) --connection.owed_replies_;
  };
  for (;;) {
    auto line = reader->read_line(connection.read_buffer_, deadline);
    if (!line.ok())
      return io_error(connection.pid_, *reader, std::move(line).error().context("Unable to read mpv IPC response"));
    // No line at all settles nothing, whereas a blank line is counted as a reply.
    if (!line->has_value() || is_blank(**line)) {
      if (line->has_value()) settle_one();
      return Error("mpv returned an empty IPC response");
    }

    nlohmann::json reply;
    try {
      reply = nlohmann::json::parse(**line);
    } catch (const nlohmann::json::exception& e) {
      settle_one();
      return Error(e.what()).context("Unable to decode mpv IPC response");
    }
    // mpv mixes events into the same stream; they answer no command and must leave the count
    // alone.
    if (reply.is_object() && reply.contains("event")) continue;
    // A reply to a command written earlier without waiting: not ours yet.
    if (--connection.owed_replies_ > 0) continue;
    connection.owed_replies_ = 0;

    if (reply.is_object()) {
      auto error = reply.find("error");
      if (error != reply.end() && error->is_string() && error->get_ref<const std::string&>() != "success")
        return Error("mpv IPC error: " + error->get<std::string>());
      auto data = reply.find("data");
      if (data != reply.end()) return nlohmann::json(*data);
    }
    // A success without `data`, as for a set command, yields null, which the getters read as no
    // value.
    return nlohmann::json(nullptr);
  }
}

// Reads until nothing is owed, under one deadline for all replies together. Their `error` field is
// not examined, so an ok status means that mpv answered, not that it accepted the commands.
Status await_owed_replies(MpvConnection& connection) {
  const auto deadline = reply_deadline();
  while (connection.owed_replies_ > 0) {
    auto line = connection.socket_.read_line(connection.read_buffer_, deadline);
    if (!line.ok())
      return io_error(connection.pid_, connection.socket_,
                      std::move(line).error().context("Unable to read mpv IPC response"));
    if (!line->has_value()) return Error("mpv returned an empty IPC response");
    // Any line that is not an event stands for one reply, as in mpv_request.
    const auto reply = nlohmann::json::parse(**line, nullptr, /*allow_exceptions=*/false);
    if (reply.is_object() && reply.contains("event")) continue;
    --connection.owed_replies_;
  }
  return ok_status();
}

// Keeps three outcomes apart: an unavailable or null property is an empty optional, a value of
// another type is an error, and so is a failed exchange. The number and boolean getters follow the
// same pattern.
Result<std::optional<std::string>> get_string_property(MpvConnection& connection, std::string_view name) {
  auto value = mpv_request(connection, get_property(name));
  if (!value.ok()) {
    if (is_property_unavailable(value.error())) return std::optional<std::string>();
    return std::move(value).error();
  }
  if (value->is_null()) return std::optional<std::string>();
  if (!value->is_string()) return property_type_error(name, *value, "a string");
  return std::optional<std::string>(value->get<std::string>());
}

Result<std::optional<double>> get_f64_property(MpvConnection& connection, std::string_view name) {
  auto value = mpv_request(connection, get_property(name));
  if (!value.ok()) {
    if (is_property_unavailable(value.error())) return std::optional<double>();
    return std::move(value).error();
  }
  if (value->is_null()) return std::optional<double>();
  // Integers pass too, so a reply of 80 is returned as 80.0.
  if (!value->is_number()) return property_type_error(name, *value, "f64");
  return std::optional<double>(value->get<double>());
}

Result<std::optional<bool>> get_bool_property(MpvConnection& connection, std::string_view name) {
  auto value = mpv_request(connection, get_property(name));
  if (!value.ok()) {
    if (is_property_unavailable(value.error())) return std::optional<bool>();
    return std::move(value).error();
  }
  if (value->is_null()) return std::optional<bool>();
  if (!value->is_boolean()) return property_type_error(name, *value, "a boolean");
  return std::optional<bool>(value->get<bool>());
}

// Unlike the getters above, an unavailable list is returned as an error and null fails the array
// check.
Result<std::vector<AudioDevice>> get_audio_devices(MpvConnection& connection) {
  TAMBER_ASSIGN_OR_RETURN(auto value, mpv_request(connection, get_property("audio-device-list")));
  if (!value.is_array()) return property_type_error("audio-device-list", value, "a sequence");
  auto devices = deserialize_audio_device_list(value);
  if (!devices.ok())
    return std::move(devices).error().context("Unable to parse mpv property `audio-device-list`");
  // Callers can count on an `auto` entry, the name default_audio_device returns; it is put first
  // when mpv does not list it.
  bool has_auto = false;
  for (const auto& d : *devices) has_auto = has_auto || d.name == "auto";
  if (!has_auto) devices->insert(devices->begin(), AudioDevice{"auto", "System default"});
  return devices;
}

std::string default_audio_device() { return "auto"; }

// Both options get a value in every mode, so that changing from `one` to `all` also switches the
// single-file loop off.
LoopValues repeat_mode_loop_values(RepeatMode mode) {
  switch (mode) {
    case RepeatMode::one: return {"inf", "no"};
    case RepeatMode::all: return {"no", "inf"};
    case RepeatMode::off: break;
  }
  return {"no", "no"};
}

// Leaves two replies owed on the connection when both writes succeed; if the first write fails,
// the second is not attempted.
Status set_mpv_repeat_mode(MpvConnection& connection, RepeatMode mode) {
  const LoopValues values = repeat_mode_loop_values(mode);
  TAMBER_TRY_STATUS(write_mpv_command(
      connection, {"set_property", {std::string("loop-file"), std::string(values.loop_file)}}));
  return write_mpv_command(connection,
                           {"set_property", {std::string("loop-playlist"), std::string(values.loop_playlist)}});
}

// Appends the entries of the queue file, which must already be written, then moves them to `index`
// one by one. An index at or past the old end leaves them appended.
Status loadlist_insert_at(MpvConnection& connection, const MpvController& controller, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto count_value, mpv_request(connection, get_property("playlist-count")));
  // A count that is not an integer becomes 0, so every index lies past the end and nothing is
  // moved.
  const std::int64_t before = count_value.is_number_integer() ? count_value.get<std::int64_t>() : 0;
  TAMBER_ASSIGN_OR_RETURN(auto appended, mpv_request(connection, {"loadlist",
                                                                  {controller.queue_file.string(),
                                                                   std::string("append")}}));
  std::int64_t added = 0;
  if (appended.is_object()) {
    auto n = appended.find("num_entries");
    if (n != appended.end() && n->is_number_integer()) added = n->get<std::int64_t>();
  }
  if (index >= static_cast<std::uint64_t>(before)) return ok_status();
  const auto at = static_cast<std::int64_t>(index);
  for (std::int64_t k = 0; k < added; ++k) {
    // With 5 old entries, 3 added and index 2, the moves are 5 to 2, 6 to 3 and 7 to 4. Each move
    // shifts only entries between its two positions, so the next added one is still at before + k
    // and their order is kept.
    auto moved = mpv_request(connection, {"playlist-move", {before + k, at + k}});
    if (!moved.ok()) return std::move(moved).error();
  }
  return ok_status();
}

// Makes a relative path absolute, because mpv resolves playlist entries against the playlist's
// folder, not Tamber's working directory. From /music, a/b.mp3 becomes /music/a/b.mp3; empty text,
// absolute paths and anything containing :// stay as they are.
std::string queue_file_line(std::string_view location) {
  if (location.empty() || location.front() == '/' || location.find("://") != std::string_view::npos)
    return std::string(location);
  std::error_code ec;
  const auto folder = std::filesystem::current_path(ec);
  if (ec) return std::string(location);
  std::string line = folder.string();
  // The root folder already ends in a slash, which must not be doubled.
  if (!line.ends_with('/')) line += '/';
  line += location;
  return line;
}

Status write_queue_file(const MpvController& controller, const std::vector<std::string>& paths) {
  std::string text;
  for (const auto& p : paths) {
    text += queue_file_line(p);
    text += '\n';
  }
  return write_file_bytes(controller.queue_file, text, "Failed to write playlist at " + controller.queue_file.string());
}

Status write_file_bytes(const std::filesystem::path& path, std::string_view bytes, const std::string& context) {
  auto fail = [&context](int err) { return Error(std::strerror(err)).context(context); };
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return fail(errno);
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // Saved before fclose, which can overwrite errno.
  int err = errno;
  // Buffered bytes may reach the disk only on closing, so a full disk can show up here first. An
  // earlier write error takes precedence over this one.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  // A short write that left errno at 0 is reported as a general I/O error instead of as success
  // text.
  if (!ok) return fail(err != 0 ? err : EIO);
  return ok_status();
}

}  // namespace tamber::mpv
