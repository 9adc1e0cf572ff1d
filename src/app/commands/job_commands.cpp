/*
 * Thin commands for the library's two jobs and for a track's cover. A handler fetches the
 * application state and calls the body; the body opens the library source and lets it do the work,
 * so what differs between local and backend mode lies in the source and not here.
 * TAMBER_ASSIGN_OR_RETURN ends the command with the first error it meets.
 */
#include "app/commands/job_commands.h"

#include "app/commands/detail/support.h"

namespace tamber::app {

CommandOutcome handle_run_maintenance(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, run_maintenance(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome handle_run_loudness_analysis(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // No options are passed, so the command runs with a default-constructed LoudnessJobOptions.
  TAMBER_ASSIGN_OR_RETURN(auto payload, run_loudness_analysis(c.host(), *state));
  return json_answer(payload);
}

CommandOutcome handle_get_cover_art(const Invocation& c, std::string path) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto cover, get_cover_art(*state, path));
  return write_cover_art_json(cover);
}

Result<BootstrapPayload> run_maintenance(EventSink& events, const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().run_maintenance(events);
}

Result<BootstrapPayload> run_loudness_analysis(EventSink& events, const AppState& state,
                                               const loudness::LoudnessJobOptions& options) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->library().run_loudness_analysis(events, options);
}

Result<std::optional<CoverArt>> get_cover_art(const AppState& state, const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->media().cover_art(track_path);
}

}  // namespace tamber::app
