#pragma once
// The one state object registered with the shell. Apart from the library
// answer it keeps (db::LibraryCache, which never changes an answer), nothing
// stays in memory between commands: settings, playlists and caches are read
// from the database on every use.

#include <filesystem>
#include <memory>
#include <optional>

#include "db/library_cache.h"
#include "mpv/mpv_controller.h"
#include "platform/secret_store.h"
#include "shared/guarded.h"
#include "shared/model/playback_session.h"

namespace tamber {

// The backend upload slot of the playback session: the newest session waiting
// to go up, and whether an upload task is running.
struct PlaybackSyncState {
  std::optional<PlaybackSession> pending;
  bool in_flight = false;
};

struct AppState {
  // library.sqlite in the data folder; written once by setup, then only read.
  std::filesystem::path db_path;
  // Where the backend password is kept (the Secret Service, or memory for
  // tests); shared with the upload task.
  std::shared_ptr<platform::SecretStore> secrets;
  // Shared with the upload task, which keeps the slot alive while it runs.
  std::shared_ptr<Guarded<PlaybackSyncState>> playback_sync;
  // The playback engine behind the player lock. Dropping the state drops the
  // controller, which ends mpv and every registered mpv process.
  Guarded<mpv::MpvController> player;
  // The local library answer kept between commands, behind its own lock;
  // setup's start-up read fills it.
  std::shared_ptr<db::LibraryCache> library;

  AppState(std::filesystem::path db, std::shared_ptr<platform::SecretStore> secret_store,
           std::shared_ptr<Guarded<PlaybackSyncState>> sync, mpv::MpvController controller)
      : db_path(std::move(db)),
        secrets(std::move(secret_store)),
        playback_sync(std::move(sync)),
        player(std::move(controller)),
        library(std::make_shared<db::LibraryCache>(db_path)) {}
};

}  // namespace tamber
