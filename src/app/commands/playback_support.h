#pragma once
// Helpers shared by the playback command bodies (queue, output, leveling,
// session); not part of the module's interface.

#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "app/app_state.h"
#include "app/secrets.h"
#include "db/settings_store.h"
#include "mpv/mpv_ipc.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::app::playback::detail {

inline constexpr std::string_view kBackendTrackPrefix = "tamber-track:";

inline Result<AppSettings> load_app_settings(const std::filesystem::path& db_path) {
  return db::load_settings(db_path, secret_store());
}

inline bool is_backend_mode(const AppSettings& settings) {
  return settings.library_source == LibrarySource::tamber_backend;
}

inline bool is_backend_reference(std::string_view path) {
  return path.size() > kBackendTrackPrefix.size() - 1 && path.starts_with(kBackendTrackPrefix);
}

// What a body answers where it would need the backend client.
inline Error backend_not_available(std::string_view command) {
  return Error(std::string(command) + " is not available in this build");
}

// Whether the entry's metadata can be read, following links; any failure
// counts as missing.
inline bool entry_exists(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  auto status = std::filesystem::status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

using PlayerLock = Guarded<mpv::MpvController>::Lock;

inline Result<PlayerLock> take_player(AppState& state) {
  auto lock = state.player.lock();
  if (!lock) return Error("Unable to acquire player state");
  return std::move(*lock);
}

// Queue indexes are unsigned; one beyond the signed range goes out as a
// number mpv refuses rather than wrapping to a negative index (-1 would mean
// "no entry" to playlist-pos).
inline mpv::MpvArg index_arg(std::uint64_t index) {
  if (index <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
    return static_cast<std::int64_t>(index);
  return static_cast<double>(index);
}

inline Status request(mpv::MpvConnection& connection, mpv::MpvCommand command) {
  auto reply = mpv::mpv_request(connection, command);
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

// The playable locations of remote tracks, in order; the first that cannot be
// resolved fails the whole list (queue_commands.cpp).
Result<std::vector<std::string>> resolve_backend_queue_paths(std::string_view command,
                                                             const AppSettings& settings,
                                                             const std::filesystem::path& db_path,
                                                             const std::vector<std::string>& paths);

// Ends a connection that carried write-only commands. mpv stops reading a
// client as soon as writing a reply to it fails, so closing right after two
// writes loses the second. One request behind them returns only after mpv
// has taken every line before it; its own outcome does not matter, since
// write-only commands never report mpv's answer.
inline void close_after_writes(mpv::MpvConnection& connection) {
  (void)mpv::mpv_request(connection, {"get_property", {std::string("mpv-version")}});
  connection.close();
}

}  // namespace tamber::app::playback::detail
