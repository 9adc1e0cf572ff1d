// Backend mode's media: a remote track plays from its offline copy when the
// file is there, else from its stream URL in the playback quality (which
// carries no credentials); a local path beside them plays as in local mode.

#include "app/source/media_locations.h"

#include <filesystem>
#include <utility>

#include "album/cover_art_lookup.h"
#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "app/commands/offline_commands.h"
#include "app/commands/session_commands.h"
#include "backend/offline_download.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "backend/track_operations.h"
#include "db/loudness_store.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

// The offline copy of a remote track when its file is there, else its stream
// URL in the playback quality.
Result<std::string> resolve_playback_path(const AppSettings& settings, const backend::OfflineDownloadMap& offline,
                                          const std::string& path) {
  if (auto it = offline.find(path); it != offline.end() && path_exists(it->second.local_path))
    return it->second.local_path;
  return backend::backend_stream_url(settings, path, settings.playback_quality);
}

// Resolves one remote track against the current offline copies.
Result<std::string> resolve_one(const AppSettings& settings, const fs::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(db_path));
  return resolve_playback_path(settings, backend::build_offline_download_map(std::move(downloads)), path);
}

// The playable locations of remote tracks, in order. The first that cannot be
// resolved fails the whole list.
Result<std::vector<std::string>> resolve_backend_queue_paths(const AppSettings& settings, const fs::path& db_path,
                                                             const std::vector<std::string>& paths) {
  TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(db_path));
  const auto lookup = backend::build_offline_download_map(std::move(downloads));
  std::vector<std::string> locations;
  for (const auto& path : paths) {
    TAMBER_ASSIGN_OR_RETURN(auto location, resolve_playback_path(settings, lookup, path));
    locations.push_back(std::move(location));
  }
  return locations;
}

class BackendMedia final : public MediaLocations {
 public:
  using MediaLocations::MediaLocations;

  // --- playback

  Result<std::vector<std::string>> queue_locations(std::vector<std::string> paths) override {
    return resolve_backend_queue_paths(settings_, state_.db_path, paths);
  }

  // Remote entries are resolved later; none is checked on disk.
  std::vector<std::string> session_candidates(const std::vector<std::string>& paths) override { return paths; }

  Result<std::string> play_location(const std::string& path) override {
    if (!is_backend_reference(path)) return local_play_location(path);
    return resolve_one(settings_, state_.db_path, path);
  }

  // The location mpv plays a remote track from, resolved as the queue commands
  // resolve it (offline copy, else the stream URL).
  Result<std::string> playing_location(const std::string& path) override {
    if (!is_backend_reference(path)) return path;
    TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_backend_queue_paths(settings_, state_.db_path, {path}));
    return std::move(locations.front());
  }

  // The gain stored with the cached server library, else the server's; a
  // local path keeps its local gain.
  Result<std::optional<float>> track_gain(const std::string& path) override {
    if (!is_backend_reference(path)) return db::load_track_gain(state_.db_path, path);
    TAMBER_ASSIGN_OR_RETURN(auto gain, db::load_backend_track_gain(state_.db_path, path));
    if (gain) return gain;
    return backend::fetch_backend_track_gain(settings_, path);
  }

  // The queue's remote entries carry no gain the jump could look up.
  Result<LevelingGain> queue_index_gain(std::uint64_t) override { return LevelingGain{}; }

  // The newest session waits in the upload slot; one task at a time sends it.
  void share_playback_session(const PlaybackSession& session) override {
    bool start_task = false;
    {
      auto lock = state_.playback_sync->lock();
      if (!lock) return;
      (*lock)->pending = session;
      if (!(*lock)->in_flight) {
        (*lock)->in_flight = true;
        start_task = true;
      }
    }
    if (start_task) {
      spawn_task([db_path = state_.db_path, secrets = state_.secrets, slot = state_.playback_sync] {
        sync_playback_session_to_backend(db_path, secrets, slot);
      });
    }
  }

  // --- artwork

  // A local path beside the remote tracks keeps its local cover.
  Result<std::optional<CoverArt>> cover_art(const std::string& track_path) override {
    if (!is_backend_reference(track_path)) return album::lookup_local_cover_art(track_path);
    return album::lookup_backend_cover_art(settings_, state_.db_path, track_path);
  }

  // --- offline copies

  Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events,
                                                               const std::vector<std::string>& track_paths) override {
    return download_offline_copies(events, state_.db_path, settings_, track_paths);
  }
};

}  // namespace

std::unique_ptr<MediaLocations> make_backend_media(const AppState& state, AppSettings& settings) {
  return std::make_unique<BackendMedia>(state, settings);
}

}  // namespace tamber::app
