// Queue, transport, output, session and now-playing commands. Their bodies
// hold the player lock for their whole run; until they land, each command
// reads and checks its arguments and answers that it is not available.

#include "app/commands/runners.h"
#include "shared/model/command_args.h"

namespace tamber::app::commands {

CommandOutcome play_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  return unavailable(c, path);
}

CommandOutcome play_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  return unavailable(c, paths);
}

CommandOutcome append_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  return unavailable(c, paths);
}

CommandOutcome insert_queue_at(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  return unavailable(c, paths, index);
}

CommandOutcome remove_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  return unavailable(c, index);
}

CommandOutcome move_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  return unavailable(c, from, to);
}

CommandOutcome play_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  return unavailable(c, index);
}

CommandOutcome clear_queue(const Invocation& c) { return unavailable(c); }
CommandOutcome pause_playback(const Invocation& c) { return unavailable(c); }
CommandOutcome resume_playback(const Invocation& c) { return unavailable(c); }
CommandOutcome stop_playback(const Invocation& c) { return unavailable(c); }

CommandOutcome seek_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto position, c.number("positionSeconds"));
  return unavailable(c, position);
}

CommandOutcome set_playback_volume(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto volume, c.number("volumePercent"));
  return unavailable(c, volume);
}

CommandOutcome set_playback_muted(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto muted, c.boolean("muted"));
  return unavailable(c, muted);
}

CommandOutcome set_audio_device(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto device, c.string("deviceName"));
  return unavailable(c, device);
}

CommandOutcome set_repeat_mode(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto mode, repeat_mode_from_command(c.name(), "repeatMode", c.args()));
  return unavailable(c, mode);
}

CommandOutcome get_playback_state(const Invocation& c) { return unavailable(c); }

CommandOutcome apply_volume_leveling_for_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.optional_string("path"));
  return unavailable(c, path);
}

CommandOutcome save_playback_session(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto session, playback_session_from_command(c.name(), "session", c.args()));
  return unavailable(c, session);
}

CommandOutcome sync_playback_session(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto session, playback_session_from_command(c.name(), "session", c.args()));
  return unavailable(c, session);
}

CommandOutcome record_play(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  return unavailable(c, path);
}

CommandOutcome update_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto metadata, now_playing_metadata_from_command(c.name(), "metadata", c.args()));
  return unavailable(c, metadata);
}

// No body on this platform: the argument is read and checked, nothing else.
CommandOutcome update_now_playing_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto playback, now_playing_playback_from_command(c.name(), "playback", c.args()));
  (void)playback;
  return null_answer();
}

CommandOutcome clear_now_playing_metadata(const Invocation& c) { return unavailable(c); }

}  // namespace tamber::app::commands
