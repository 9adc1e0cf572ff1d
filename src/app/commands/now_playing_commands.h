#pragma once
// Now playing: the title and artwork the interface reports for the current
// track, handed to the engine's metadata and the desktop's media display.

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/command_args.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_update_now_playing_metadata(const Invocation& c, NowPlayingMetadata metadata);
CommandOutcome handle_update_now_playing_playback(const Invocation& c, NowPlayingPlayback playback);
CommandOutcome handle_clear_now_playing_metadata(const Invocation& c);

// `display`: where the desktop shows what plays, when the shell has one.
Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata,
                                   MediaDisplay* display = nullptr);
void clear_now_playing_metadata(AppState& state, MediaDisplay* display = nullptr);

}  // namespace tamber::app
