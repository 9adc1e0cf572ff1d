// The library on the Tamber backend. A write answers the fresh payload the
// server sends back, cached first; album edits are written behind (the cached
// copy is edited and answered, a task sends the edit).

#include "app/source/library_edits.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <unordered_set>
#include <utility>

#include "app/commands/album_commands.h"
#include "app/commands/detail/support.h"
#include "app/commands/job_commands.h"
#include "app/commands/offline_commands.h"
#include "app/commands/startup_commands.h"
#include "backend/album_operations.h"
#include "backend/album_write_behind.h"
#include "backend/offline_download.h"
#include "backend/offline_startup.h"
#include "backend/playlist_operations.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "backend/track_operations.h"
#include "db/session_store.h"
#include "db/track_edits.h"
#include "library/tag_reader.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

// Ends open on purpose: startup() appends the message of the server's failure directly after it.
constexpr std::string_view kBackendInitFailed =
    "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
    "again. Details: ";

// Wraps a library that came from the server or its cache. The notice and the offline flag keep
// their defaults; the offline branch of startup() is the place that sets them.
StartupPayload online(BootstrapPayload bootstrap) {
  StartupPayload payload;
  payload.bootstrap = std::move(bootstrap);
  return payload;
}

// A track rebuilt from an offline copy's own tags, named by its reference.
Track track_from_copy(const OfflineDownload& copy) {
  // The tags come from the local file, but the id and path must be the server's, because
  // playlists, the queue and the cached library refer to a track by that reference. If no id can
  // be derived from the reference, the reference itself serves as the id.
  Track track = read_track_tags(copy.local_path);
  auto id = backend::backend_track_id(copy.track_path);
  track.id = id.ok() ? *id : copy.track_path;
  track.path = copy.track_path;
  // Both values would describe the local copy rather than the server's track, so they are cleared
  // instead of being passed off as the server's. The download time stands in for the time the
  // track was added.
  track.album_id.reset();
  track.relative_path.reset();
  track.added_at = copy.downloaded_at;
  return track;
}

// The local session cut down to the offline tracks.
PlaybackSession offline_session(PlaybackSession session, const std::unordered_set<std::string>& present) {
  // The current track is remembered by path before anything is removed, since removals shift the
  // indexes. An index beyond the queue, or an empty queue, leaves it unset.
  std::optional<std::string> current;
  if (session.current_index < session.queue_paths.size()) current = session.queue_paths[session.current_index];
  auto keep = [&](std::vector<std::string>& paths) {
    std::erase_if(paths, [&](const std::string& p) { return !present.contains(p); });
  };
  keep(session.queue_paths);
  keep(session.base_queue_paths);
  // An emptied base queue takes the filtered queue's order, so the two do not disagree about
  // whether there is anything to play.
  if (session.base_queue_paths.empty()) session.base_queue_paths = session.queue_paths;
  const auto& queue = session.queue_paths;
  // Finds the remembered track's new place. With queue A, B, C, D and index 2, the current track
  // is C; if B is absent the queue becomes A, C, D and the index becomes 1.
  auto found = current ? std::find(queue.begin(), queue.end(), *current) : queue.end();
  if (found != queue.end()) {
    session.current_index = static_cast<std::uint64_t>(found - queue.begin());
  } else {
    // The current track is gone, so the old index is kept but held inside the shorter queue. With
    // A, B, C, D at index 3 and only A and B left, min(3, 1) gives 1. The empty case is tested
    // first because size() - 1 would wrap around.
    session.current_index = queue.empty() ? 0 : std::min<std::uint64_t>(session.current_index, queue.size() - 1);
  }
  // Written as a negated comparison so that NaN becomes 0 as well as negative values. An empty
  // queue also resets the position, and below it forces the paused state.
  if (!(session.position_seconds > 0) || queue.empty()) session.position_seconds = 0;
  if (queue.empty()) session.paused = true;
  return session;
}

// The library of the offline copies present on this computer: cached server
// tracks that have a copy, and copies the cache does not know read from
// their tags. Nothing is written but the pruning of vanished copies' rows.
Result<BootstrapPayload> offline_bootstrap(const fs::path& db_path, AppSettings settings) {
  TAMBER_ASSIGN_OR_RETURN(auto listed, list_offline_downloads(db_path));
  // Rows whose file has vanished must go before the map is built, since everything below takes
  // presence in that map or in this list as proof that a track can be played.
  std::erase_if(listed, [](const OfflineDownload& d) { return !path_exists(d.local_path); });
  const auto copies = backend::build_offline_download_map(listed);
  TAMBER_ASSIGN_OR_RETURN(auto cache, db::load_bootstrap_cache(db_path));

  BootstrapPayload offline;
  offline.settings = std::move(settings);
  // Keyed by the server's track path, so each track appears once whichever source it came from.
  // The map also yields tracks in path order, which the stable sort below keeps for tracks that
  // compare equal.
  std::map<std::string, Track> tracks;
  // A missing cache is not an error: the library is then built from the copies' tags alone and has
  // no playlists. A cache that cannot be read has already ended the function above.
  if (cache) {
    for (auto& track : cache->library.tracks) {
      auto copy = copies.find(track.path);
      if (copy == copies.end()) continue;
      if (!track.added_at) track.added_at = copy->second.downloaded_at;
      // The key is copied out first because the track, with its path, is moved in the same call.
      std::string key = track.path;
      tracks.insert_or_assign(std::move(key), std::move(track));
    }
    // Playlists lose the entries without a copy but are kept even when that leaves them empty, so
    // the user's list of playlists stays complete.
    for (auto& playlist : cache->playlists) {
      std::erase_if(playlist.track_paths, [&](const std::string& p) { return !copies.contains(p); });
      offline.playlists.push_back(std::move(playlist));
    }
  }
  // Cached tracks take precedence over tags. A file is read only for a reference the cache did not
  // supply, which also spares a tag read per known track.
  for (const auto& copy : listed)
    if (!tracks.contains(copy.track_path)) tracks.emplace(copy.track_path, track_from_copy(copy));

  // Collected while the tracks are moved into the payload; the session is cut down to exactly
  // these paths further down.
  std::unordered_set<std::string> present;
  for (auto& [path, track] : tracks) {
    present.insert(path);
    offline.library.tracks.push_back(std::move(track));
  }
  std::stable_sort(offline.library.tracks.begin(), offline.library.tracks.end(),
                   [](const Track& a, const Track& b) { return compare_library_tracks(a, b) < 0; });
  // The totals are counted again from the reduced list, because the cached ones describe the whole
  // server library.
  offline.library.track_count = offline.library.tracks.size();
  offline.library.album_count = backend::offline_album_count(offline.library.tracks);
  offline.library.artist_count = backend::offline_artist_count(offline.library.tracks);

  TAMBER_ASSIGN_OR_RETURN(auto session, db::load_playback_session(db_path));
  offline.playback_session = offline_session(std::move(session), present);
  return offline;
}

// These two messages tell apart an absent cache and one stored under settings that no longer
// match. In both cases the edit is refused before anything is changed.
constexpr std::string_view kBackendCacheLoading =
    "Tamber is still loading the backend library cache. Please try again in a moment.";
constexpr std::string_view kBackendCacheStale =
    "Tamber's backend library cache is out of date. Please let the backend refresh finish, then try again.";

// The cached server library an album edit starts from, with the current
// settings and the locally stored session.
Result<BootstrapPayload> load_backend_cache_for_album_edit(const fs::path& db_path, const AppSettings& settings) {
  TAMBER_ASSIGN_OR_RETURN(auto cache, db::load_bootstrap_cache(db_path));
  if (!cache) return Error(std::string(kBackendCacheLoading));
  // A copy stored under other backend settings may belong to a different library, so an edit must
  // not be applied to it and stored again.
  if (!bootstrap_cache_matches_settings(cache->settings, settings)) return Error(std::string(kBackendCacheStale));
  BootstrapPayload payload = std::move(*cache);
  payload.settings = settings;
  // A session that cannot be read does not stop the edit; the one inside the cached payload stays
  // in place.
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return payload;
}

// Edits the cached copy, stores it, starts the task that sends the edit, and
// answers the stored copy before the server has been asked anything.
template <class Apply, class MakeTask>
Result<std::string> write_behind_album_edit(const fs::path& db_path, const AppSettings& settings, Apply apply,
                                            const TaskSpawner& spawn, MakeTask make_task) {
  // The order matters. Each step returns on failure, so the task is made and spawned only once the
  // edited copy has been stored. An edit that cannot be applied or cached is therefore not sent to
  // the server.
  TAMBER_ASSIGN_OR_RETURN(auto payload, load_backend_cache_for_album_edit(db_path, settings));
  TAMBER_TRY_STATUS(apply(payload.library.tracks));
  TAMBER_ASSIGN_OR_RETURN(auto stored, cache_backend_bootstrap(db_path, std::move(payload)));
  spawn(make_task());
  return bootstrap_payload_response(stored);
}

// The callback the album tasks receive for storing a payload. It puts the payload through the same
// cache function as the direct writes and reduces the result to a status, since a background task
// has no command to answer.
Status store_task_result(const fs::path& db_path, BootstrapPayload payload) {
  auto stored = cache_backend_bootstrap(db_path, std::move(payload));
  if (!stored.ok()) return std::move(stored).error();
  return ok_status();
}

// Methods follow a few patterns. Start-up reads go through startup(), which can fall back to
// offline copies. Direct writes pass the server's payload through answer(), which caches it. Genre
// and source tag edits of an album use write_behind_album_edit. Work on local folders is refused,
// because the server looks after its own library.
class BackendLibrary final : public LibraryEdits {
 public:
  using LibraryEdits::LibraryEdits;

  // --- start-up

  Result<AnswerText> bootstrap_answer() override {
    // Only the library part is answered here. The notice and the offline flag are dropped, so a
    // caller that must show offline mode needs startup_answer() or startup_payload().
    TAMBER_ASSIGN_OR_RETURN(auto payload, startup());
    return bootstrap_payload_response(payload.bootstrap);
  }

  Result<StartupPayload> startup_payload() override { return startup(); }

  Result<AnswerText> startup_answer() override {
    TAMBER_ASSIGN_OR_RETURN(auto payload, startup());
    return startup_payload_response(payload);
  }

  // The quick start: a usable cache is answered without contacting the server. An unreadable,
  // absent or mismatched cache falls through to startup_answer(), so a bad cache costs time but
  // does not itself fail the start.
  Result<AnswerText> cached_startup_answer() override {
    const fs::path& db_path = state_.db_path;
    auto cache = db::load_bootstrap_cache(db_path);
    if (!cache.ok()) {
      std::fprintf(stderr, "Failed to read backend bootstrap cache: %s\n", cache.error().message().c_str());
      return startup_answer();
    }
    if (!*cache || !bootstrap_cache_matches_settings((*cache)->settings, settings_)) return startup_answer();
    BootstrapPayload payload = std::move(**cache);
    // The cached payload carries the settings and session of the moment it was stored; the current
    // settings and, when readable, the locally stored session replace them.
    payload.settings = settings_;
    if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
    return startup_payload_response(online(std::move(payload)));
  }

  // --- tracks

  Status record_play(const std::string& path) override { return backend::scrobble_backend_track(settings_, path); }

  Result<AnswerText> set_track_rating(const std::string& path, std::optional<std::int64_t> rating) override {
    return answer(backend::rate_backend_track(settings_, path, rating));
  }

  Result<AnswerText> set_track_favorite(const std::string& path, bool favorite) override {
    return answer(backend::favorite_backend_track(settings_, path, favorite));
  }

  Result<AnswerText> save_track_bpm(const std::string& path, std::int64_t bpm, MetadataEditMode mode) override {
    return answer(backend::save_backend_track_bpm(settings_, path, bpm, mode));
  }

  Result<AnswerText> adjust_track_bpm(const std::string& path, TrackBpmAdjustment adjustment) override {
    // The BPM to adjust is the server's, read fresh (and cached on the way).
    TAMBER_ASSIGN_OR_RETURN(auto fresh, startup());
    const auto& tracks = fresh.bootstrap.library.tracks;
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.path == path; });
    if (track == tracks.end()) return Error("Track not found in the current backend library");
    // The adjustment is worked out here into one absolute BPM, and that number is what gets sent.
    // A track missing from the library or an adjustment that fails returns before any write.
    TAMBER_ASSIGN_OR_RETURN(auto bpm, db::adjusted_bpm(track->bpm, adjustment));
    return answer(backend::save_backend_track_bpm(settings_, path, bpm, MetadataEditMode::tamber_only));
  }

  // --- playlists

  Result<AnswerText> create_playlist(const std::string& name, const std::vector<std::string>& track_paths,
                                     const std::optional<SavedPlaylistRule>&) override {
    // A rule is not sent: a server playlist is always a plain list.
    return answer(backend::create_backend_playlist(settings_, name, track_paths));
  }

  Result<AnswerText> rename_playlist(const std::string& playlist_id, const std::string& name) override {
    return answer(backend::rename_backend_playlist(settings_, playlist_id, name));
  }

  Result<AnswerText> delete_playlist(const std::string& playlist_id) override {
    return answer(backend::delete_backend_playlist(settings_, playlist_id));
  }

  Result<AnswerText> move_playlist_track(const std::string& playlist_id, std::uint64_t from_index,
                                         std::uint64_t to_index) override {
    // The indexes are passed on as given. If the call fails, answer() returns the error and the
    // cached library stays as it was.
    return answer(backend::move_backend_playlist_track(settings_, playlist_id, from_index, to_index));
  }

  Result<AnswerText> remove_playlist_track(const std::string& playlist_id, std::uint64_t index) override {
    return answer(backend::remove_backend_playlist_track(settings_, playlist_id, index));
  }

  Result<AnswerText> replace_playlist_tracks(const std::string& playlist_id,
                                             const std::vector<std::string>& track_paths) override {
    // The given paths are sent as the playlist's whole content, unlike append_tracks_to_playlist
    // below, which sends just the additions.
    return answer(backend::update_backend_playlist(settings_, playlist_id, track_paths));
  }

  Result<AnswerText> append_tracks_to_playlist(const std::string& playlist_id,
                                               const std::vector<std::string>& track_paths) override {
    return answer(backend::append_backend_playlist_tracks(settings_, playlist_id, track_paths));
  }

  // --- albums

  Result<AnswerText> set_album_primary_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                             const std::optional<std::string>& primary_genre) override {
    // The server has no primary genre: the album's genre stands in for it.
    return answer(backend::save_backend_album_genre(settings_, album, album_artist, primary_genre, {},
                                                    MetadataEditMode::tamber_only));
  }

  Result<AnswerText> save_album_genre(const std::string& album, const std::optional<std::string>& album_artist,
                                      const std::vector<std::string>& track_paths,
                                      const std::optional<std::string>& genre, MetadataEditMode mode,
                                      const BlockingJobRunner&, const TaskSpawner& spawn) override {
    // The job runner is not used: the cached copy is edited on the calling thread, and the
    // server's part goes to the spawner.
    const fs::path& db_path = state_.db_path;
    return write_behind_album_edit(
        db_path, settings_,
        [&](std::vector<Track>& tracks) { return apply_genre_edit_to_cached_library(tracks, track_paths, genre); },
        spawn,
        [&] {
          // The genre goes to the server as given; the cache holds it trimmed.
          backend::AlbumGenreTaskInput input{settings_, album, album_artist, track_paths, genre, mode, db_path};
          // The closure holds nothing but its own input, because it may run after this method has
          // returned and its arguments are gone. It is mutable so that the input can be moved into
          // the task, which makes it good for a single run.
          return [input = std::move(input)]() mutable {
            backend::save_backend_album_genre_task(std::move(input), store_task_result);
          };
        });
  }

  Result<AnswerText> save_album_source_tags(const std::string& album, const std::optional<std::string>& album_artist,
                                            const std::vector<std::string>& track_paths,
                                            const std::vector<std::string>& tags, MetadataEditMode mode,
                                            const BlockingJobRunner&, const TaskSpawner& spawn) override {
    const fs::path& db_path = state_.db_path;
    return write_behind_album_edit(
        db_path, settings_,
        [&](std::vector<Track>& tracks) { return apply_source_tags_edit_to_cached_library(tracks, track_paths, tags); },
        spawn,
        [&] {
          // Built inside the factory, so the copies are made only after the cached edit has
          // succeeded. As with the genre, the closure then owns the input and hands it over once.
          backend::AlbumSourceTagsTaskInput input{settings_, album, album_artist, track_paths, tags, mode, db_path};
          return [input = std::move(input)]() mutable {
            backend::save_backend_album_source_tags_task(std::move(input), store_task_result);
          };
        });
  }

  // --- library roots: the server keeps its own.

  Result<AnswerText> scan_library(const std::string&) override {
    // Refused without contacting the server or touching the cache; the message points the user to
    // the backend's own scan.
    return Error("Use the Tamber backend library scan instead of local folder import in backend mode");
  }

  Result<AnswerText> remove_library_root(const std::string&) override {
    return Error("Manage library roots from the Tamber backend in backend mode");
  }

  // An empty list rather than an error, so a caller checking the roots carries on and finds
  // nothing to report.
  Result<std::vector<std::string>> missing_library_roots() override { return std::vector<std::string>{}; }

  // --- library jobs: the server scans and measures its own library.

  Result<BootstrapPayload> run_maintenance(EventSink&) override {
    // Both jobs return at once, so the event sink receives no progress from them.
    return Error(std::string(kMaintenanceInBackendMode));
  }

  Result<BootstrapPayload> run_loudness_analysis(EventSink&, const loudness::LoudnessJobOptions&) override {
    return Error(std::string(kLoudnessInBackendMode));
  }

  // --- album tag refresh

  Result<std::vector<Track>> album_tracks(const std::string& album,
                                          const std::optional<std::string>& album_artist) override {
    // Read straight from the server and not cached, so a tag refresh starts from the server's
    // current values rather than a possibly older local copy.
    return backend::load_backend_album_tracks(settings_, album, album_artist);
  }

  // Sends the overrides and leaves the cached library alone. The local copy shows them once a
  // fresh payload has been cached, for which fresh_bootstrap() serves.
  Status apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) override {
    return backend::submit_album_metadata_refresh(settings_, overrides);
  }

  // The server's state, cached on the way.
  Result<BootstrapPayload> fresh_bootstrap() override {
    // Unlike startup(), this has no offline fallback: an unreachable server is returned as an
    // error, so the caller cannot mistake the reduced offline library for the server's state.
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::load_backend_bootstrap(settings_));
    return cache_backend_bootstrap(state_.db_path, std::move(payload));
  }

 private:
  // A server write's fresh payload, cached and answered as the command's text.
  Result<AnswerText> answer(Result<BootstrapPayload> fresh) {
    // Takes the whole result so that each write can pass its backend call in directly. A failure
    // leaves before the cache is touched, and the last cached library remains.
    if (!fresh.ok()) return std::move(fresh).error();
    return cached_backend_answer(state_.db_path, std::move(fresh).value());
  }

  // The server's state, cached; else, when the server cannot be reached, the
  // offline copies.
  Result<StartupPayload> startup() {
    const fs::path& db_path = state_.db_path;
    auto loaded = backend::load_backend_bootstrap(settings_);
    if (loaded.ok()) {
      // A payload that cannot be cached fails the start even though the server answered. What is
      // returned is the cached result, not the raw payload.
      TAMBER_ASSIGN_OR_RETURN(auto cached, cache_backend_bootstrap(db_path, std::move(loaded).value()));
      return online(std::move(cached));
    }
    const std::string failure = loaded.error().message();
    // The choice rests on the error's text: only a message recognised as an unreachable server
    // leads to the offline copies. Other failures are reported, so that a refused request or a
    // wrong setting is not hidden behind offline mode.
    if (!backend::is_backend_unreachable_error(failure)) return Error(std::string(kBackendInitFailed) + failure);
    TAMBER_ASSIGN_OR_RETURN(auto offline, offline_bootstrap(db_path, settings_));
    StartupPayload payload;
    // The track count must be read before the library is moved into the payload below.
    payload.startup_notice = backend::offline_mode_notice(offline.library.tracks.size());
    payload.offline_mode = true;
    payload.bootstrap = std::move(offline);
    return payload;
  }
};

}  // namespace

// The class is local to this source file, so other code gets it through this function and sees
// just the LibraryEdits interface.
std::unique_ptr<LibraryEdits> make_backend_library(const AppState& state, AppSettings& settings) {
  return std::make_unique<BackendLibrary>(state, settings);
}

}  // namespace tamber::app
