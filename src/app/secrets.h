#pragma once
// The secret store the process keeps the backend password in: the Secret
// Service by default; the HTTP shell can switch to memory for tests before
// start-up.

#include <memory>

#include "platform/secret_store.h"

namespace tamber::app {

platform::SecretStore& secret_store();

// Replaces the store; call before the setup step, never while commands run.
void use_secret_store(std::shared_ptr<platform::SecretStore> store);

}  // namespace tamber::app
