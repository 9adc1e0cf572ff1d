#include "app/commands/now_playing_commands.h"

#include "mpv/now_playing.h"
#include "shared/model/command_args.h"

namespace tamber::app {

CommandOutcome handle_update_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto metadata, now_playing_metadata_from_command(c.name(), "metadata", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(update_now_playing_metadata(*state, metadata));
}

// No body on this platform: the argument is read and checked, nothing else.
CommandOutcome handle_update_now_playing_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto playback, now_playing_playback_from_command(c.name(), "playback", c.args()));
  (void)playback;
  return null_answer();
}

CommandOutcome handle_clear_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  clear_now_playing_metadata(*state);
  return null_answer();
}

Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata) {
  auto lock = state.player.lock();
  return mpv::update_now_playing_metadata(lock, metadata);
}

void clear_now_playing_metadata(AppState& state) {
  auto lock = state.player.lock();
  mpv::clear_now_playing_metadata(lock);
}

}  // namespace tamber::app
