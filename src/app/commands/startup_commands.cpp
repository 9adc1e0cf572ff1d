#include "app/commands/startup_commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/commands/detail/support.h"
#include "app/secrets.h"
#include "shared/json/json_writer.h"
#include "db/library_query.h"
#include "db/session_store.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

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
Result<std::string> online_answer(AppState& state) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("bootstrap");
  TAMBER_TRY_STATUS(state.library->write_bootstrap(w, secret_store()));
  w.key("startup_notice");
  w.null();
  w.key("offline_mode");
  w.boolean(false);
  w.end_object();
  return out;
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
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state->db_path));
  if (is_backend_mode(settings)) return not_available("bootstrap_app");
  return local_bootstrap_answer(*state);
}

bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current) {
  if (!is_backend_mode(cached) || !is_backend_mode(current)) return false;
  return normalized_url(cached.tamber_backend_url) == normalized_url(current.tamber_backend_url) &&
         normalized_user(cached.tamber_backend_username) == normalized_user(current.tamber_backend_username);
}

Result<std::string> bootstrap_app_state(AppState& state, std::string_view command) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state.db_path));
  if (is_backend_mode(settings)) return not_available(command);
  return online_answer(state);
}

Result<std::string> bootstrap_cached_app_state(AppState& state) {
  const std::filesystem::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (!is_backend_mode(settings)) return online_answer(state);
  auto cache = db::load_bootstrap_cache(db_path);
  if (!cache.ok()) {
    std::fprintf(stderr, "Failed to read backend bootstrap cache: %s\n", cache.error().message().c_str());
    return bootstrap_app_state(state, "bootstrap_cached_app_state");
  }
  if (!*cache || !bootstrap_cache_matches_settings((*cache)->settings, settings))
    return bootstrap_app_state(state, "bootstrap_cached_app_state");
  BootstrapPayload payload = std::move(**cache);
  payload.settings = std::move(settings);
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return startup_payload_response(online(std::move(payload)));
}

}  // namespace tamber::app
