#pragma once
// Where a command's library lives: the local database (LocalLibrary) or the
// Tamber backend (BackendLibrary). A body opens one source at its start, from
// the settings it reads once, and reads and edits tracks, playlists, albums,
// library roots, library jobs, the start-up state, covers, offline copies and
// the enrichment of albums and artists through it; what both modes share
// (argument rules, the player frame, the caches' common steps) stays in the
// body. The mode is read in choose_library_source and nowhere else on a
// command's way.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "album_metadata/metadata_http.h"
#include "app/app_state.h"
#include "app/source/description_cache.h"
#include "db/enrichment_cache.h"
#include "db/track_edits.h"
#include "library/album_tag_jobs.h"
#include "loudness/loudness_job.h"
#include "mpv/mpv_controller.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/command_results.h"
#include "shared/model/enrichment.h"
#include "shared/model/enums.h"
#include "shared/model/playback_session.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
#include "shared/event_sink.h"
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

// Starts a task without waiting for it (the runtime's task pool in the
// program).
using TaskSpawner = std::function<void(std::function<void()>)>;

inline bool is_backend_mode(const AppSettings& settings) {
  return settings.library_source == LibrarySource::tamber_backend;
}

class LibrarySource {
 public:
  LibrarySource(const AppState& state, AppSettings settings) : state_(state), settings_(std::move(settings)) {}
  virtual ~LibrarySource() = default;
  LibrarySource(const LibrarySource&) = delete;
  LibrarySource& operator=(const LibrarySource&) = delete;

  // The one copy of the settings the command reads.
  const AppSettings& settings() const { return settings_; }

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

  // Playback. Where mpv plays each queued path from (paths that cannot be
  // played locally are dropped; the first remote one that cannot be resolved
  // fails the list).
  virtual Result<std::vector<std::string>> queue_locations(std::vector<std::string> paths) = 0;
  // The paths of a saved session worth loading, before they are resolved.
  virtual std::vector<std::string> session_candidates(const std::vector<std::string>& paths) = 0;
  // Where play_track plays a path from ("Audio file does not exist" for a
  // missing local file), and where mpv plays it from without that check.
  virtual Result<std::string> play_location(const std::string& path) = 0;
  virtual Result<std::string> playing_location(const std::string& path) = 0;
  // The leveling gain of a track that is named (not blank) while leveling is on.
  virtual Result<std::optional<float>> track_gain(const std::string& path) = 0;
  // The gain for a jump to a queue index, with the player lock held.
  virtual Status apply_queue_index_gain(mpv::MpvController& player, std::uint64_t index) = 0;
  // After the session was stored locally: hands it on where the mode shares it.
  virtual void share_playback_session(const PlaybackSession& session) = 0;

  // The cover of one track (none when it has none).
  virtual Result<std::optional<CoverArt>> cover_art(const std::string& track_path) = 0;
  // Offline copies of remote tracks, with their progress lines; answers the
  // list of copies.
  virtual Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events,
                                                                       const std::vector<std::string>& track_paths) = 0;

  // The album tag refresh: the album's tracks (trimmed title, album artist or
  // none), the overrides of a clear match, and the fresh state every outcome
  // answers.
  virtual Result<std::vector<Track>> album_tracks(const std::string& album,
                                                  const std::optional<std::string>& album_artist) = 0;
  virtual Status apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) = 0;
  virtual Result<BootstrapPayload> fresh_bootstrap() = 0;

  // Album and artist descriptions and photos: the web services in local mode
  // (through `services`), the server in backend mode; both keep what was
  // found in the local caches. Each takes what the command's common start
  // made: the trimmed album or name, and for the artist commands the cache
  // row it read.
  virtual Result<std::optional<AlbumInfo>> album_info(const album_metadata::MetadataServices& services,
                                                      const AlbumInfoQuery& query) = 0;
  virtual Result<std::optional<AlbumInfo>> refresh_album_info(const album_metadata::MetadataServices& services,
                                                              const AlbumInfoQuery& query) = 0;
  // Where get_artist_info fetches a description the cache does not hold.
  virtual Result<std::optional<ArtistInfo>> fetch_artist_info(const album_metadata::MetadataServices& services,
                                                              const std::string& name) = 0;
  // `previous`: the cached description, the fallback of a refresh.
  virtual Result<std::optional<ArtistInfo>> refresh_artist_info(const album_metadata::MetadataServices& services,
                                                                const std::string& name,
                                                                std::optional<ArtistInfo> previous) = 0;
  // The photo a fresh cache row stands for, without fetching.
  virtual Result<std::optional<ArtistImage>> cached_artist_image(const std::string& name,
                                                                 const db::CachedArtistImage& row) = 0;
  virtual Result<std::optional<ArtistImage>> artist_image(const album_metadata::MetadataServices& services,
                                                          const std::string& name,
                                                          const std::optional<db::CachedArtistImage>& row) = 0;
  virtual Result<std::optional<ArtistImage>> refresh_artist_image(const album_metadata::MetadataServices& services,
                                                                  const std::string& name,
                                                                  const std::optional<db::CachedArtistImage>& row) = 0;
  // Custom photos live on the server; `image_path` is trimmed and not blank.
  virtual Result<std::optional<ArtistImage>> upload_custom_artist_image(const std::string& name,
                                                                        const std::string& image_path) = 0;
  virtual Result<std::optional<ArtistImage>> restore_automatic_artist_image(const std::string& name) = 0;

 protected:
  const AppState& state_;
  AppSettings settings_;
};

// The source the settings name.
std::unique_ptr<LibrarySource> choose_library_source(const AppState& state, AppSettings settings);
// Reads the settings (their failure is the answer), then chooses.
Result<std::unique_ptr<LibrarySource>> open_library_source(const AppState& state);

}  // namespace tamber::app
