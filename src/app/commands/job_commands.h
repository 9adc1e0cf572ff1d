#pragma once
// The library jobs: run_maintenance and run_loudness_analysis await their job
// on the blocking pool and answer the fresh application state; get_cover_art
// answers the cover of one track (the library source finds it). All three run
// as tasks of the async runtime.

#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/invocation.h"
#include "loudness/loudness_job.h"
#include "shared/event_sink.h"
#include "shared/model/bootstrap.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_run_maintenance(const Invocation& c);
CommandOutcome handle_run_loudness_analysis(const Invocation& c);
CommandOutcome handle_get_cover_art(const Invocation& c, std::string path);

inline constexpr std::string_view kMaintenanceInBackendMode =
    "Run scans from the Tamber backend instead of desktop maintenance in backend mode";
inline constexpr std::string_view kLoudnessInBackendMode =
    "Loudness analysis is managed by Tamber backend in backend library mode.";

// Local mode only for the two jobs; `events` receives their lines.
Result<BootstrapPayload> run_maintenance(EventSink& events, const AppState& state);
Result<BootstrapPayload> run_loudness_analysis(EventSink& events, const AppState& state,
                                               const loudness::LoudnessJobOptions& options = {});
// None when the track has no cover that can be reached: a local file's
// sidecar or embedded picture, or in backend mode a remote track's cover from
// the artwork cache, its offline copy or the server.
Result<std::optional<CoverArt>> get_cover_art(const AppState& state, const std::string& track_path);

}  // namespace tamber::app
