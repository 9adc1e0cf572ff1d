#include "app/commands/startup_commands.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <optional>
#include <string>
#include <unordered_set>

#include "app/commands/detail/support.h"
#include "app/commands/offline_commands.h"
#include "backend/offline_download.h"
#include "backend/offline_startup.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "db/library_query.h"
#include "db/session_store.h"
#include "library/tag_reader.h"
#include "shared/file_status.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kBackendInitFailed =
    "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
    "again. Details: ";

std::optional<std::string> normalized_url(const std::optional<std::string>& url) {
  if (!url) return std::nullopt;
  std::string_view t = trim_unicode_white_space(*url);
  while (!t.empty() && t.back() == '/') t.remove_suffix(1);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> normalized_user(const std::optional<std::string>& user) {
  if (!user) return std::nullopt;
  std::string_view t = trim_unicode_white_space(*user);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

StartupPayload online(BootstrapPayload bootstrap) {
  StartupPayload payload;
  payload.bootstrap = std::move(bootstrap);
  return payload;
}

// The local StartupPayload (no notice, not offline) around the library the
// state keeps, written once into the answer.
Result<std::string> online_answer(AppState& state, const AppSettings& settings) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("bootstrap");
  TAMBER_TRY_STATUS(state.library->write_bootstrap(w, settings));
  w.key("startup_notice");
  w.null();
  w.key("offline_mode");
  w.boolean(false);
  w.end_object();
  return out;
}

// Absent before present, then the values' own order.
template <class T>
int compare_optional(const std::optional<T>& a, const std::optional<T>& b) {
  if (!a || !b) return int(bool(a)) - int(bool(b));
  if (*a < *b) return -1;
  return *b < *a ? 1 : 0;
}

int compare_text(const std::string& a, const std::string& b) {
  const int c = a.compare(b);  // byte order: char_traits<char> compares as unsigned char
  return c < 0 ? -1 : (c > 0 ? 1 : 0);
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

// Backend mode: the server's state, cached; else, when the server cannot be
// reached, the offline copies.
Result<StartupPayload> backend_startup(const fs::path& db_path, const AppSettings& settings) {
  auto loaded = backend::load_backend_bootstrap(settings);
  if (loaded.ok()) {
    TAMBER_ASSIGN_OR_RETURN(auto cached, cache_backend_bootstrap(db_path, std::move(loaded).value()));
    return online(std::move(cached));
  }
  const std::string failure = loaded.error().message();
  if (!backend::is_backend_unreachable_error(failure)) return Error(std::string(kBackendInitFailed) + failure);
  TAMBER_ASSIGN_OR_RETURN(auto offline, offline_bootstrap(db_path, settings));
  StartupPayload payload;
  payload.startup_notice = backend::offline_mode_notice(offline.library.tracks.size());
  payload.offline_mode = true;
  payload.bootstrap = std::move(offline);
  return payload;
}

}  // namespace

CommandOutcome handle_bootstrap_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return bootstrap_app_state(*state);
}

CommandOutcome handle_bootstrap_cached_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return bootstrap_cached_app_state(*state);
}

CommandOutcome handle_bootstrap_app(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(*state));
  if (!is_backend_mode(settings)) return local_bootstrap_answer(*state, settings);
  TAMBER_ASSIGN_OR_RETURN(auto payload, backend_startup(state->db_path, settings));
  return bootstrap_payload_response(payload.bootstrap);
}

bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current) {
  if (!is_backend_mode(cached) || !is_backend_mode(current)) return false;
  return normalized_url(cached.tamber_backend_url) == normalized_url(current.tamber_backend_url) &&
         normalized_user(cached.tamber_backend_username) == normalized_user(current.tamber_backend_username);
}

int compare_library_tracks(const Track& a, const Track& b) {
  if (int c = compare_optional(a.album_artist, b.album_artist)) return c;
  if (int c = compare_optional(a.artist, b.artist)) return c;
  if (int c = compare_optional(a.album, b.album)) return c;
  if (int c = compare_optional(a.disc_number, b.disc_number)) return c;
  if (int c = compare_optional(a.track_number, b.track_number)) return c;
  if (int c = compare_text(a.title, b.title)) return c;
  return compare_text(a.path, b.path);
}

Result<StartupPayload> load_startup_payload(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) return backend_startup(state.db_path, settings);
  TAMBER_ASSIGN_OR_RETURN(auto local, load_local_bootstrap(state, settings));
  return online(std::move(local));
}

Result<std::string> bootstrap_app_state(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (!is_backend_mode(settings)) return online_answer(state, settings);
  TAMBER_ASSIGN_OR_RETURN(auto payload, backend_startup(state.db_path, settings));
  return startup_payload_response(payload);
}

Result<std::string> bootstrap_cached_app_state(AppState& state) {
  const fs::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (!is_backend_mode(settings)) return online_answer(state, settings);
  auto cache = db::load_bootstrap_cache(db_path);
  if (!cache.ok()) {
    std::fprintf(stderr, "Failed to read backend bootstrap cache: %s\n", cache.error().message().c_str());
    return bootstrap_app_state(state);
  }
  if (!*cache || !bootstrap_cache_matches_settings((*cache)->settings, settings)) return bootstrap_app_state(state);
  BootstrapPayload payload = std::move(**cache);
  payload.settings = std::move(settings);
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return startup_payload_response(online(std::move(payload)));
}

}  // namespace tamber::app
