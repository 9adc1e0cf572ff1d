#pragma once
// Start-up: the local payload; in backend mode the server's payload (cached),
// the offline copies when the server cannot be reached, or the cached server
// payload when it belongs to the configured server and account.

#include <filesystem>
#include <string_view>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/command_results.h"
#include "shared/model/track.h"
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_bootstrap_app_state(const Invocation& c);
CommandOutcome handle_bootstrap_cached_app_state(const Invocation& c);
CommandOutcome handle_bootstrap_app(const Invocation& c);

// True when both are in backend mode with the same server URL (trimmed, every
// trailing '/' removed, blank = none) and the same trimmed user name.
bool bootstrap_cache_matches_settings(const AppSettings& cached, const AppSettings& current);

// The order of the offline library: album artist, artist, album (absent
// first, then bytes), disc and track number (absent first), title, path.
// Negative, zero or positive.
int compare_library_tracks(const Track& a, const Track& b);

// The start-up state as a record (backend mode: server, else offline copies).
Result<StartupPayload> load_startup_payload(AppState& state);
// The same as the text of the answer.
Result<AnswerText> bootstrap_app_state(AppState& state);
// As bootstrap_app_state, but backend mode answers a matching cached payload
// (current settings, local session) without contacting the server.
Result<AnswerText> bootstrap_cached_app_state(AppState& state);

}  // namespace tamber::app
