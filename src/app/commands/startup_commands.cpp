// Start-up state, runtime information and external links.

#include "app/app_state.h"
#include "app/commands/bodies/runtime_bodies.h"
#include "app/commands/bodies/startup_bodies.h"
#include "app/commands/runners.h"
#include "shared/model/command_results.h"

namespace tamber::app::commands {

CommandOutcome bootstrap_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bodies::bootstrap_app_state(state->db_path));
  return json_answer(payload);
}

CommandOutcome bootstrap_cached_app_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bodies::bootstrap_cached_app_state(state->db_path));
  return json_answer(payload);
}

CommandOutcome bootstrap_app(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto payload, bodies::bootstrap_app_state(state->db_path, "bootstrap_app"));
  return json_answer(payload.bootstrap);
}

CommandOutcome get_runtime_info(const Invocation&) { return json_answer(bodies::get_runtime_info()); }

CommandOutcome open_external_url(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.string("url"));
  return answer_null(bodies::open_external_url(c.host(), url));
}

}  // namespace tamber::app::commands
