/*
 * Gives the command handlers their shared steps for settings, cached server payloads and mpv.
 * Server payloads pass through cache_backend_bootstrap before they become answer text, and mpv
 * work starts with take_player, whose lock the caller holds during the exchange.
 */
#include "app/commands/detail/support.h"

#include "app/secrets.h"
#include "db/session_store.h"

namespace tamber::app {

Result<AppSettings> load_app_settings(const AppState& state) { return load_app_settings(state.db_path, *state.secrets); }

Result<BootstrapPayload> cache_backend_bootstrap(const std::filesystem::path& db_path, BootstrapPayload payload) {
  // The payload is stored before it is handed back, so a caller that gets it knows the cache holds
  // it too.
  TAMBER_TRY_STATUS(db::upsert_bootstrap_cache(db_path, payload));
  // The server keeps the session too: a failed local copy loses nothing.
  (void)db::upsert_playback_session(db_path, payload.playback_session);
  return payload;
}

Result<std::string> cached_backend_answer(const std::filesystem::path& db_path, BootstrapPayload payload) {
  TAMBER_ASSIGN_OR_RETURN(auto cached, cache_backend_bootstrap(db_path, std::move(payload)));
  return bootstrap_payload_response(cached);
}

Error not_available(std::string_view command) { return Error(std::string(command) + " is not available in this build"); }

Result<PlayerLock> take_player(AppState& state) {
  auto lock = state.player.lock();
  if (!lock) return Error("Unable to acquire player state");
  // The lock moves out to the caller, so the player stays locked after this function returns.
  return std::move(*lock);
}

Status request(mpv::MpvConnection& connection, mpv::MpvCommand command) {
  auto reply = mpv::mpv_request(connection, command);
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

void close_after_writes(mpv::MpvConnection& connection) {
  (void)mpv::await_owed_replies(connection);
  // Closing comes after the wait, so that mpv can answer the write-only commands while the
  // connection is still open.
  connection.close();
}

}  // namespace tamber::app
