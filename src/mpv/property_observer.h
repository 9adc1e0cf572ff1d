#pragma once
// The property observer: one background thread with its own connection that
// subscribes to nine properties and forwards every change as "mpv-property"
// {name, data}. A file that mpv could not load or that ended with an error
// becomes "mpv-file-error" {path, file_error}, since a failed file also
// reports its path like one that plays. It ends by itself when mpv goes away;
// the next connection starts a new one.

#include <atomic>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "mpv/mpv_controller.h"
#include "shared/event_sink.h"

namespace tamber::mpv {

// Starts the observer unless one runs or is starting; without an event sink
// there is nothing to emit through and nothing starts.
void ensure_property_observer(MpvController& controller);

// The thread's body: returns when the stream ends, a read fails, it cannot
// connect or `stop` is set.
void run_property_observer(const std::filesystem::path& pipe_name, const std::shared_ptr<EventSink>& sink,
                           const std::atomic<bool>& stop);

inline constexpr std::string_view kPropertyEvent = "mpv-property";
inline constexpr std::string_view kFileErrorEvent = "mpv-file-error";

// The payload of "mpv-property" for one line mpv sent, or none when the line is
// not a property change (replies, other events, text that is not JSON).
std::optional<std::string> property_event_payload(std::string_view line);

// What the observer keeps between lines: the path mpv reported for the file
// it is on (none between a file's start and its path report).
struct ObserverState {
  std::optional<std::string> path;
};

struct ObserverEvent {
  std::string name;
  std::string payload_json;
};

// The event one line from mpv makes: "mpv-property" for a property change,
// "mpv-file-error" for an end-file whose reason is "error" (`path` the failed
// file, `file_error` mpv's text, each null when unknown), nothing otherwise.
std::optional<ObserverEvent> observe_mpv_line(std::string_view line, ObserverState& state);

}  // namespace tamber::mpv
