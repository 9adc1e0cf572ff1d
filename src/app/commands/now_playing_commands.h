#pragma once
// Now playing: the title and artwork the interface reports for the current
// track, handed to the engine's metadata.

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/command_args.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_update_now_playing_metadata(const Invocation& c);
CommandOutcome handle_update_now_playing_playback(const Invocation& c);
CommandOutcome handle_clear_now_playing_metadata(const Invocation& c);

Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata);
void clear_now_playing_metadata(AppState& state);

}  // namespace tamber::app
