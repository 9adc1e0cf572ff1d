#pragma once
// The user settings: rows of `settings` and `library_roots`, and the backend
// password in the secret store. Reads are forgiving (every setting has a
// default); a write ends by reading the settings back.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/secret_store.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::db {

// Fails only when the database cannot be opened or the roots cannot be read.
// A legacy plain-text password row moves into the secret store.
Result<AppSettings> load_settings(const std::filesystem::path& db_path, platform::SecretStore& secrets);

// Stores the whole record in one transaction (the password, which lives in the
// secret store, first) and answers the settings as load_settings reads them.
Result<AppSettings> write_settings(const std::filesystem::path& db_path, const AppSettings& settings,
                                   platform::SecretStore& secrets);

// "#" and six lower-case hexadecimal digits, or none: trims white space and
// drops one leading '#'.
std::optional<std::string> normalize_accent_color(std::string_view text);

}  // namespace tamber::db
