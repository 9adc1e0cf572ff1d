#include "app/commands/album_commands.h"

#include <unordered_set>
#include <utility>

#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "app/commands/startup_commands.h"
#include "backend/album_operations.h"
#include "backend/album_write_behind.h"
#include "db/session_store.h"
#include "db/track_edits.h"
#include "shared/model/command_args.h"
#include "shared/source_tags.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

std::optional<std::string> trimmed_non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// The given paths that are library tracks, in order: the file jobs write only
// files the library holds.
std::vector<std::string> library_paths_only(const std::vector<Track>& tracks, const std::vector<std::string>& paths) {
  std::unordered_set<std::string> known;
  for (const auto& t : tracks) known.insert(t.path);
  std::vector<std::string> out;
  for (const auto& p : paths)
    if (known.count(p)) out.push_back(p);
  return out;
}

}  // namespace

CommandOutcome handle_set_album_primary_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("primaryGenre"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_album_primary_genre(*state, album, album_artist, genre);
}

CommandOutcome handle_save_album_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("genre"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_album_genre(*state, album, album_artist, paths, genre, mode, post_blocking, spawn_task);
}

CommandOutcome handle_save_album_source_tags(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto tags, c.string_list("sourceTags"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_album_source_tags(*state, album, album_artist, paths, tags, mode, post_blocking, spawn_task);
}

Status apply_genre_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                          const std::optional<std::string>& genre) {
  if (paths.empty()) return Error(std::string(kNoAlbumTracks));
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  const auto new_genre = trimmed_non_blank(genre);
  bool matched = false;
  for (auto& track : tracks) {
    if (!wanted.count(track.path)) continue;
    track.genre = new_genre;
    track.primary_genre = std::nullopt;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

Status apply_source_tags_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                                const std::vector<std::string>& tags) {
  if (paths.empty()) return Error(std::string(kNoAlbumTracks));
  const std::unordered_set<std::string> wanted(paths.begin(), paths.end());
  bool vinyl = false;
  for (const auto& tag : tags)
    if (normalize_source_tag(tag) == std::optional<std::string>("vinyl-rip")) vinyl = true;
  bool matched = false;
  for (auto& track : tracks) {
    if (!wanted.count(track.path)) continue;
    track.source_tags = tags;
    track.is_vinyl_rip = vinyl;
    matched = true;
  }
  if (!matched) return Error(std::string(kNoCachedAlbumTracks));
  return ok_status();
}

namespace {

// The key album_primary_genres stores an album under, as the genre writers
// trim it.
std::pair<std::string, std::string> primary_genre_key(const std::string& album,
                                                      const std::optional<std::string>& album_artist) {
  return {std::string(trim_unicode_white_space(album)),
          album_artist ? std::string(trim_unicode_white_space(*album_artist)) : std::string()};
}

constexpr std::string_view kBackendCacheLoading =
    "Tamber is still loading the backend library cache. Please try again in a moment.";
constexpr std::string_view kBackendCacheStale =
    "Tamber's backend library cache is out of date. Please let the backend refresh finish, then try again.";

// The cached server library an album edit starts from, with the current
// settings and the locally stored session.
Result<BootstrapPayload> load_backend_cache_for_album_edit(const std::filesystem::path& db_path,
                                                           const AppSettings& settings) {
  TAMBER_ASSIGN_OR_RETURN(auto cache, db::load_bootstrap_cache(db_path));
  if (!cache) return Error(std::string(kBackendCacheLoading));
  if (!bootstrap_cache_matches_settings(cache->settings, settings)) return Error(std::string(kBackendCacheStale));
  BootstrapPayload payload = std::move(*cache);
  payload.settings = settings;
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return payload;
}

// Edits the cached copy, stores it, starts the task that sends the edit, and
// answers the stored copy before the server has been asked anything.
template <class Apply, class MakeTask>
Result<std::string> write_behind_album_edit(const std::filesystem::path& db_path, const AppSettings& settings,
                                            Apply apply, const TaskSpawner& spawn, MakeTask make_task) {
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_backend_cache_for_album_edit(db_path, settings));
  TAMBER_TRY_STATUS(apply(payload.library.tracks));
  TAMBER_ASSIGN_OR_RETURN(auto stored, cache_backend_bootstrap(db_path, std::move(payload)));
  spawn(make_task());
  return bootstrap_payload_response(stored);
}

Status store_task_result(const std::filesystem::path& db_path, BootstrapPayload payload) {
  auto stored = cache_backend_bootstrap(db_path, std::move(payload));
  if (!stored.ok()) return std::move(stored).error();
  return ok_status();
}

}  // namespace

Result<std::string> save_album_genre(AppState& state, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<std::string>& genre, MetadataEditMode mode,
                                     const BlockingJobRunner& run_job, const TaskSpawner& spawn) {
  const std::filesystem::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    return write_behind_album_edit(
        db_path, settings,
        [&](std::vector<Track>& tracks) { return apply_genre_edit_to_cached_library(tracks, track_paths, genre); },
        spawn, [&] {
          // The genre goes to the server as given; the cache holds it trimmed.
          backend::AlbumGenreTaskInput input{settings, album, album_artist, track_paths, genre, mode, db_path};
          return [input = std::move(input)]() mutable {
            backend::save_backend_album_genre_task(std::move(input), store_task_result);
          };
        });
  }
  if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_genre_overrides(db_path, album, album_artist, track_paths, genre));
    // The write also drops the album's primary genre.
    const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
    edit.touch_tracks(track_paths);
    edit.touch_album(album_key, artist_key);
  }
  if (mode != MetadataEditMode::write_to_files) return local_bootstrap_answer(state, settings);
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_local_bootstrap(state, settings));
  TAMBER_TRY_STATUS(apply_genre_edit_to_cached_library(payload.library.tracks, track_paths, genre));
  spawn_album_genre_file_write(run_job, db_path, album, album_artist,
                               library_paths_only(payload.library.tracks, track_paths), genre);
  return bootstrap_payload_response(payload);
}

Result<std::string> save_album_source_tags(AppState& state, const std::string& album,
                                           const std::optional<std::string>& album_artist,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags, MetadataEditMode mode,
                                           const BlockingJobRunner& run_job, const TaskSpawner& spawn) {
  const std::filesystem::path& db_path = state.db_path;
  const auto tags = canonical_source_tags(source_tags);
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    return write_behind_album_edit(
        db_path, settings,
        [&](std::vector<Track>& tracks) { return apply_source_tags_edit_to_cached_library(tracks, track_paths, tags); },
        spawn, [&] {
          backend::AlbumSourceTagsTaskInput input{settings, album, album_artist, track_paths, tags, mode, db_path};
          return [input = std::move(input)]() mutable {
            backend::save_backend_album_source_tags_task(std::move(input), store_task_result);
          };
        });
  }
  if (track_paths.empty()) return Error(std::string(kNoAlbumTracks));
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_source_tag_overrides(db_path, track_paths, tags));
    edit.touch_tracks(track_paths);
  }
  if (mode != MetadataEditMode::write_to_files) return local_bootstrap_answer(state, settings);
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_local_bootstrap(state, settings));
  TAMBER_TRY_STATUS(apply_source_tags_edit_to_cached_library(payload.library.tracks, track_paths, tags));
  spawn_album_source_tags_file_write(run_job, db_path, library_paths_only(payload.library.tracks, track_paths), tags);
  return bootstrap_payload_response(payload);
}

Result<std::string> set_album_primary_genre(AppState& state, const std::string& album,
                                            const std::optional<std::string>& album_artist,
                                            const std::optional<std::string>& primary_genre) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    // The server has no primary genre: the album's genre stands in for it.
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::save_backend_album_genre(settings, album, album_artist, primary_genre,
                                                                            {}, MetadataEditMode::tamber_only));
    return cached_backend_answer(state.db_path, std::move(payload));
  }
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_album_primary_genre(state.db_path, album, album_artist, primary_genre));
    const auto [album_key, artist_key] = primary_genre_key(album, album_artist);
    edit.touch_album(album_key, artist_key);
  }
  return local_bootstrap_answer(state, settings);
}

}  // namespace tamber::app
