#pragma once
// The remote library server: its status, and the move of the desktop state to it.

#include "app/invocation.h"

namespace tamber::app {

CommandOutcome handle_get_tamber_backend_status(const Invocation& c, std::optional<std::string> url);
CommandOutcome handle_migrate_desktop_state_to_tamber_backend(const Invocation& c, std::optional<std::string> url);

}  // namespace tamber::app
