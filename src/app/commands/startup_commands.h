#pragma once
// Start-up: the local payload, and in backend mode the cached server payload
// when it belongs to the configured server and account.

#include <filesystem>
#include <string_view>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_bootstrap_app_state(const Invocation& c);
CommandOutcome handle_bootstrap_cached_app_state(const Invocation& c);
CommandOutcome handle_bootstrap_app(const Invocation& c);

// True when both are in backend mode with the same server URL (trimmed, every
// trailing '/' removed, blank = none) and the same trimmed user name.
bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current);

// Local mode: the local payload, no notice, not offline. Backend mode needs
// the backend client, which is not part of this build.
// `command` names the caller in that answer.
// Both answer the text of the StartupPayload.
Result<std::string> bootstrap_app_state(AppState& state, std::string_view command = "bootstrap_app_state");
// As bootstrap_app_state, but backend mode answers a matching cached payload
// (current settings, local session) without contacting the server.
Result<std::string> bootstrap_cached_app_state(AppState& state);

}  // namespace tamber::app
