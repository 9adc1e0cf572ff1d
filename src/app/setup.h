#pragma once
// The setup step: runs once on the loop thread after the main window exists,
// before any command. Resolves and creates the data folder, copies the legacy
// database files once, creates or migrates the database, moves a legacy
// password row into the secret store, reads the equaliser settings, builds the
// player controller and registers the AppState.

#include <filesystem>
#include <memory>

#include "app/app_state.h"
#include "platform/secret_store.h"
#include "platform/shell_host.h"
#include "shared/result.h"

namespace tamber::app {

inline constexpr const char* kLegacyFileNames[] = {"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"};

// Copies library.sqlite and its companions from the legacy folder beside the
// data folder when the data folder lacks them; never deletes, never fails
// (failures are written to standard error). A companion file is copied only
// when the data folder held none of the three, or together with the
// database itself, so it never lands beside a database it does not belong to.
void migrate_legacy_app_data(const std::filesystem::path& data_dir);

// Steps 1 to 10: the state to register, or the failed step's message over its
// cause ("Unable to initialize SQLite database: ...").
Result<std::shared_ptr<AppState>> build_app_state(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets);

// The setup step: build_app_state, then registration. A failure is written to
// standard error as "<message>: <cause>" and ends the process (exit code 101).
void setup_app(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets);

}  // namespace tamber::app
