#include "app/commands/startup_commands.h"

#include <cstdio>
#include <optional>
#include <string>

#include "app/commands/detail/support.h"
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

}  // namespace

CommandOutcome handle_bootstrap_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bootstrap_app_state(state->db_path));
  return json_answer(payload);
}

CommandOutcome handle_bootstrap_cached_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bootstrap_cached_app_state(state->db_path));
  return json_answer(payload);
}

CommandOutcome handle_bootstrap_app(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bootstrap_app_state(state->db_path, "bootstrap_app"));
  return json_answer(payload.bootstrap);
}

bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current) {
  if (!is_backend_mode(cached) || !is_backend_mode(current)) return false;
  return normalized_url(cached.tamber_backend_url) == normalized_url(current.tamber_backend_url) &&
         normalized_user(cached.tamber_backend_username) == normalized_user(current.tamber_backend_username);
}

Result<StartupPayload> bootstrap_app_state(const std::filesystem::path& db_path, std::string_view command) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return not_available(command);
  TAMBER_ASSIGN_OR_RETURN(auto bootstrap, load_local_bootstrap(db_path));
  return online(std::move(bootstrap));
}

Result<StartupPayload> bootstrap_cached_app_state(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (!is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto bootstrap, load_local_bootstrap(db_path));
    return online(std::move(bootstrap));
  }
  auto cache = db::load_bootstrap_cache(db_path);
  if (!cache.ok()) {
    std::fprintf(stderr, "Failed to read backend bootstrap cache: %s\n", cache.error().message().c_str());
    return bootstrap_app_state(db_path, "bootstrap_cached_app_state");
  }
  if (!*cache || !bootstrap_cache_matches_settings((*cache)->settings, settings))
    return bootstrap_app_state(db_path, "bootstrap_cached_app_state");
  BootstrapPayload payload = std::move(**cache);
  payload.settings = std::move(settings);
  if (auto session = db::load_playback_session(db_path); session.ok()) payload.playback_session = std::move(*session);
  return online(std::move(payload));
}

}  // namespace tamber::app
