#pragma once
// The user settings: rows of `settings` and `library_roots`. Reads are
// forgiving where nothing usable is stored (every setting has a default), but
// a statement that fails is an error, never defaults; a write ends by reading the
// settings back. The backend password is kept in the secret store, which the
// application reads; the only password a read here gives is that of a legacy
// plain-text row still waiting to be moved there.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "db/database.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::db {

// Fails when the database cannot be opened or a statement fails (a locked
// database after the busy timeout); a missing or unreadable value is its default.
Result<AppSettings> load_settings(Connection& db);
Result<AppSettings> load_settings(const std::filesystem::path& db_path);

// Stores the rows of the whole record in one transaction and answers the
// settings as load_settings reads them. The password is never stored here: a
// legacy password row is deleted.
Result<AppSettings> write_settings(const std::filesystem::path& db_path, const AppSettings& settings);

// The legacy plain-text password row as stored (blank or not); none without one.
std::optional<std::string> load_legacy_password(Connection& db);
Status delete_legacy_password(Connection& db);

// "#" and six lower-case hexadecimal digits, or none: trims white space and
// drops one leading '#'.
std::optional<std::string> normalize_accent_color(std::string_view text);

}  // namespace tamber::db
