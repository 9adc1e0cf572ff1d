/*
 * Gives handlers the shell's shared state, or a rejection naming the command when none is
 * registered.
 */
#include "app/invocation.h"

#include "platform/capabilities.h"

namespace tamber::app {

Result<std::shared_ptr<AppState>> Invocation::state() const {
  auto state = host_.app_state();
  if (!state) return Error(rejection_text(name_, "state", state_not_registered_text(name_)));
  return state;
}

}  // namespace tamber::app
