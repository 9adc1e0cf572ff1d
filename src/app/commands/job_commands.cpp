#include "app/commands/job_commands.h"

#include <filesystem>

#include "album/cover_art_lookup.h"
#include "app/async_runtime.h"
#include "app/commands/detail/support.h"
#include "app/secrets.h"
#include "db/library_query.h"
#include "library/cover_art.h"
#include "library/maintenance.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace {

// The job's failure as the interface sees it: its outermost message alone.
Error display_only(const Error& error) { return Error(error.message()); }

Result<BootstrapPayload> loudness_analysis_task(EventSink& events, const std::filesystem::path& db_path,
                                                platform::SecretStore& secrets,
                                                const loudness::LoudnessJobOptions& options) {
  auto analysed = loudness::analyze_library_loudness(db_path, &events, options);
  if (!analysed.ok()) return display_only(analysed.error());
  // Read again: the analysis has stamped its run into the settings.
  auto settings = load_app_settings(db_path, secrets);
  if (!settings.ok()) return display_only(settings.error());
  auto payload = db::load_bootstrap_payload(db_path, std::move(settings).value());
  if (!payload.ok()) return display_only(payload.error());
  return payload;
}

}  // namespace

CommandOutcome handle_run_maintenance(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, run_maintenance(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome handle_run_loudness_analysis(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, run_loudness_analysis(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome handle_get_cover_art(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("trackPath"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto cover, get_cover_art(*state, path));
  return write_cover_art_json(cover);
}

Result<BootstrapPayload> run_maintenance(EventSink& events, const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) return Error(std::string(kMaintenanceInBackendMode));
  return run_blocking_job([&events, db_path = state.db_path, secrets = state.secrets]() -> Result<BootstrapPayload> {
    TAMBER_ASSIGN_OR_RETURN(auto payload, library_maintenance_task(events, db_path));
    add_password(payload.settings, *secrets);
    return payload;
  });
}

Result<BootstrapPayload> run_loudness_analysis(EventSink& events, const AppState& state,
                                               const loudness::LoudnessJobOptions& options) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) return Error(std::string(kLoudnessInBackendMode));
  return run_blocking_job([&events, db_path = state.db_path, secrets = state.secrets, options] {
    return loudness_analysis_task(events, db_path, *secrets, options);
  });
}

Result<std::optional<CoverArt>> get_cover_art(const AppState& state, const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  return album::lookup_cover_art(settings, state.db_path, track_path);
}

}  // namespace tamber::app
