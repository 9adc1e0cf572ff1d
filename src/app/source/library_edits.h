#pragma once
// The library's reads and edits: the start-up answers, track, playlist and
// album edits, library roots, the library jobs, and the album tag refresh's
// reads and writes. Local mode answers through the kept library
// (db::LibraryCache); backend mode through the server, cached first.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app/source/source_role.h"
#include "db/track_edits.h"
#include "library/album_tag_jobs.h"
#include "loudness/loudness_job.h"
#include "shared/answer_text.h"
#include "shared/event_sink.h"
#include "shared/model/bootstrap.h"
#include "shared/model/command_results.h"
#include "shared/model/enums.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::app {

class LibraryEdits : public SourceRole {
 public:
  using SourceRole::SourceRole;

  // Start-up. The library as bootstrap_app answers it; the start-up state as
  // a record and as text; the start-up text from the cache where the mode
  // keeps one that still fits the settings.
  virtual Result<AnswerText> bootstrap_answer() = 0;
  virtual Result<StartupPayload> startup_payload() = 0;
  virtual Result<AnswerText> startup_answer() = 0;
  virtual Result<AnswerText> cached_startup_answer() = 0;

  // Track edits; each but record_play answers the fresh state as text.
  virtual Status record_play(const std::string& path) = 0;
  virtual Result<AnswerText> set_track_rating(const std::string& path, std::optional<std::int64_t> rating) = 0;
  virtual Result<AnswerText> set_track_favorite(const std::string& path, bool favorite) = 0;
  // `bpm` is at least 1 already.
  virtual Result<AnswerText> save_track_bpm(const std::string& path, std::int64_t bpm, MetadataEditMode mode) = 0;
  virtual Result<AnswerText> adjust_track_bpm(const std::string& path, TrackBpmAdjustment adjustment) = 0;

  // Playlist edits, answering the fresh state as text.
  virtual Result<AnswerText> create_playlist(const std::string& name, const std::vector<std::string>& track_paths,
                                             const std::optional<SavedPlaylistRule>& rule) = 0;
  virtual Result<AnswerText> rename_playlist(const std::string& playlist_id, const std::string& name) = 0;
  virtual Result<AnswerText> delete_playlist(const std::string& playlist_id) = 0;
  virtual Result<AnswerText> move_playlist_track(const std::string& playlist_id, std::uint64_t from_index,
                                                 std::uint64_t to_index) = 0;
  virtual Result<AnswerText> remove_playlist_track(const std::string& playlist_id, std::uint64_t index) = 0;
  virtual Result<AnswerText> replace_playlist_tracks(const std::string& playlist_id,
                                                     const std::vector<std::string>& track_paths) = 0;
  virtual Result<AnswerText> append_tracks_to_playlist(const std::string& playlist_id,
                                                       const std::vector<std::string>& track_paths) = 0;

  // Album edits, answering the fresh state as text. `tags` are canonical.
  virtual Result<AnswerText> set_album_primary_genre(const std::string& album,
                                                     const std::optional<std::string>& album_artist,
                                                     const std::optional<std::string>& primary_genre) = 0;
  virtual Result<AnswerText> save_album_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                              const std::vector<std::string>& track_paths,
                                              const std::optional<std::string>& genre, MetadataEditMode mode,
                                              const BlockingJobRunner& run_job, const TaskSpawner& spawn) = 0;
  virtual Result<AnswerText> save_album_source_tags(const std::string& album,
                                                    const std::optional<std::string>& album_artist,
                                                    const std::vector<std::string>& track_paths,
                                                    const std::vector<std::string>& tags, MetadataEditMode mode,
                                                    const BlockingJobRunner& run_job, const TaskSpawner& spawn) = 0;

  // Library roots.
  virtual Result<AnswerText> scan_library(const std::string& folder) = 0;
  virtual Result<AnswerText> remove_library_root(const std::string& folder) = 0;
  virtual Result<std::vector<std::string>> missing_library_roots() = 0;

  // The library jobs, awaited on the blocking pool (the server runs its own);
  // `events` receives their lines. Each answers the fresh state.
  virtual Result<BootstrapPayload> run_maintenance(EventSink& events) = 0;
  virtual Result<BootstrapPayload> run_loudness_analysis(EventSink& events,
                                                         const loudness::LoudnessJobOptions& options) = 0;

  // The album tag refresh: the album's tracks (trimmed title, album artist or
  // none), the overrides of a clear match, and the fresh state every outcome
  // answers.
  virtual Result<std::vector<Track>> album_tracks(const std::string& album,
                                                  const std::optional<std::string>& album_artist) = 0;
  virtual Status apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) = 0;
  virtual Result<BootstrapPayload> fresh_bootstrap() = 0;
};

std::unique_ptr<LibraryEdits> make_local_library(const AppState& state, AppSettings& settings);
std::unique_ptr<LibraryEdits> make_backend_library(const AppState& state, AppSettings& settings);

}  // namespace tamber::app
