#include "app/secrets.h"

#include <utility>

namespace tamber::app {

namespace {

std::shared_ptr<platform::SecretStore>& current() {
  static std::shared_ptr<platform::SecretStore> store = std::make_shared<platform::LibsecretStore>();
  return store;
}

}  // namespace

platform::SecretStore& secret_store() { return *current(); }

void use_secret_store(std::shared_ptr<platform::SecretStore> store) {
  if (store) current() = std::move(store);
}

}  // namespace tamber::app
