#include "app/source/backend_library.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>
#include <utility>

#include "album/cover_art_lookup.h"
#include "app/async_runtime.h"
#include "app/commands/album_commands.h"
#include "app/commands/detail/support.h"
#include "app/commands/job_commands.h"
#include "app/commands/offline_commands.h"
#include "app/commands/session_commands.h"
#include "app/commands/startup_commands.h"
#include "backend/album_operations.h"
#include "backend/album_write_behind.h"
#include "backend/offline_download.h"
#include "backend/offline_startup.h"
#include "backend/playlist_operations.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "backend/track_operations.h"
#include "db/loudness_store.h"
#include "db/session_store.h"
#include "db/track_edits.h"
#include "library/tag_reader.h"
#include "mpv/filter_chain.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackendInitFailed =
    "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
    "again. Details: ";

StartupPayload online(BootstrapPayload bootstrap) {
  StartupPayload payload;
  payload.bootstrap = std::move(bootstrap);
  return payload;
}

// A track rebuilt from an offline copy's own tags, named by its reference.
Track track_from_copy(const OfflineDownload& copy) {
  Track track = read_track_tags(copy.local_path);
  auto id = backend::backend_track_id(copy.track_path);
  track.id = id.ok() ? *id : copy.track_path;
  track.path = copy.track_path;
  track.album_id.reset();
  track.relative_path.reset();
  track.added_at = copy.downloaded_at;
  return track;
}

// The local session cut down to the offline tracks.
PlaybackSession offline_session(PlaybackSession session, const std::unordered_set<std::string>& present) {
  std::optional<std::string> current;
  if (session.current_index < session.queue_paths.size()) current = session.queue_paths[session.current_index];
  auto keep = [&](std::vector<std::string>& paths) {
    std::erase_if(paths, [&](const std::string& p) { return !present.contains(p); });
  };
  keep(session.queue_paths);
  keep(session.base_queue_paths);
  if (session.base_queue_paths.empty()) session.base_queue_paths = session.queue_paths;
  const auto& queue = session.queue_paths;
  auto found = current ? std::find(queue.begin(), queue.end(), *current) : queue.end();
  if (found != queue.end()) {
    session.current_index = static_cast<std::uint64_t>(found - queue.begin());
  } else {
    session.current_index = queue.empty() ? 0 : std::min<std::uint64_t>(session.current_index, queue.size() - 1);
  }
  if (!(session.position_seconds > 0) || queue.empty()) session.position_seconds = 0;
  if (queue.empty()) session.paused = true;
  return session;
}

// The library of the offline copies present on this computer: cached server
// tracks that have a copy, and copies the cache does not know read from
// their tags. Nothing is written but the pruning of vanished copies' rows.
Result<BootstrapPayload> offline_bootstrap(const fs::path& db_path, AppSettings settings) {
  TAMBER_ASSIGN_OR_RETURN(auto listed, list_offline_downloads(db_path));
  std::erase_if(listed, [](const OfflineDownload& d) { return !path_exists(d.local_path); });
  const auto copies = backend::build_offline_download_map(listed);
  TAMBER_ASSIGN_OR_RETURN(auto cache, db::load_bootstrap_cache(db_path));

  BootstrapPayload offline;
  offline.settings = std::move(settings);
  std::map<std::string, Track> tracks;
  if (cache) {
    for (auto& track : cache->library.tracks) {
      auto copy = copies.find(track.path);
      if (copy == copies.end()) continue;
      if (!track.added_at) track.added_at = copy->second.downloaded_at;
      std::string key = track.path;
      tracks.insert_or_assign(std::move(key), std::move(track));
    }
    for (auto& playlist : cache->playlists) {
      std::erase_if(playlist.track_paths, [&](const std::string& p) { return !copies.contains(p); });
      offline.playlists.push_back(std::move(playlist));
    }
  }
  for (const auto& copy : listed)
    if (!tracks.contains(copy.track_path)) tracks.emplace(copy.track_path, track_from_copy(copy));

  std::unordered_set<std::string> present;
  for (auto& [path, track] : tracks) {
    present.insert(path);
    offline.library.tracks.push_back(std::move(track));
  }
  std::stable_sort(offline.library.tracks.begin(), offline.library.tracks.end(),
                   [](const Track& a, const Track& b) { return compare_library_tracks(a, b) < 0; });
  offline.library.track_count = offline.library.tracks.size();
  offline.library.album_count = backend::offline_album_count(offline.library.tracks);
  offline.library.artist_count = backend::offline_artist_count(offline.library.tracks);

  TAMBER_ASSIGN_OR_RETURN(auto session, db::load_playback_session(db_path));
  offline.playback_session = offline_session(std::move(session), present);
  return offline;
}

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

constexpr std::string_view kBackendCacheLoading =
    "Tamber is still loading the backend library cache. Please try again in a moment.";
constexpr std::string_view kBackendCacheStale =
    "Tamber's backend library cache is out of date. Please let the backend refresh finish, then try again.";

// The cached server library an album edit starts from, with the current
// settings and the locally stored session.
Result<BootstrapPayload> load_backend_cache_for_album_edit(const fs::path& db_path, const AppSettings& settings) {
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
Result<std::string> write_behind_album_edit(const fs::path& db_path, const AppSettings& settings, Apply apply,
                                            const TaskSpawner& spawn, MakeTask make_task) {
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_backend_cache_for_album_edit(db_path, settings));
  TAMBER_TRY_STATUS(apply(payload.library.tracks));
  TAMBER_ASSIGN_OR_RETURN(auto stored, cache_backend_bootstrap(db_path, std::move(payload)));
  spawn(make_task());
  return bootstrap_payload_response(stored);
}

Status store_task_result(const fs::path& db_path, BootstrapPayload payload) {
  auto stored = cache_backend_bootstrap(db_path, std::move(payload));
  if (!stored.ok()) return std::move(stored).error();
  return ok_status();
}

}  // namespace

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

// A server write's fresh payload, cached and answered as the command's text.
Result<AnswerText> BackendLibrary::answer(Result<BootstrapPayload> fresh) {
  if (!fresh.ok()) return std::move(fresh).error();
  return cached_backend_answer(state_.db_path, std::move(fresh).value());
}

// --- start-up

// The server's state, cached; else, when the server cannot be reached, the
// offline copies.
Result<StartupPayload> BackendLibrary::startup() {
  const fs::path& db_path = state_.db_path;
  auto loaded = backend::load_backend_bootstrap(settings_);
  if (loaded.ok()) {
    TAMBER_ASSIGN_OR_RETURN(auto cached, cache_backend_bootstrap(db_path, std::move(loaded).value()));
    return online(std::move(cached));
  }
  const std::string failure = loaded.error().message();
  if (!backend::is_backend_unreachable_error(failure)) return Error(std::string(kBackendInitFailed) + failure);
  TAMBER_ASSIGN_OR_RETURN(auto offline, offline_bootstrap(db_path, settings_));
  StartupPayload payload;
  payload.startup_notice = backend::offline_mode_notice(offline.library.tracks.size());
  payload.offline_mode = true;
  payload.bootstrap = std::move(offline);
  return payload;
}

Result<AnswerText> BackendLibrary::bootstrap_answer() {
  TAMBER_ASSIGN_OR_RETURN(auto payload, startup());
  return bootstrap_payload_response(payload.bootstrap);
}

Result<StartupPayload> BackendLibrary::startup_payload() { return startup(); }

Result<AnswerText> BackendLibrary::startup_answer() {
  TAMBER_ASSIGN_OR_RETURN(auto payload, startup());
  return startup_payload_response(payload);
}

Result<AnswerText> BackendLibrary::cached_startup_answer() {
  const fs::path& db_path = state_.db_path;
  auto cache = db::load_bootstrap_cache(db_path);
  if (!cache.ok()) {
    std::fprintf(stderr, "Failed to read backend bootstrap cache: %s\n", cache.error().message().c_str());
    return startup_answer();
  }
  if (!*cache || !bootstrap_cache_matches_settings((*cache)->settings, settings_)) return startup_answer();
  BootstrapPayload payload = std::move(**cache);
  payload.settings = settings_;
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return startup_payload_response(online(std::move(payload)));
}

// --- tracks

Status BackendLibrary::record_play(const std::string& path) { return backend::scrobble_backend_track(settings_, path); }

Result<AnswerText> BackendLibrary::set_track_rating(const std::string& path, std::optional<std::int64_t> rating) {
  return answer(backend::rate_backend_track(settings_, path, rating));
}

Result<AnswerText> BackendLibrary::set_track_favorite(const std::string& path, bool favorite) {
  return answer(backend::favorite_backend_track(settings_, path, favorite));
}

Result<AnswerText> BackendLibrary::save_track_bpm(const std::string& path, std::int64_t bpm, MetadataEditMode mode) {
  return answer(backend::save_backend_track_bpm(settings_, path, bpm, mode));
}

Result<AnswerText> BackendLibrary::adjust_track_bpm(const std::string& path, TrackBpmAdjustment adjustment) {
  // The BPM to adjust is the server's, read fresh (and cached on the way).
  TAMBER_ASSIGN_OR_RETURN(auto fresh, startup());
  const auto& tracks = fresh.bootstrap.library.tracks;
  auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.path == path; });
  if (track == tracks.end()) return Error("Track not found in the current backend library");
  TAMBER_ASSIGN_OR_RETURN(auto bpm, db::adjusted_bpm(track->bpm, adjustment));
  return answer(backend::save_backend_track_bpm(settings_, path, bpm, MetadataEditMode::tamber_only));
}

// --- playlists

Result<AnswerText> BackendLibrary::create_playlist(const std::string& name,
                                                    const std::vector<std::string>& track_paths,
                                                    const std::optional<SavedPlaylistRule>&) {
  // A rule is not sent: a server playlist is always a plain list.
  return answer(backend::create_backend_playlist(settings_, name, track_paths));
}

Result<AnswerText> BackendLibrary::rename_playlist(const std::string& playlist_id, const std::string& name) {
  return answer(backend::rename_backend_playlist(settings_, playlist_id, name));
}

Result<AnswerText> BackendLibrary::delete_playlist(const std::string& playlist_id) {
  return answer(backend::delete_backend_playlist(settings_, playlist_id));
}

Result<AnswerText> BackendLibrary::move_playlist_track(const std::string& playlist_id, std::uint64_t from_index,
                                                        std::uint64_t to_index) {
  return answer(backend::move_backend_playlist_track(settings_, playlist_id, from_index, to_index));
}

Result<AnswerText> BackendLibrary::remove_playlist_track(const std::string& playlist_id, std::uint64_t index) {
  return answer(backend::remove_backend_playlist_track(settings_, playlist_id, index));
}

Result<AnswerText> BackendLibrary::replace_playlist_tracks(const std::string& playlist_id,
                                                            const std::vector<std::string>& track_paths) {
  return answer(backend::update_backend_playlist(settings_, playlist_id, track_paths));
}

Result<AnswerText> BackendLibrary::append_tracks_to_playlist(const std::string& playlist_id,
                                                              const std::vector<std::string>& track_paths) {
  return answer(backend::append_backend_playlist_tracks(settings_, playlist_id, track_paths));
}

// --- albums

Result<AnswerText> BackendLibrary::set_album_primary_genre(const std::string& album,
                                                            const std::optional<std::string>& album_artist,
                                                            const std::optional<std::string>& primary_genre) {
  // The server has no primary genre: the album's genre stands in for it.
  return answer(backend::save_backend_album_genre(settings_, album, album_artist, primary_genre, {},
                                                  MetadataEditMode::tamber_only));
}

Result<AnswerText> BackendLibrary::save_album_genre(const std::string& album,
                                                     const std::optional<std::string>& album_artist,
                                                     const std::vector<std::string>& track_paths,
                                                     const std::optional<std::string>& genre, MetadataEditMode mode,
                                                     const BlockingJobRunner&, const TaskSpawner& spawn) {
  const fs::path& db_path = state_.db_path;
  return write_behind_album_edit(
      db_path, settings_,
      [&](std::vector<Track>& tracks) { return apply_genre_edit_to_cached_library(tracks, track_paths, genre); },
      spawn, [&] {
        // The genre goes to the server as given; the cache holds it trimmed.
        backend::AlbumGenreTaskInput input{settings_, album, album_artist, track_paths, genre, mode, db_path};
        return [input = std::move(input)]() mutable {
          backend::save_backend_album_genre_task(std::move(input), store_task_result);
        };
      });
}

Result<AnswerText> BackendLibrary::save_album_source_tags(const std::string& album,
                                                           const std::optional<std::string>& album_artist,
                                                           const std::vector<std::string>& track_paths,
                                                           const std::vector<std::string>& tags,
                                                           MetadataEditMode mode, const BlockingJobRunner&,
                                                           const TaskSpawner& spawn) {
  const fs::path& db_path = state_.db_path;
  return write_behind_album_edit(
      db_path, settings_,
      [&](std::vector<Track>& tracks) { return apply_source_tags_edit_to_cached_library(tracks, track_paths, tags); },
      spawn, [&] {
        backend::AlbumSourceTagsTaskInput input{settings_, album, album_artist, track_paths, tags, mode, db_path};
        return [input = std::move(input)]() mutable {
          backend::save_backend_album_source_tags_task(std::move(input), store_task_result);
        };
      });
}

// --- library roots: the server keeps its own.

Result<AnswerText> BackendLibrary::scan_library(const std::string&) {
  return Error("Use the Tamber backend library scan instead of local folder import in backend mode");
}

Result<AnswerText> BackendLibrary::remove_library_root(const std::string&) {
  return Error("Manage library roots from the Tamber backend in backend mode");
}

Result<std::vector<std::string>> BackendLibrary::missing_library_roots() { return std::vector<std::string>{}; }

// --- library jobs: the server scans and measures its own library.

Result<BootstrapPayload> BackendLibrary::run_maintenance(EventSink&) {
  return Error(std::string(kMaintenanceInBackendMode));
}

Result<BootstrapPayload> BackendLibrary::run_loudness_analysis(EventSink&, const loudness::LoudnessJobOptions&) {
  return Error(std::string(kLoudnessInBackendMode));
}

// --- playback

Result<std::vector<std::string>> BackendLibrary::queue_locations(std::vector<std::string> paths) {
  return resolve_backend_queue_paths(settings_, state_.db_path, paths);
}

// Remote entries are resolved later; none is checked on disk.
std::vector<std::string> BackendLibrary::session_candidates(const std::vector<std::string>& paths) { return paths; }

Result<std::string> BackendLibrary::play_location(const std::string& path) {
  if (!is_backend_reference(path)) {
    if (!path_exists(path)) return Error("Audio file does not exist");
    return path;
  }
  return resolve_one(settings_, state_.db_path, path);
}

// The location mpv plays a remote track from, resolved as the queue commands
// resolve it (offline copy, else the stream URL).
Result<std::string> BackendLibrary::playing_location(const std::string& path) {
  if (!is_backend_reference(path)) return path;
  TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_backend_queue_paths(settings_, state_.db_path, {path}));
  return std::move(locations.front());
}

// The gain stored with the cached server library, else the server's; a
// local path keeps its local gain.
Result<std::optional<float>> BackendLibrary::track_gain(const std::string& path) {
  if (!is_backend_reference(path)) return db::load_track_gain(state_.db_path, path);
  TAMBER_ASSIGN_OR_RETURN(auto gain, db::load_backend_track_gain(state_.db_path, path));
  if (gain) return gain;
  return backend::fetch_backend_track_gain(settings_, path);
}

// The queue's remote entries carry no gain the jump could look up.
Status BackendLibrary::apply_queue_index_gain(mpv::MpvController& player, std::uint64_t) {
  return mpv::set_volume_leveling_gain(player, std::nullopt, false);
}

// The newest session waits in the upload slot; one task at a time sends it.
void BackendLibrary::share_playback_session(const PlaybackSession& session) {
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
Result<std::optional<CoverArt>> BackendLibrary::cover_art(const std::string& track_path) {
  if (!is_backend_reference(track_path)) return album::lookup_local_cover_art(track_path);
  return album::lookup_backend_cover_art(settings_, state_.db_path, track_path);
}

// --- offline copies

Result<std::vector<OfflineDownload>> BackendLibrary::download_offline_tracks(
    EventSink& events, const std::vector<std::string>& track_paths) {
  return download_offline_copies(events, state_.db_path, settings_, track_paths);
}

}  // namespace tamber::app
