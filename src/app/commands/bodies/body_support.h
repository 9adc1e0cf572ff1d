#pragma once
// What the library command bodies share: the per-command settings read, the
// library-source switch and the answer of a backend branch this build cannot
// serve yet.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/secrets.h"
#include "db/library_query.h"
#include "db/settings_store.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::app::bodies {

inline constexpr std::string_view kBackendTrackPrefix = "tamber-track:";

inline Result<AppSettings> load_app_settings(const std::filesystem::path& db_path) {
  return db::load_settings(db_path, secret_store());
}

inline Result<BootstrapPayload> load_local_bootstrap(const std::filesystem::path& db_path) {
  return db::load_bootstrap_payload(db_path, secret_store());
}

inline bool is_backend_mode(const AppSettings& settings) {
  return settings.library_source == LibrarySource::tamber_backend;
}

// The backend client is not part of this build: a backend branch that needs
// the server answers this instead of pretending the edit reached it.
inline Error backend_not_available(std::string_view command) {
  return Error(std::string(command) + " is not available in this build");
}

}  // namespace tamber::app::bodies
