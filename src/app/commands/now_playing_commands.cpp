#include "app/commands/now_playing_commands.h"

#include "mpv/now_playing.h"
#include "shared/model/command_args.h"

namespace tamber::app {

CommandOutcome handle_update_now_playing_metadata(const Invocation& c, NowPlayingMetadata metadata) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(update_now_playing_metadata(*state, metadata, c.host().media_display()));
}

// No body on this platform: the argument is read and checked, nothing else.
CommandOutcome handle_update_now_playing_playback(const Invocation&, NowPlayingPlayback) { return null_answer(); }

CommandOutcome handle_clear_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  clear_now_playing_metadata(*state, c.host().media_display());
  return null_answer();
}

// The display follows every update mpv's would follow, and also those mpv
// leaves alone (a preserved cover, no mpv yet): it never keeps an earlier
// track's title. Its cover is the file the body has just made current. Text
// mpv would refuse reaches neither.
Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata, MediaDisplay* display) {
  TAMBER_TRY_STATUS(mpv::validate_now_playing_text(metadata));
  auto lock = state.player.lock();
  Status status = mpv::show_valid_now_playing_metadata(lock, metadata);
  if (display) {
    MediaDisplayTrack shown;
    shown.title = metadata.title;
    shown.artist = metadata.artist;
    shown.album = metadata.album;
    shown.duration_seconds = metadata.duration_seconds;
    shown.keep_artwork = metadata.preserve_artwork;
    if (!metadata.preserve_artwork && lock) shown.artwork = lock->get().current_artwork;
    display->show(std::move(shown));
  }
  return status;
}

void clear_now_playing_metadata(AppState& state, MediaDisplay* display) {
  auto lock = state.player.lock();
  mpv::clear_now_playing_metadata(lock);
  if (display) display->clear();
}

}  // namespace tamber::app
