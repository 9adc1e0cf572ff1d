#pragma once
// Where a library's media lives: the locations mpv plays tracks from, the
// sessions worth loading, leveling gains, covers and offline copies. Local
// mode plays the library's files; backend mode plays a remote track from its
// offline copy or its stream, and a local path beside them as local mode
// would.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/source/source_role.h"
#include "shared/event_sink.h"
#include "shared/model/command_results.h"
#include "shared/model/enrichment.h"
#include "shared/model/playback_session.h"
#include "shared/result.h"

namespace tamber::app {

// The leveling a track plays with: its gain, if any, and whether leveling is
// on. The player side hands both to mpv.
struct LevelingGain {
  std::optional<float> gain;
  bool enabled = false;
};

class MediaLocations : public SourceRole {
 public:
  using SourceRole::SourceRole;

  // Where mpv plays each queued path from (paths that cannot be played
  // locally are dropped; the first remote one that cannot be resolved fails
  // the list).
  virtual Result<std::vector<std::string>> queue_locations(std::vector<std::string> paths) = 0;
  // The paths of a saved session worth loading, before they are resolved.
  virtual std::vector<std::string> session_candidates(const std::vector<std::string>& paths) = 0;
  // Where play_track plays a path from ("Audio file does not exist" for a
  // missing local file), and where mpv plays it from without that check.
  virtual Result<std::string> play_location(const std::string& path) = 0;
  virtual Result<std::string> playing_location(const std::string& path) = 0;
  // The leveling gain of a track that is named (not blank) while leveling is on.
  virtual Result<std::optional<float>> track_gain(const std::string& path) = 0;
  // The leveling for a jump to a queue index.
  virtual Result<LevelingGain> queue_index_gain(std::uint64_t index) = 0;
  // After the session was stored locally: hands it on where the mode shares it.
  virtual void share_playback_session(const PlaybackSession& session) = 0;

  // The cover of one track (none when it has none).
  virtual Result<std::optional<CoverArt>> cover_art(const std::string& track_path) = 0;
  // Offline copies of remote tracks, with their progress lines; answers the
  // list of copies.
  virtual Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events,
                                                                       const std::vector<std::string>& track_paths) = 0;

  // The leveling of `track_path` (none or blank: no gain) under the settings'
  // leveling flag.
  Result<LevelingGain> leveling_gain(const std::optional<std::string>& track_path);

 protected:
  // A file on this computer: played from where it is, if it is there.
  static Result<std::string> local_play_location(const std::string& path);
};

std::unique_ptr<MediaLocations> make_local_media(const AppState& state, AppSettings& settings);
std::unique_ptr<MediaLocations> make_backend_media(const AppState& state, AppSettings& settings);

}  // namespace tamber::app
