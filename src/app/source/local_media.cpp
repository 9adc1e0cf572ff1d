// Local mode's media: the library's own files, played from where they are.

#include "app/source/media_locations.h"

#include "album/cover_art_lookup.h"
#include "app/commands/detail/support.h"
#include "app/commands/queue_commands.h"
#include "db/loudness_store.h"
#include "db/session_store.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace {

// Plays each track from its own path, so locations here are the library paths themselves. The work
// is mostly checking that files exist.
class LocalMedia final : public MediaLocations {
 public:
  using MediaLocations::MediaLocations;

  // --- playback

  Result<std::vector<std::string>> queue_locations(std::vector<std::string> paths) override {
    std::vector<std::string> kept;
    kept.reserve(paths.size());
    // Missing files are dropped without an error and later entries move up. From a, missing, c the
    // result is a, c, so c goes from index 2 to 1 and old indexes no longer fit.
    for (auto& path : paths)
      if (path_exists(path)) kept.push_back(std::move(path));
    return kept;
  }

  std::vector<std::string> session_candidates(const std::vector<std::string>& paths) override {
    std::vector<std::string> kept;
    // Stricter than queue_locations: a saved path must also pass is_queue_file_safe. Paths are
    // copied because the caller keeps its list.
    for (const auto& path : paths)
      if (path_exists(path) && is_queue_file_safe(path)) kept.push_back(path);
    return kept;
  }

  Result<std::string> play_location(const std::string& path) override { return local_play_location(path); }

  Result<std::string> playing_location(const std::string& path) override { return path; }

  Result<std::optional<float>> track_gain(const std::string& path) override {
    return db::load_track_gain(state_.db_path, path);
  }

  Result<LevelingGain> queue_index_gain(std::uint64_t index) override {
    TAMBER_ASSIGN_OR_RETURN(auto session, db::load_playback_session(state_.db_path));
    std::optional<std::string> track;
    // An index past the end is not an error. With three queued paths, index 3 leaves the track
    // empty, which gives no gain but still reports whether leveling is on.
    if (index < session.queue_paths.size()) track = session.queue_paths[index];
    return leveling_gain(track);
  }

  // Nothing to do: local mode shares its session with no one.
  void share_playback_session(const PlaybackSession&) override {}

  // --- artwork

  // A "tamber-track:" path is a path like any other here.
  Result<std::optional<CoverArt>> cover_art(const std::string& track_path) override {
    return album::lookup_local_cover_art(track_path);
  }

  // --- offline copies: only the server's tracks have them.

  Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink&, const std::vector<std::string>&) override {
    return Error("Offline downloads are only available in Tamber backend mode");
  }
};

}  // namespace

std::unique_ptr<MediaLocations> make_local_media(const AppState& state, AppSettings& settings) {
  return std::make_unique<LocalMedia>(state, settings);
}

}  // namespace tamber::app
