#pragma once
// Where the backend password lives: the desktop's Secret Service, one item
// for the application identifier. Never a plain file: without a reachable
// service, storing fails with a clear error and the password is not kept.

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace tamber::platform {

// The identifier that names the one stored item.
inline constexpr std::string_view kSecretItemId = "com.corvinhatch.tamber";

class SecretStore {
 public:
  virtual ~SecretStore() = default;
  // Stores the password's bytes exactly (no trimming), replacing any earlier one.
  virtual Status store_password(std::string_view password) = 0;
  // The stored password; none when nothing is stored, the service cannot be
  // reached or the stored bytes are not UTF-8.
  virtual std::optional<std::string> load_password() = 0;
  // Removes the stored password. Nothing stored, or no service reachable,
  // counts as success: there is then nothing to remove.
  virtual Status clear_password() = 0;
};

// The Secret Service through libsecret (a session bus and a keyring daemon),
// loaded the first time it is used. Without the library, nothing can be
// reached: stores fail naming it, loads find nothing, clears succeed.
class LibsecretStore final : public SecretStore {
 public:
  Status store_password(std::string_view password) override;
  std::optional<std::string> load_password() override;
  Status clear_password() override;
};

// In memory, for tests; can be made to behave like a machine without a
// secret service.
class MemorySecretStore final : public SecretStore {
 public:
  Status store_password(std::string_view password) override;
  std::optional<std::string> load_password() override;
  Status clear_password() override;

  // While unavailable, stores fail, loads find nothing and clears succeed.
  void set_available(bool available);
  // The raw stored value, for checks that must tell none from empty.
  std::optional<std::string> stored() const;

 private:
  mutable std::mutex mu_;
  std::optional<std::string> password_;
  bool available_ = true;
};

// The text of a store failure, naming the credential store.
inline constexpr std::string_view kSecretStoreFailurePrefix =
    "Unable to save the backend password in the system credential store (Secret Service): ";

}  // namespace tamber::platform
