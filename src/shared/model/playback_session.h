#pragma once
// PlaybackSession: the saved queue state (snake_case keys only, every key defaulted).

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/model/enums.h"
#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

// A value-initialised session is the "empty session" (paused false); a text that
// lacks `paused` reads as paused, which is not the same.
struct PlaybackSession {
  std::vector<std::string> queue_paths;
  std::vector<std::string> base_queue_paths;  // unshuffled order
  std::uint64_t current_index = 0;
  double position_seconds = 0.0;
  bool paused = false;
  RepeatMode repeat_mode = RepeatMode::off;
  bool shuffle_enabled = false;

  bool operator==(const PlaybackSession&) const = default;
};

// Field tables for the record engine (found by argument-dependent lookup), so
// other records can nest these.
const json::Schema<PlaybackSession>& json_schema(json::Tag<PlaybackSession>);

void write_json(json::JsonWriter& w, const PlaybackSession& session);
std::string serialize_playback_session(const PlaybackSession& session);

// Text reader over a whole document (the settings row, object or array form).
Result<PlaybackSession> deserialize_playback_session(std::string_view text);
// Value reader (the `session` command argument).
Result<PlaybackSession> deserialize_playback_session_value(const nlohmann::json& value);

}  // namespace tamber
