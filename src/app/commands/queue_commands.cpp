// Queue and transport bodies, the queue path resolution and the offline-copy
// list.

#include <map>

#include "app/commands/playback_commands.h"
#include "app/commands/playback_support.h"
#include "db/offline_store.h"
#include "db/session_store.h"
#include "mpv/filter_chain.h"
#include "mpv/mpv_controller.h"
#include "shared/text.h"

namespace tamber::app::playback {

using namespace detail;
namespace fs = std::filesystem;

bool is_queue_file_safe(std::string_view path) {
  // mpv's playlist reader ends a line at either character.
  return path.find('\n') == std::string_view::npos && path.find('\r') == std::string_view::npos;
}

std::vector<std::string> retain_existing_paths(std::vector<std::string> paths) {
  std::vector<std::string> kept;
  kept.reserve(paths.size());
  for (auto& path : paths)
    if (entry_exists(path)) kept.push_back(std::move(path));
  return kept;
}

std::uint64_t playlist_move_target(std::uint64_t from, std::uint64_t to) {
  if (to > from && to < std::numeric_limits<std::uint64_t>::max()) return to + 1;
  return to;
}

Result<std::vector<OfflineDownload>> list_offline_downloads(const fs::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto rows, db::load_offline_downloads(db_path));
  std::vector<OfflineDownload> kept;
  for (auto& row : rows) {
    if (entry_exists(row.local_path)) {
      kept.push_back(std::move(row));
    } else {
      (void)db::delete_offline_download(db_path, row.track_path);
    }
  }
  return kept;
}

namespace {

// The offline copy of a remote track when its file is there. Without one the
// track would stream from the server: the stream address's own checks are
// made here, the streaming itself needs the backend client.
Result<std::string> resolve_backend_playback_path(std::string_view command, const AppSettings& settings,
                                                  const std::map<std::string, OfflineDownload>& offline,
                                                  const std::string& path) {
  if (auto it = offline.find(path); it != offline.end() && entry_exists(it->second.local_path))
    return it->second.local_path;
  const bool has_url = settings.tamber_backend_url &&
                       !std::string_view(*settings.tamber_backend_url).empty();
  if (!is_backend_mode(settings) || !has_url) return Error("Tamber backend URL is not configured");
  if (!path.starts_with(kBackendTrackPrefix) ||
      trim_unicode_white_space(std::string_view(path).substr(kBackendTrackPrefix.size())).empty())
    return Error("Invalid backend track reference");
  return backend_not_available(command);
}

std::map<std::string, OfflineDownload> offline_lookup(std::vector<OfflineDownload> downloads) {
  std::map<std::string, OfflineDownload> lookup;
  for (auto& d : downloads) lookup.emplace(d.track_path, std::move(d));
  return lookup;
}

}  // namespace

Result<std::vector<std::string>> detail::resolve_backend_queue_paths(std::string_view command,
                                                                     const AppSettings& settings,
                                                                     const fs::path& db_path,
                                                                     const std::vector<std::string>& paths) {
  TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(db_path));
  const auto lookup = offline_lookup(std::move(downloads));
  std::vector<std::string> locations;
  for (const auto& path : paths) {
    TAMBER_ASSIGN_OR_RETURN(auto location, resolve_backend_playback_path(command, settings, lookup, path));
    locations.push_back(std::move(location));
  }
  return locations;
}

namespace {

// The locations a queue-loading command writes into the queue file.
Result<std::vector<std::string>> resolve_queue_paths(std::string_view command, const AppSettings& settings,
                                                     const fs::path& db_path, std::vector<std::string> paths) {
  std::vector<std::string> locations;
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(locations, resolve_backend_queue_paths(command, settings, db_path, paths));
  } else {
    locations = retain_existing_paths(std::move(paths));
  }
  std::erase_if(locations, [](const std::string& p) { return !is_queue_file_safe(p); });
  return locations;
}

mpv::MpvCommand set_pause(bool paused) { return {"set_property", {std::string("pause"), paused}}; }

// The frame of the connect-only commands: lock, connect, send, close.
template <class Send>
Status with_running_mpv(AppState& state, Send send) {
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  Status sent = send(connection);
  connection.close();
  return sent;
}

// The same for the write-only ones.
template <class Send>
Status write_to_running_mpv(AppState& state, Send send) {
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  Status sent = send(connection);
  close_after_writes(connection);
  return sent;
}

Status load_into_queue(std::string_view command, AppState& state, std::vector<std::string> paths,
                       std::optional<std::uint64_t> insert_at) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_queue_paths(command, settings, state.db_path, std::move(paths)));
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  if (locations.empty()) return ok_status();
  TAMBER_TRY_STATUS(mpv::write_queue_file(*player, locations));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  Status sent = insert_at ? mpv::loadlist_insert_at(connection, *player, *insert_at)
                          : request(connection, {"loadlist", {player->queue_file.string(), std::string("append")}});
  connection.close();
  return sent;
}

}  // namespace

Status play_queue(AppState& state, std::vector<std::string> paths) {
  constexpr std::string_view kCommand = "play_queue";
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_queue_paths(kCommand, settings, state.db_path, std::move(paths)));
  if (locations.empty()) return Error("None of the requested tracks are available");
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_TRY_STATUS(apply_track_gain(kCommand, *player, state.db_path, locations.front()));
  TAMBER_TRY_STATUS(mpv::write_queue_file(*player, locations));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::ensure_mpv_connection(*player));
  Status sent = mpv::write_mpv_command(connection, {"loadlist", {player->queue_file.string(), std::string("replace")}});
  if (sent.ok()) sent = mpv::write_mpv_command(connection, set_pause(false));
  close_after_writes(connection);
  return sent;
}

Status play_track(AppState& state, const std::string& path) {
  constexpr std::string_view kCommand = "play_track";
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  std::string location;
  if (is_backend_mode(settings) && path.starts_with(kBackendTrackPrefix)) {
    TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(state.db_path));
    TAMBER_ASSIGN_OR_RETURN(location,
                            resolve_backend_playback_path(kCommand, settings, offline_lookup(std::move(downloads)), path));
  } else {
    if (!entry_exists(path)) return Error("Audio file does not exist");
    location = path;
  }
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_TRY_STATUS(apply_track_gain(kCommand, *player, state.db_path, path));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::ensure_mpv_connection(*player));
  Status sent = mpv::write_mpv_command(connection, {"loadfile", {location, std::string("replace")}});
  if (sent.ok()) sent = mpv::write_mpv_command(connection, set_pause(false));
  close_after_writes(connection);
  return sent;
}

Status append_queue(AppState& state, std::vector<std::string> paths) {
  return load_into_queue("append_queue", state, std::move(paths), std::nullopt);
}

Status insert_queue_at(AppState& state, std::vector<std::string> paths, std::uint64_t index) {
  return load_into_queue("insert_queue_at", state, std::move(paths), index);
}

Status remove_queue_index(AppState& state, std::uint64_t index) {
  return with_running_mpv(state, [&](mpv::MpvConnection& c) {
    return request(c, {"playlist-remove", {index_arg(index)}});
  });
}

Status move_queue_index(AppState& state, std::uint64_t from_index, std::uint64_t to_index) {
  return with_running_mpv(state, [&](mpv::MpvConnection& c) {
    return request(c, {"playlist-move", {index_arg(from_index), index_arg(playlist_move_target(from_index, to_index))}});
  });
}

Status clear_queue(AppState& state) {
  return with_running_mpv(state, [](mpv::MpvConnection& c) { return request(c, {"playlist-clear", {}}); });
}

Status play_queue_index(AppState& state, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  if (is_backend_mode(settings)) {
    TAMBER_TRY_STATUS(mpv::set_volume_leveling_gain(*player, std::nullopt, false));
  } else {
    TAMBER_ASSIGN_OR_RETURN(auto session, db::load_playback_session(state.db_path));
    std::optional<std::string> track;
    if (index < session.queue_paths.size()) track = session.queue_paths[index];
    TAMBER_TRY_STATUS(apply_track_gain("play_queue_index", *player, state.db_path, track));
  }
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  Status sent = request(connection, {"set_property", {std::string("playlist-pos"), index_arg(index)}});
  if (sent.ok()) sent = request(connection, set_pause(false));
  connection.close();
  return sent;
}

Status stop_playback(AppState& state) {
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, {"stop", {}}); });
}

Status pause_playback(AppState& state) {
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, set_pause(true)); });
}

Status resume_playback(AppState& state) {
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, set_pause(false)); });
}

Status seek_playback(AppState& state, double position_seconds) {
  // NaN compares false and falls to 0 as well.
  const double position = position_seconds > 0.0 ? position_seconds : 0.0;
  return write_to_running_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"seek", {position, std::string("absolute+exact")}});
  });
}

}  // namespace tamber::app::playback
