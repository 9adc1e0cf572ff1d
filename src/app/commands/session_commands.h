#pragma once
// The saved playback session: storing it (and, in backend mode, handing it to
// the one upload task), and loading a session into mpv.

#include <filesystem>
#include <functional>
#include <memory>

#include "app/app_state.h"
#include "app/invocation.h"
#include "platform/secret_store.h"
#include "shared/guarded.h"
#include "shared/model/app_settings.h"
#include "shared/model/playback_session.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_save_playback_session(const Invocation& c, PlaybackSession session);
CommandOutcome handle_sync_playback_session(const Invocation& c, PlaybackSession session);
CommandOutcome handle_refresh_backend_playback_session(const Invocation& c);

// Uploads one session to the server and answers the server's copy. The
// default has no backend client in this build and always fails.
using SessionUploader = std::function<Result<PlaybackSession>(const AppSettings&, const PlaybackSession&)>;
void set_session_uploader_for_test(SessionUploader uploader);

Result<PlaybackSession> save_playback_session(AppState& state, const PlaybackSession& session);
Status sync_playback_session(AppState& state, const PlaybackSession& session);

// The upload task: drains the slot until it finds nothing pending.
void sync_playback_session_to_backend(std::filesystem::path db_path, std::shared_ptr<platform::SecretStore> secrets,
                                      std::shared_ptr<Guarded<PlaybackSyncState>> slot);

}  // namespace tamber::app
