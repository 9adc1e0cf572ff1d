#include "app/commands/backend_commands.h"

#include "app/commands/detail/support.h"

namespace tamber::app {

CommandOutcome handle_get_tamber_backend_status(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.optional_string("backendUrl"));
  return unavailable(c, url);
}

CommandOutcome handle_migrate_desktop_state_to_tamber_backend(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.optional_string("backendUrl"));
  return unavailable(c, url);
}

}  // namespace tamber::app
