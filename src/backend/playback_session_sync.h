#pragma once
// The playback session shared with the library server: the server's session
// record and reply forms, the upload body, the refresh answer, and the
// conversions between server ids and the player's track references.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/app_settings.h"
#include "shared/model/enums.h"
#include "shared/model/playback_session.h"
#include "shared/result.h"

namespace tamber::backend {

// The server's session. Every key also has a camelCase spelling; a field given
// under both fails the record.
struct RawTamberPlaybackSession {
  std::vector<std::string> queue_track_ids;
  std::vector<std::string> base_queue_track_ids;
  std::vector<std::string> queue_paths;
  std::vector<std::string> base_queue_paths;
  std::uint64_t current_index = 0;
  double position_seconds = 0.0;
  bool paused = false;
  RepeatMode repeat_mode = RepeatMode::off;
  bool shuffle_enabled = false;
  std::string updated_at;

  bool operator==(const RawTamberPlaybackSession&) const = default;
};
const json::Schema<RawTamberPlaybackSession>& json_schema(json::Tag<RawTamberPlaybackSession>);

// A reply of the playback-session route: the session wrapped under
// `playback_session`, under `playbackSession`, or bare (object or array).
Result<RawTamberPlaybackSession> deserialize_raw_tamber_playback_session_response(std::string_view text);

// The refresh command's answer.
struct SyncedPlaybackSession {
  PlaybackSession session;
  std::string updated_at;
};
std::string serialize_synced_playback_session(const SyncedPlaybackSession& synced);

// The ids of the `tamber-track:` references with a non-blank id, as written
// after the prefix; other entries are left out.
std::vector<std::string> collect_backend_song_ids(const std::vector<std::string>& paths);

// The PUT body; `updated_at` is the RFC 3339 stamp with milliseconds.
std::string serialize_playback_session_upload(const PlaybackSession& session, std::string_view updated_at);

// Trimmed entries, blanks dropped, bare ids turned into references.
std::vector<std::string> filter_backend_session_paths(std::vector<std::string> entries);
PlaybackSession backend_session_to_local(RawTamberPlaybackSession raw);
// What is stored after an upload whose 2xx reply held no readable session.
PlaybackSession normalize_uploaded_session(PlaybackSession session);

// The current UTC time as "YYYY-MM-DDTHH:MM:SS.mmmZ".
std::string utc_now_with_millis();

inline constexpr std::string_view kPlaybackSessionRoute = "/api/tamber/playback-session";

// PUTs the session stamped `updated_at`; answers the session to store locally:
// the server's, or the uploaded one normalised when the 2xx reply holds none.
Result<PlaybackSession> upload_playback_session(const AppSettings& settings, const PlaybackSession& session,
                                                std::string_view updated_at);
// The server's session in local form; none outside backend mode or when the
// server has none (404). Stores nothing.
Result<std::optional<SyncedPlaybackSession>> fetch_backend_playback_session(const AppSettings& settings);

}  // namespace tamber::backend
