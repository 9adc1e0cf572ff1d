/*
 * Splits the settings between two stores: the database holds the rows, the secret store holds the
 * password. Reads load the rows and then let add_password fill the gap. Writes settle the password
 * first, then the rows, and pass the result through the same helper. Failures in either store end
 * a write early, while the legacy move just gives up quietly.
 */
#include "app/secrets.h"

#include <optional>
#include <string>
#include <utility>

#include "db/database.h"
#include "db/settings_store.h"
#include "shared/text.h"

namespace tamber::app {

void add_password(AppSettings& settings, platform::SecretStore& secrets) {
  // A password already in the settings wins, and the secret store is not asked.
  if (settings.tamber_backend_password) return;
  auto stored = secrets.load_password();
  if (stored && !is_unicode_blank(*stored)) settings.tamber_backend_password = std::move(stored);
}

Result<AppSettings> load_app_settings(const std::filesystem::path& db_path, platform::SecretStore& secrets) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, db::load_settings(db_path));
  add_password(settings, secrets);
  return settings;
}

Result<AppSettings> write_app_settings(const std::filesystem::path& db_path, const AppSettings& settings,
                                       platform::SecretStore& secrets) {
  const auto& password = settings.tamber_backend_password;
  if (password && !is_unicode_blank(*password)) {
    TAMBER_TRY_STATUS(secrets.store_password(*password));
  } else {
    TAMBER_TRY_STATUS(secrets.clear_password());
  }
  TAMBER_ASSIGN_OR_RETURN(auto stored, db::write_settings(db_path, settings));
  add_password(stored, secrets);
  return stored;
}

void move_legacy_password(const std::filesystem::path& db_path, platform::SecretStore& secrets) {
  auto db = db::open_database(db_path);
  // Without an open database there is no row to look at, so the store stays untouched.
  if (!db.ok()) return;
  const auto legacy = db::load_legacy_password(*db);
  if (!legacy) return;
  // Keep the row until the store works.
  if (!is_unicode_blank(*legacy) && !secrets.store_password(*legacy).ok()) return;
  (void)db::delete_legacy_password(*db);
}

}  // namespace tamber::app
