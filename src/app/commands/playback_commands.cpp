// Runners of the queue, transport, output, leveling, session and now-playing
// commands: each reads its arguments in table order, finds the state and
// calls its body (playback_commands.h).

#include "app/commands/playback_commands.h"

#include "app/app_state.h"
#include "app/commands/bodies/track_bodies.h"
#include "app/commands/runners.h"
#include "shared/model/command_args.h"

namespace tamber::app::commands {

namespace pb = playback;

// The argument is read before the state is looked up, so a bad path is reported even when the
// state would fail as well. Each macro line returns its error at once, and the body runs only
// after all of them succeed.
CommandOutcome play_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::play_track(*state, path));
}

// The list is moved because the body takes it by value.
CommandOutcome play_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::play_queue(*state, std::move(paths)));
}

CommandOutcome append_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::append_queue(*state, std::move(paths)));
}

// With both arguments bad, the error is the one for "paths", since it is read first.
CommandOutcome insert_queue_at(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("paths"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The index goes on as read; whether it lies within the queue is not checked here.
  return answer_null(pb::insert_queue_at(*state, std::move(paths), index));
}

CommandOutcome remove_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::remove_queue_index(*state, index));
}

// Both indexes are handed over as the interface gave them. mpv counts the target of a forward move
// differently (see playlist_move_target), and no such shift is made here, so adding one would have
// to be weighed against the body.
CommandOutcome move_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::move_queue_index(*state, from, to));
}

CommandOutcome play_queue_index(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::play_queue_index(*state, index));
}

// Takes no arguments, so only the state lookup can fail before the body runs.
CommandOutcome clear_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::clear_queue(*state));
}

CommandOutcome pause_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::pause_playback(*state));
}

CommandOutcome resume_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::resume_playback(*state));
}

CommandOutcome stop_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::stop_playback(*state));
}

CommandOutcome seek_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto position, c.number("positionSeconds"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::seek_playback(*state, position));
}

// No range check is needed in the runner, because the body limits the value: 130 is accepted and
// sets 100.
CommandOutcome set_playback_volume(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto volume, c.number("volumePercent"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::set_playback_volume(*state, volume));
}

CommandOutcome set_playback_muted(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto muted, c.boolean("muted"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::set_playback_muted(*state, muted));
}

// The name is not compared with the known devices, neither here nor in the body, which sends it to
// mpv as it is.
CommandOutcome set_audio_device(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto device, c.string("deviceName"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::set_audio_device(*state, device));
}

// The mode is converted by a model function that gets the command name, the key and the whole
// argument set, unlike the plain types read through `c`.
CommandOutcome set_repeat_mode(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto mode, repeat_mode_from_command(c.name(), "repeatMode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::set_repeat_mode(*state, mode));
}

CommandOutcome get_playback_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The body has closed its connection and released the player lock by the time it returns, so
  // turning the snapshot into JSON does not hold up other player commands.
  TAMBER_ASSIGN_OR_RETURN(auto snapshot, pb::get_playback_state(*state));
  return json_answer(snapshot);
}

// The path is optional: leaving it out is no error and reaches the body as an empty optional.
CommandOutcome apply_volume_leveling_for_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.optional_string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::apply_volume_leveling_for_track(*state, path));
}

// Answers the session the body returns, not the argument, so the caller should go by the answer
// and not by its own copy.
CommandOutcome save_playback_session(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto session, playback_session_from_command(c.name(), "session", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto stored, pb::save_playback_session(*state, session));
  return json_answer(stored);
}

// Reads the same argument as save_playback_session, but the body gives only a status, so a success
// carries no session back.
CommandOutcome sync_playback_session(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto session, playback_session_from_command(c.name(), "session", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::sync_playback_session(*state, session));
}

// The body gets the database path alone, so this runner neither takes the player lock nor talks to
// mpv.
CommandOutcome record_play(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(bodies::record_play(state->db_path, path));
}

CommandOutcome update_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto metadata, now_playing_metadata_from_command(c.name(), "metadata", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pb::update_now_playing_metadata(*state, metadata));
}

// No body on this platform: the argument is read and checked, nothing else.
CommandOutcome update_now_playing_playback(const Invocation& c) {
  // The conversion is kept for its error: a malformed argument still fails the command. The state
  // is not looked up, so a missing one cannot make it fail.
  TAMBER_ASSIGN_OR_RETURN(auto playback, now_playing_playback_from_command(c.name(), "playback", c.args()));
  (void)playback;
  return null_answer();
}

CommandOutcome clear_now_playing_metadata(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The body returns nothing, so the null answer is built by hand and the command succeeds once
  // the state is found.
  pb::clear_now_playing_metadata(*state);
  return null_answer();
}

// Only the database path is passed and no settings are read here, so the library source plays no
// part. The listing can also write, since rows of vanished copies are removed during it.
CommandOutcome list_local_offline_downloads(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto downloads, pb::list_offline_downloads(state->db_path));
  return serialize_offline_download(downloads);
}

}  // namespace tamber::app::commands
