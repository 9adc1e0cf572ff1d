/*
 * Answers the two commands about the remote library server by loading the stored settings from the
 * state and handing them, with an optional URL from the caller, to the backend module. A failed
 * state lookup or settings read ends the command before the backend module is called.
 */
#include "app/commands/backend_commands.h"

#include "app/commands/detail/support.h"
#include "backend/desktop_migration.h"
#include "backend/backend_records.h"
#include "backend/status_probe.h"

namespace tamber::app {

CommandOutcome handle_get_tamber_backend_status(const Invocation& c, std::optional<std::string> url) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(*state));
  // The view points into url, so url has to outlive the fetch; as a by-value parameter it does.
  std::optional<std::string_view> explicit_url;
  if (url) explicit_url = *url;
  TAMBER_ASSIGN_OR_RETURN(auto status, backend::fetch_backend_status(settings, explicit_url));
  return backend::backend_status_response(std::move(status));
}

CommandOutcome handle_migrate_desktop_state_to_tamber_backend(const Invocation& c, std::optional<std::string> url) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(*state));
  return backend::migrate_desktop_state_to_tamber_backend(
      state->db_path, settings, url ? std::optional<std::string_view>(*url) : std::nullopt);
}

}  // namespace tamber::app
