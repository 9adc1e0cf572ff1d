#include "app/commands/detail/support.h"

#include "app/secrets.h"
#include "db/library_query.h"
#include "db/session_store.h"
#include "db/settings_store.h"

namespace tamber::app {

Result<AppSettings> load_app_settings(const std::filesystem::path& db_path) {
  return db::load_settings(db_path, secret_store());
}

Result<BootstrapPayload> load_local_bootstrap(const std::filesystem::path& db_path) {
  return db::load_bootstrap_payload(db_path, secret_store());
}

Result<BootstrapPayload> cache_backend_bootstrap(const std::filesystem::path& db_path, BootstrapPayload payload) {
  TAMBER_TRY_STATUS(db::upsert_bootstrap_cache(db_path, payload));
  // The server keeps the session too: a failed local copy loses nothing.
  (void)db::upsert_playback_session(db_path, payload.playback_session);
  return payload;
}

Result<std::string> local_bootstrap_answer(AppState& state) { return state.library->bootstrap_json(secret_store()); }

Result<BootstrapPayload> load_local_bootstrap(AppState& state) {
  return state.library->bootstrap_payload(secret_store());
}

Error not_available(std::string_view command) { return Error(std::string(command) + " is not available in this build"); }

Result<PlayerLock> take_player(AppState& state) {
  auto lock = state.player.lock();
  if (!lock) return Error("Unable to acquire player state");
  return std::move(*lock);
}

Status request(mpv::MpvConnection& connection, mpv::MpvCommand command) {
  auto reply = mpv::mpv_request(connection, command);
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

void close_after_writes(mpv::MpvConnection& connection) {
  (void)mpv::mpv_request(connection, {"get_property", {std::string("mpv-version")}});
  connection.close();
}

}  // namespace tamber::app
