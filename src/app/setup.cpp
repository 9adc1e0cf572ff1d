#include "app/setup.h"

#include <unistd.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <system_error>

#include "album/artwork_cache.h"
#include "app/secrets.h"
#include "backend/offline_download.h"
#include "db/database.h"
#include "db/library_cache.h"
#include "db/library_query.h"
#include "platform/app_config.h"
#include "platform/data_dir.h"
#include "shared/file_status.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

// Copies through a temporary file renamed into place, so a copy cut short
// (a full disk) never leaves a truncated database that a later start would
// take for the real one.
Status copy_whole_file(const fs::path& source, const fs::path& target) {
  fs::path temporary = target;
  temporary += ".migrating";
  std::error_code ec;
  fs::remove(temporary, ec);
  if (!fs::copy_file(source, temporary, fs::copy_options::overwrite_existing, ec) || ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Error(ec ? ec.message() : std::string("copy failed"));
  }
  fs::rename(temporary, target, ec);
  if (ec) {
    std::error_code ignored;
    fs::remove(temporary, ignored);
    return Error(ec.message());
  }
  return {};
}

[[noreturn]] void stop_start_up(const Error& error) {
  std::string line = error.full_text() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  std::fflush(stdout);
  // Other threads (the shell's) may be running: leave without static destructors.
  _exit(101);
}

}  // namespace

void migrate_legacy_app_data(const fs::path& data_dir) {
  fs::path parent = data_dir.parent_path();
  if (parent.empty() || parent == data_dir) return;
  fs::path legacy = parent / std::string(platform::kLegacyAppIdentifier);
  if (legacy == data_dir) return;

  bool target_had_none = true;
  for (const char* name : kLegacyFileNames)
    if (path_exists(data_dir / name)) target_had_none = false;

  bool database_copied = false;
  for (const char* name : kLegacyFileNames) {
    const bool is_database = std::string_view(name) == kLegacyFileNames[0];
    if (!is_database && !target_had_none && !database_copied) continue;
    fs::path target = data_dir / name;
    fs::path source = legacy / name;
    if (path_exists(target)) continue;
    if (!path_exists(source)) continue;
    if (auto copied = copy_whole_file(source, target); !copied.ok()) {
      std::cerr << "Failed to migrate legacy app data from " << source.string() << " to " << target.string()
                << ": " << copied.error().message() << std::endl;
      continue;
    }
    if (is_database) database_copied = true;
  }
}

Result<std::shared_ptr<AppState>> build_app_state(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets) {
  auto data_dir = platform::app_data_dir(build_app_context().config.identifier);
  if (!data_dir.ok()) return std::move(data_dir).error().context("Unable to determine app data directory");

  std::error_code ec;
  fs::create_directories(*data_dir, ec);
  if (ec || !fs::is_directory(*data_dir)) {
    Error cause(ec ? ec.message() : std::string("not a directory: ") + data_dir->string());
    return std::move(cause).context("Unable to create app data directory");
  }

  migrate_legacy_app_data(*data_dir);

  fs::path db_path = *data_dir / std::string(db::kDatabaseFileName);
  if (auto init = db::init_database(db_path); !init.ok())
    return std::move(init).error().context("Unable to initialize SQLite database");

  move_legacy_password(db_path, *secrets);

  // A write killed before its rename leaves its temporary file; no writer of
  // this process has started yet.
  const auto started = fs::file_time_type::clock::now();
  album::remove_stale_artwork_temporaries(db_path, started);
  backend::remove_stale_offline_temporaries(*data_dir / std::string(backend::kOfflineFolderName), started);

  fs::path socket_path = *data_dir / "mpv.sock";

  // The whole payload is read (an unreadable playlist rule stops start-up too);
  // the library stays in the state's cache, so the interface's first answer
  // costs no second read, and only the equaliser settings are used here.
  auto library = std::make_shared<db::LibraryCache>(db_path);
  auto loaded = library->load_for_start_up();
  if (!loaded.ok()) return std::move(loaded).error().context("Unable to load app settings for mpv initialization");
  const AppSettings& settings = *loaded;

  std::optional<fs::path> mpv_path;
  if (auto resources = host.resource_dir()) mpv_path = *resources / "resources" / "mpv" / "mpv";

  auto controller = mpv::new_mpv_controller(socket_path, settings.equalizer_preset, settings.equalizer_bands,
                                            std::move(mpv_path));
  // The host lives until the process ends; the controller only borrows it.
  controller.app_handle = std::shared_ptr<EventSink>(&host, [](EventSink*) {});

  auto sync = std::make_shared<Guarded<PlaybackSyncState>>();
  auto state = std::make_shared<AppState>(std::move(db_path), std::move(secrets), std::move(sync), std::move(controller));
  state->library = std::move(library);
  return state;
}

void setup_app(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets) {
  auto state = build_app_state(host, std::move(secrets));
  if (!state.ok()) stop_start_up(state.error());
  host.manage_state(std::move(state).value());
}

}  // namespace tamber::app
