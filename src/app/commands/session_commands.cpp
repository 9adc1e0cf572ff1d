/*
 * Stores playback sessions, uploads them to the backend and loads them into mpv. Saving writes the
 * session to the database and then shares it through the media source. The upload task takes
 * sessions from a guarded slot one at a time and writes the server's copy back to the database.
 * Loading filters the queue to what can be played, writes the queue file, and then sends list,
 * position, repeat mode, seek and pause in that order, polling mpv where a request depends on the
 * one before.
 */
#include "app/commands/session_commands.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <iostream>
#include <mutex>
#include <thread>

#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "app/commands/leveling_commands.h"
#include "app/commands/queue_commands.h"
#include "app/secrets.h"
#include "backend/offline_startup.h"
#include "backend/playback_session_sync.h"
#include "backend/request_frame.h"
#include "db/session_store.h"
#include "mpv/mpv_controller.h"
#include "shared/file_status.h"
#include "shared/model/command_args.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

Result<PlaybackSession> upload_to_backend(const AppSettings& settings, const PlaybackSession& session) {
  return backend::upload_playback_session(settings, session, backend::utc_now_with_millis());
}

std::mutex uploader_mutex;
// Returns a reference to shared state, so callers hold uploader_mutex for as long as they use it.
SessionUploader& uploader_slot() {
  static SessionUploader uploader = upload_to_backend;
  return uploader;
}
// Returns a copy, so the mutex is free again before the upload runs and a slow upload does not
// block set_session_uploader_for_test.
SessionUploader current_uploader() {
  std::lock_guard lock(uploader_mutex);
  return uploader_slot();
}

Result<PlaybackSession> upload_session(const AppSettings& settings, const PlaybackSession& session) {
  // A missing URL and an empty one count the same, and a replaced uploader is not called in either
  // case.
  const bool has_url = settings.tamber_backend_url && !settings.tamber_backend_url->empty();
  if (!has_url) return Error(std::string(backend::kNotConfigured));
  return current_uploader()(settings, session);
}

// mpv starts a loaded list asynchronously: the start of its first entry can
// land after a following playlist-pos and undo it, and a seek is refused until
// the selected file has started (the restored position would be lost and the
// paused state after it never sent). These waits, bounded, let each request
// find mpv where the one before left it.
constexpr auto kLoadWait = std::chrono::seconds(3);

// A refused request and a non-integer answer both give std::nullopt, which the waits below read as
// not yet, so they keep polling.
std::optional<std::int64_t> playing_position(mpv::MpvConnection& connection) {
  auto playing = mpv::mpv_request(connection, {"get_property", {std::string("playlist-playing-pos")}});
  if (!playing.ok() || !playing->is_number_integer()) return std::nullopt;
  return playing->get<std::int64_t>();
}

template <class Done>
void wait_for(Done done) {
  // The condition is tested at least once and then about every 20 ms. Running out of time is not
  // reported; the caller goes on and its next request shows whether mpv was ready.
  const auto deadline = std::chrono::steady_clock::now() + kLoadWait;
  while (!done() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
}

void wait_until_started(mpv::MpvConnection& connection) {
  // mpv reports -1 while no entry is playing, hence the test for zero or more.
  wait_for([&] {
    auto pos = playing_position(connection);
    return pos && *pos >= 0;
  });
}

// The file has started once it reports a playback time.
void wait_until_playing(mpv::MpvConnection& connection, std::uint64_t index) {
  wait_for([&] {
    auto pos = playing_position(connection);
    // The sign is tested before the cast, since -1 as an unsigned value would become a huge index.
    if (!pos || *pos < 0 || static_cast<std::uint64_t>(*pos) != index) return false;
    // A failed read also ends the wait, leaving the outcome to the seek; only a successful read
    // without a value keeps it going.
    auto time = mpv::get_f64_property(connection, "time-pos");
    return !time.ok() || time->has_value();
  });
}

// A seek mpv still refuses while the file finishes starting is tried again
// within the same bound; the last refusal is the answer.
Status seek_when_ready(mpv::MpvConnection& connection, std::uint64_t index, double position) {
  wait_until_playing(connection, index);
  // The deadline starts after the wait above, so both together can take about six seconds. It is
  // tested after each attempt, so at least one seek is sent even when the wait ran out.
  const auto deadline = std::chrono::steady_clock::now() + kLoadWait;
  while (true) {
    Status sought = request(connection, {"seek", {position, std::string("absolute+exact")}});
    if (sought.ok() || std::chrono::steady_clock::now() >= deadline) return sought;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

bool is_stream_url(std::string_view location) {
  return location.starts_with("http://") || location.starts_with("https://");
}

}  // namespace

CommandOutcome handle_save_playback_session(const Invocation& c, PlaybackSession session) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto stored, save_playback_session(*state, session));
  return json_answer(stored);
}

CommandOutcome handle_sync_playback_session(const Invocation& c, PlaybackSession session) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(sync_playback_session(*state, session));
}

CommandOutcome handle_refresh_backend_playback_session(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(*state));
  TAMBER_ASSIGN_OR_RETURN(auto synced, backend::fetch_backend_playback_session(settings));
  if (!synced) return null_answer();
  return backend::serialize_synced_playback_session(*synced);
}

void set_session_uploader_for_test(SessionUploader uploader) {
  std::lock_guard lock(uploader_mutex);
  // An empty function restores the default; stored as it is, it would throw when called.
  uploader_slot() = uploader ? std::move(uploader) : SessionUploader(upload_to_backend);
}

void sync_playback_session_to_backend(std::filesystem::path db_path, std::shared_ptr<platform::SecretStore> secrets,
                                      std::shared_ptr<Guarded<PlaybackSyncState>> slot) {
  while (true) {
    std::optional<PlaybackSession> next;
    {
      // The lock covers only taking the session out, so a save can fill the slot while settings
      // are read or an upload is running.
      auto lock = slot->lock();
      if (!lock) return;
      // Moving from an optional leaves it engaged, so the reset after this line is what empties
      // the slot; without it the loop would find a pending session on each pass and not end.
      next = std::move((*lock)->pending);
      (*lock)->pending.reset();
      // The flag is cleared under the same lock that found the slot empty, so no session can be
      // put in between the two and be left without a task.
      if (!next) {
        (*lock)->in_flight = false;
        return;
      }
    }
    // Settings are loaded again for each session, so a change made during the previous upload
    // counts for the next.
    auto settings = load_app_settings(db_path, *secrets);
    if (!settings.ok()) {
      std::cerr << "Failed to load settings for backend playback-session sync: " << settings.error().message()
                << std::endl;
      // A session that fails is dropped, not retried. The loop goes back to the slot instead of
      // returning, because in_flight is cleared there.
      continue;
    }
    // The user may have left backend mode since the save.
    if (!is_backend_mode(*settings)) continue;
    auto uploaded = upload_session(*settings, *next);
    if (!uploaded.ok()) {
      // Transport failures are expected while offline and not worth a line each time.
      if (!backend::is_backend_unreachable_error(uploaded.error().message()))
        std::cerr << "Failed to sync playback session to Tamber backend: " << uploaded.error().message() << std::endl;
      continue;
    }
    // What is stored is the server's answer, not the session that was sent.
    if (auto stored = db::upsert_playback_session(db_path, *uploaded); !stored.ok())
      std::cerr << "Failed to store synced backend playback session locally: " << stored.error().message()
                << std::endl;
  }
}

Result<PlaybackSession> save_playback_session(AppState& state, const PlaybackSession& session) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  auto edit = state.library->begin_edit();
  TAMBER_ASSIGN_OR_RETURN(auto stored, db::upsert_playback_session(state.db_path, session));
  // The session is read fresh for every answer; no library row changes.
  edit.touch_nothing();
  edit.finish();
  // Reached only after the local store succeeded and the edit was finished. The session is shared
  // as it was passed in, while the caller gets the stored copy.
  source->media().share_playback_session(session);
  return stored;
}

Status sync_playback_session(AppState& state, const PlaybackSession& session) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  const std::vector<std::string> candidates = source->media().session_candidates(session.queue_paths);
  const std::uint64_t n = candidates.size();
  // The zero case is separate because n - 1 would wrap. With 4 candidates, a saved index of 9
  // becomes 3.
  const std::uint64_t index = n == 0 ? 0 : std::min<std::uint64_t>(session.current_index, n - 1);
  // Negative positions become 0, and so does NaN, as it fails the comparison.
  const double position = session.position_seconds > 0.0 ? session.position_seconds : 0.0;

  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  std::optional<std::string> current;
  if (n > 0) current = candidates[index];
  TAMBER_TRY_STATUS(apply_track_gain(*player, source->media(), current));

  TAMBER_ASSIGN_OR_RETURN(auto locations, source->media().queue_locations(candidates));
  std::vector<std::string> playable;
  // Stream URLs skip the check on disk; any other location has to exist. Both kinds have to fit
  // the queue file as one line.
  for (auto& location : locations)
    if ((is_stream_url(location) || path_exists(location)) && is_queue_file_safe(location))
      playable.push_back(std::move(location));

  if (playable.empty()) {
    // Nothing to load: stop what plays, but never start mpv for it.
    TAMBER_TRY_STATUS(mpv::reap_exited_mpv(*player));
    // The reap above comes first so that `child` does not still stand for an mpv that has exited.
    if (!player->child) return ok_status();
    return exchange_with_mpv(*player, MpvReach::kRunningOnly, MpvClose::kAfterWrites,
                             [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, {"stop", {}}); });
  }

  TAMBER_TRY_STATUS(mpv::write_queue_file(*player, playable));
  return exchange_with_mpv(*player, MpvReach::kStartIfNeeded, MpvClose::kAtOnce,
                           [&](mpv::MpvConnection& connection) -> Status {
    TAMBER_TRY_STATUS(request(connection, {"loadlist", {player->queue_file.string(), std::string("replace")}}));
    const std::uint64_t p = std::min<std::uint64_t>(index, playable.size() - 1);
    // A freshly loaded list starts at entry 0, so the wait and the jump are needed only for a
    // later one.
    if (p > 0) {
      wait_until_started(connection);
      TAMBER_TRY_STATUS(request(connection, {"set_property", {std::string("playlist-pos"), index_arg(p)}}));
    }
    TAMBER_TRY_STATUS(mpv::set_mpv_repeat_mode(connection, session.repeat_mode));
    if (position > 0.0) TAMBER_TRY_STATUS(seek_when_ready(connection, p, position));
    // Pause is sent last and in both states: a paused session stays paused after the seek, and a
    // playing one is released if mpv was paused before.
    return request(connection, set_pause(session.paused));
  });
}

}  // namespace tamber::app
