#pragma once
// The remote library server: its status and the move of the desktop state to
// it. This build has no backend client: each handler reads and checks its
// arguments, then answers "<command> is not available in this build".

#include "app/invocation.h"

namespace tamber::app {

CommandOutcome handle_get_tamber_backend_status(const Invocation& c);
CommandOutcome handle_migrate_desktop_state_to_tamber_backend(const Invocation& c);

}  // namespace tamber::app
