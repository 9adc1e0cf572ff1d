#include "app/commands/job_commands.h"

#include <filesystem>
#include <system_error>

#include "app/async_runtime.h"
#include "app/secrets.h"
#include "db/library_query.h"
#include "db/settings_store.h"
#include "library/cover_art.h"
#include "library/maintenance.h"

namespace tamber::app {

namespace {

constexpr std::string_view kBackendTrackPrefix = "tamber-track:";

bool is_backend_mode(const AppSettings& settings) { return settings.library_source == LibrarySource::tamber_backend; }

// The job's failure as the interface sees it: its outermost message alone.
Error display_only(const Error& error) { return Error(error.message()); }

Result<BootstrapPayload> loudness_analysis_task(EventSink& events, const std::filesystem::path& db_path,
                                                const loudness::LoudnessJobOptions& options) {
  auto analysed = loudness::analyze_library_loudness(db_path, &events, options);
  if (!analysed.ok()) return display_only(analysed.error());
  auto payload = db::load_bootstrap_payload(db_path, secret_store());
  if (!payload.ok()) return display_only(payload.error());
  return payload;
}

}  // namespace

namespace jobs {

Result<BootstrapPayload> run_maintenance(EventSink& events, const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(state.db_path, secret_store()));
  if (is_backend_mode(settings)) return Error(std::string(kMaintenanceInBackendMode));
  const std::filesystem::path db_path = state.db_path;
  return run_blocking_job([&events, db_path] { return library_maintenance_task(events, db_path, secret_store()); });
}

Result<BootstrapPayload> run_loudness_analysis(EventSink& events, const AppState& state,
                                               const loudness::LoudnessJobOptions& options) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(state.db_path, secret_store()));
  if (is_backend_mode(settings)) return Error(std::string(kLoudnessInBackendMode));
  const std::filesystem::path db_path = state.db_path;
  return run_blocking_job([&events, db_path, options] { return loudness_analysis_task(events, db_path, options); });
}

Result<std::optional<CoverArt>> get_cover_art(const AppState& state, const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(state.db_path, secret_store()));
  if (is_backend_mode(settings) && track_path.starts_with(kBackendTrackPrefix))
    return Error("get_cover_art is not available in this build");
  std::error_code ec;
  const auto status = std::filesystem::status(track_path, ec);
  if (ec || !std::filesystem::exists(status)) return std::optional<CoverArt>();
  auto cover = find_cover_art(track_path);
  if (!cover.ok()) return display_only(cover.error());
  return cover;
}

}  // namespace jobs

namespace commands::jobs {

CommandOutcome run_maintenance(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, app::jobs::run_maintenance(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome run_loudness_analysis(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, app::jobs::run_loudness_analysis(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome get_cover_art(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("trackPath"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto cover, app::jobs::get_cover_art(*state, path));
  return write_cover_art_json(cover);
}

}  // namespace commands::jobs

}  // namespace tamber::app
