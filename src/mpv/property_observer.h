#pragma once
// The property observer: one background thread with its own connection that
// subscribes to nine properties and forwards every change as "mpv-property"
// {name, data}. It ends by itself when mpv goes away; the next connection
// starts a new one.

#include <atomic>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include "mpv/mpv_controller.h"
#include "shared/event_sink.h"

namespace tamber::mpv {

// Starts the observer unless one runs or is starting; without an event sink
// there is nothing to emit through and nothing starts.
void ensure_property_observer(MpvController& controller);

// The thread's body: returns when the stream ends, a read fails or it cannot
// connect.
void run_property_observer(const std::filesystem::path& pipe_name, const std::shared_ptr<EventSink>& sink);

// The payload of "mpv-property" for one line mpv sent, or none when the line is
// not a property change (replies, other events, text that is not JSON).
std::optional<std::string> property_event_payload(std::string_view line);

}  // namespace tamber::mpv
