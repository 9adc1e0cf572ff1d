#pragma once
// Settings and library roots: saving the whole settings record (and bringing
// the running player in line with it), folder import, root removal and the
// list of roots that vanished from disk.

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

// save_settings stores on the dispatching thread, then meets the player on its lane.
Status store_settings_step(const Invocation& c, AppSettings settings);
CommandOutcome handle_save_settings(const Invocation& c, AppSettings settings);
CommandOutcome handle_scan_library(const Invocation& c, std::string folder);
CommandOutcome handle_remove_library_root(const Invocation& c, std::string folder);
CommandOutcome handle_get_missing_library_roots(const Invocation& c);

// Stores the settings (the backend URL checked first).
Status store_settings(AppState& state, const AppSettings& settings);
// Once they are stored: rebuilds mpv's filter chain when the equaliser
// changed while mpv runs, re-applies the current track's leveling gain, and
// answers the settings as received.
Result<AppSettings> apply_settings_to_player(AppState& state, const AppSettings& settings);

Result<AnswerText> scan_library(AppState& state, const std::string& folder);
Result<AnswerText> remove_library_root(AppState& state, const std::string& folder);
Result<std::vector<std::string>> get_missing_library_roots(const AppState& state);

}  // namespace tamber::app
