#pragma once
// The backend password: kept in the secret store only, and added here to the
// settings rows the database holds.

#include <filesystem>

#include "platform/secret_store.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::app {

// Sets the password of settings read from the rows: a legacy row's value while
// one is left, else the secret store's (blank: none).
void add_password(AppSettings& settings, platform::SecretStore& secrets);

// The stored settings with the password added.
Result<AppSettings> load_app_settings(const std::filesystem::path& db_path, platform::SecretStore& secrets);

// The password itself, untrimmed, goes only to the secret store (blank: the
// stored one is cleared). It is stored first, outside the rows' transaction, so
// that a slow keyring never holds the database's write lock, and a refusal
// there leaves every row as it was. Answers the settings as load_app_settings
// reads them.
Result<AppSettings> write_app_settings(const std::filesystem::path& db_path, const AppSettings& settings,
                                       platform::SecretStore& secrets);

// Moves a legacy plain-text password row into the secret store; a blank row is
// dropped. While the store refuses, the row stays and still serves reads.
// Never fails: a row that cannot be moved now is moved on a later start.
void move_legacy_password(const std::filesystem::path& db_path, platform::SecretStore& secrets);

}  // namespace tamber::app
