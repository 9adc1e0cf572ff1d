/*
 * Drives mpv for the transport and output commands and reads back a snapshot of the player.
 * Handlers take the application state and call the function of the matching name. Commands that
 * change something go through one of two wrappers, which differ in whether mpv may be started for
 * them. The snapshot takes another path: it holds the player, reads the properties one by one over
 * a single connection, closes it, and only then turns the raw values into the answer.
 */
#include "app/commands/transport_commands.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

#include "app/commands/detail/support.h"
#include "mpv/mpv_controller.h"
#include "shared/model/command_args.h"

namespace tamber::app {

namespace {

// The setters start mpv when needed (which re-applies the filter chain).
template <class Send>
Status set_on_mpv(AppState& state, Send send) {
  return exchange_with_mpv(state, MpvReach::kStartIfNeeded, MpvClose::kAfterWrites, std::move(send));
}

// The transport commands only reach a running mpv.
template <class Send>
Status write_to_running_mpv(AppState& state, Send send) {
  return exchange_with_mpv(state, MpvReach::kRunningOnly, MpvClose::kAfterWrites, std::move(send));
}

// "playlist-pos" is read directly: it must be a whole number, and negative
// means no entry.
Result<std::optional<std::int64_t>> read_playlist_pos(mpv::MpvConnection& connection) {
  constexpr std::string_view kName = "playlist-pos";
  auto value = mpv::mpv_request(connection, {"get_property", {std::string(kName)}});
  if (!value.ok()) {
    // mpv reports an unavailable property as an error. Here it means there is no current entry, so
    // it becomes none; other errors are passed on and end the snapshot.
    if (value.error().message().find("property unavailable") != std::string::npos) return std::optional<std::int64_t>();
    return std::move(value).error();
  }
  if (value->is_null()) return std::optional<std::int64_t>();
  // The JSON library counts unsigned numbers as integers too, so a value above INT64_MAX has to be
  // refused before the signed conversion below, which would wrap it. A fraction such as 2.0 is
  // refused as well.
  if (!value->is_number_integer() || (value->is_number_unsigned() && value->get<std::uint64_t>() >
                                                                          static_cast<std::uint64_t>(INT64_MAX)))
    return Error("Unable to parse mpv property `" + std::string(kName) + "`");
  return std::optional<std::int64_t>(value->get<std::int64_t>());
}

// Absent, negative and NaN values all give 0, since NaN > 0.0 is false.
double at_least_zero(std::optional<double> v) { return v && *v > 0.0 ? *v : 0.0; }

}  // namespace

CommandOutcome handle_pause_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(pause_playback(*state));
}

CommandOutcome handle_resume_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(resume_playback(*state));
}

CommandOutcome handle_stop_playback(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(stop_playback(*state));
}

CommandOutcome handle_seek_playback(const Invocation& c, double position) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(seek_playback(*state, position));
}

CommandOutcome handle_set_playback_volume(const Invocation& c, double volume) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(set_playback_volume(*state, volume));
}

CommandOutcome handle_set_playback_muted(const Invocation& c, bool muted) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(set_playback_muted(*state, muted));
}

CommandOutcome handle_set_audio_device(const Invocation& c, std::string device) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(set_audio_device(*state, device));
}

CommandOutcome handle_set_repeat_mode(const Invocation& c, RepeatMode mode) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(set_repeat_mode(*state, mode));
}

CommandOutcome handle_get_playback_state(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto snapshot, get_playback_state(*state));
  return json_answer(snapshot);
}

Status stop_playback(AppState& state) {
  // As with the other transport commands, the wrapper does not start mpv: with no player running
  // there is nothing to stop.
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, {"stop", {}}); });
}

Status pause_playback(AppState& state) {
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, set_pause(true)); });
}

Status resume_playback(AppState& state) {
  return write_to_running_mpv(state, [](mpv::MpvConnection& c) { return mpv::write_mpv_command(c, set_pause(false)); });
}

Status seek_playback(AppState& state, double position_seconds) {
  // NaN compares false and falls to 0 as well.
  const double position = position_seconds > 0.0 ? position_seconds : 0.0;
  // The lambda refers to a local of this function, so it must be run before the function returns
  // and must not be stored. The setters below capture their arguments in the same way.
  return write_to_running_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"seek", {position, std::string("absolute+exact")}});
  });
}

// Works on the raw values alone, without a connection, so each fallback can be checked by itself.
// A playlist position of -1 becomes none, while 0 is kept as the first entry.
PlaybackState build_playback_state(RawPlaybackState raw) {
  PlaybackState s;
  s.playlist_position = raw.playlist_pos && *raw.playlist_pos >= 0
                            ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*raw.playlist_pos))
                            : std::nullopt;
  s.path = std::move(raw.path);
  s.paused = raw.pause.value_or(true);
  // Asks s.path, not raw.path: a moved-from optional still reports that it holds a value. Without
  // an answer from mpv, the player counts as idle exactly when it has no path.
  s.idle = raw.idle_active.value_or(!s.path.has_value());
  s.position_seconds = at_least_zero(raw.time_pos);
  s.duration_seconds = at_least_zero(raw.duration);
  const double volume = raw.volume.value_or(80.0);
  // NaN is handled apart because std::clamp would let it through, all its comparisons being false.
  // Otherwise 130 becomes 100 and -5 becomes 0; an unavailable volume has already become 80.
  s.volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 100.0);
  s.muted = raw.mute.value_or(false);
  s.audio_device = raw.audio_device ? std::move(*raw.audio_device) : mpv::default_audio_device();
  s.audio_devices = std::move(raw.audio_devices);
  return s;
}

Result<PlaybackState> get_playback_state(AppState& state) {
  // The player is held until the function returns, so it covers the whole series of reads.
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::ensure_mpv_connection(*player));
  // Each read waits for its reply before the next goes out.
  auto read = [&]() -> Result<RawPlaybackState> {
    // The macros below return from this lambda rather than from the outer function. A failed read
    // therefore skips the remaining ones but still reaches the close that follows the call.
    RawPlaybackState raw;
    TAMBER_ASSIGN_OR_RETURN(raw.playlist_pos, read_playlist_pos(connection));
    TAMBER_ASSIGN_OR_RETURN(raw.path, mpv::get_string_property(connection, "path"));
    TAMBER_ASSIGN_OR_RETURN(raw.pause, mpv::get_bool_property(connection, "pause"));
    TAMBER_ASSIGN_OR_RETURN(raw.idle_active, mpv::get_bool_property(connection, "idle-active"));
    TAMBER_ASSIGN_OR_RETURN(raw.time_pos, mpv::get_f64_property(connection, "time-pos"));
    TAMBER_ASSIGN_OR_RETURN(raw.duration, mpv::get_f64_property(connection, "duration"));
    TAMBER_ASSIGN_OR_RETURN(raw.volume, mpv::get_f64_property(connection, "volume"));
    TAMBER_ASSIGN_OR_RETURN(raw.mute, mpv::get_bool_property(connection, "mute"));
    TAMBER_ASSIGN_OR_RETURN(raw.audio_device, mpv::get_string_property(connection, "audio-device"));
    TAMBER_ASSIGN_OR_RETURN(raw.audio_devices, mpv::get_audio_devices(connection));
    return raw;
  };
  auto raw = read();
  // Closed before the result is looked at, so success and failure share this one close.
  connection.close();
  if (!raw.ok()) return std::move(raw).error();
  return build_playback_state(std::move(raw).value());
}

Status set_playback_volume(AppState& state, double volume_percent) {
  // Brings the value into the 0 to 100 range that the snapshot also reports: 150 is sent as 100
  // and -5 as 0.
  const double v = std::min(std::max(volume_percent, 0.0), 100.0);
  return set_on_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("volume"), v}});
  });
}

Status set_playback_muted(AppState& state, bool muted) {
  return set_on_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("mute"), muted}});
  });
}

Status set_audio_device(AppState& state, const std::string& device_name) {
  return set_on_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("audio-device"), device_name}});
  });
}

Status set_repeat_mode(AppState& state, RepeatMode mode) {
  // Repeat mode is left to the mpv helper instead of being written as one property here, so the
  // mapping from mode to mpv commands stays in one place.
  return set_on_mpv(state, [&](mpv::MpvConnection& c) { return mpv::set_mpv_repeat_mode(c, mode); });
}

}  // namespace tamber::app
