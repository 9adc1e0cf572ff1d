/*
 * Declares one library source that covers the whole range of commands: start-up, track and
 * playlist edits, album tags, library roots, long jobs, playback, covers and artist or album
 * lookups. Most edits return the new state as ready answer text, while the jobs return a payload
 * that the caller can still work with. Failures travel inside Result or Status. The two exceptions
 * are session_candidates and share_playback_session, whose return types leave no room for an
 * error.
 */
#pragma once
// The library in library.sqlite. Every edit runs in the one frame of the kept
// library answer (begin the edit, write, name what changed) and answers the
// fresh local state.

#include "app/source/library_source.h"

namespace tamber::app {

// Takes its constructors from the base, so it is built with the same arguments and adds no data of
// its own. Being final, it cannot be derived from; another mode needs its own LibrarySource.
class LocalLibrary final : public LibrarySource {
 public:
  using LibrarySource::LibrarySource;

  Result<AnswerText> bootstrap_answer() override;
  Result<StartupPayload> startup_payload() override;
  Result<AnswerText> startup_answer() override;
  Result<AnswerText> cached_startup_answer() override;

  // Answers a status rather than the library state, so a caller that wants to show the new count
  // must ask for it separately.
  Status record_play(const std::string& path) override;
  // An empty rating is a different input from a rating of 0, so callers must not swap one for the
  // other.
  Result<AnswerText> set_track_rating(const std::string& path, std::optional<std::int64_t> rating) override;
  Result<AnswerText> set_track_favorite(const std::string& path, bool favorite) override;
  Result<AnswerText> save_track_bpm(const std::string& path, std::int64_t bpm, MetadataEditMode mode) override;
  Result<AnswerText> adjust_track_bpm(const std::string& path, TrackBpmAdjustment adjustment) override;

  // The rule is optional, and a playlist without one is passed as an empty optional, not as a
  // default rule.
  Result<AnswerText> create_playlist(const std::string& name, const std::vector<std::string>& track_paths,
                                      const std::optional<SavedPlaylistRule>& rule) override;
  Result<AnswerText> rename_playlist(const std::string& playlist_id, const std::string& name) override;
  Result<AnswerText> delete_playlist(const std::string& playlist_id) override;
  // Both positions are unsigned, so a caller must not pass a negative number such as -1 for
  // "none": it would arrive as a huge index.
  Result<AnswerText> move_playlist_track(const std::string& playlist_id, std::uint64_t from_index,
                                          std::uint64_t to_index) override;
  Result<AnswerText> remove_playlist_track(const std::string& playlist_id, std::uint64_t index) override;
  Result<AnswerText> replace_playlist_tracks(const std::string& playlist_id,
                                              const std::vector<std::string>& track_paths) override;
  Result<AnswerText> append_tracks_to_playlist(const std::string& playlist_id,
                                                const std::vector<std::string>& track_paths) override;

  Result<AnswerText> set_album_primary_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                              const std::optional<std::string>& primary_genre) override;
  // The spawner comes by reference and is promised only for the length of the call. An
  // implementation that needs it later must keep a copy.
  Result<AnswerText> save_album_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                       const std::vector<std::string>& track_paths,
                                       const std::optional<std::string>& genre, MetadataEditMode mode,
                                       const BlockingJobRunner& run_job, const TaskSpawner& spawn) override;
  Result<AnswerText> save_album_source_tags(const std::string& album, const std::optional<std::string>& album_artist,
                                             const std::vector<std::string>& track_paths,
                                             const std::vector<std::string>& tags, MetadataEditMode mode,
                                             const BlockingJobRunner& run_job, const TaskSpawner& spawn) override;

  Result<AnswerText> scan_library(const std::string& folder) override;
  Result<AnswerText> remove_library_root(const std::string& folder) override;
  Result<std::vector<std::string>> missing_library_roots() override;

  Result<BootstrapPayload> run_maintenance(EventSink& events) override;
  Result<BootstrapPayload> run_loudness_analysis(EventSink& events,
                                                 const loudness::LoudnessJobOptions& options) override;

  // The list is taken by value, so a caller that is done with it can move it in and the strings
  // can be reused for the result.
  Result<std::vector<std::string>> queue_locations(std::vector<std::string> paths) override;
  std::vector<std::string> session_candidates(const std::vector<std::string>& paths) override;
  Result<std::string> play_location(const std::string& path) override;
  Result<std::string> playing_location(const std::string& path) override;
  // Three outcomes are kept apart: an error, success with a gain, and success without one. An
  // empty gain is not a failure.
  Result<std::optional<float>> track_gain(const std::string& path) override;
  Status apply_queue_index_gain(mpv::MpvController& player, std::uint64_t index) override;
  void share_playback_session(const PlaybackSession& session) override;

  Result<std::optional<CoverArt>> cover_art(const std::string& track_path) override;
  // Progress goes to the event sink while the call runs; the returned list is the final result.
  Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events,
                                                               const std::vector<std::string>& track_paths) override;

  Result<std::vector<Track>> album_tracks(const std::string& album,
                                          const std::optional<std::string>& album_artist) override;
  // Answers only whether the write worked. The state to show afterwards comes from
  // fresh_bootstrap.
  Status apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) override;
  Result<BootstrapPayload> fresh_bootstrap() override;

  Result<std::optional<AlbumInfo>> album_info(const album_metadata::MetadataServices& services,
                                              const AlbumInfoQuery& query) override;
  Result<std::optional<AlbumInfo>> refresh_album_info(const album_metadata::MetadataServices& services,
                                                      const AlbumInfoQuery& query) override;
  Result<std::optional<ArtistInfo>> fetch_artist_info(const album_metadata::MetadataServices& services,
                                                      const std::string& name) override;
  // The previous info is handed over by value, so the callee owns it and can return it or build on
  // it. It is empty when there is none.
  Result<std::optional<ArtistInfo>> refresh_artist_info(const album_metadata::MetadataServices& services,
                                                        const std::string& name,
                                                        std::optional<ArtistInfo> previous) override;
  // Needs an existing cached row and gets no metadata services. The two image calls below take the
  // row as optional, so they can also be used for an artist that has none.
  Result<std::optional<ArtistImage>> cached_artist_image(const std::string& name,
                                                         const db::CachedArtistImage& row) override;
  Result<std::optional<ArtistImage>> artist_image(const album_metadata::MetadataServices& services,
                                                  const std::string& name,
                                                  const std::optional<db::CachedArtistImage>& row) override;
  Result<std::optional<ArtistImage>> refresh_artist_image(const album_metadata::MetadataServices& services,
                                                          const std::string& name,
                                                          const std::optional<db::CachedArtistImage>& row) override;
  Result<std::optional<ArtistImage>> upload_custom_artist_image(const std::string& name,
                                                                const std::string& image_path) override;
  Result<std::optional<ArtistImage>> restore_automatic_artist_image(const std::string& name) override;

 private:
  // Shared last step for methods that answer the library state as text.
  Result<AnswerText> answer();
};

}  // namespace tamber::app
