// Player state and output bodies, and the now-playing commands around the
// engine's sequences.

#include <algorithm>
#include <cmath>

#include "app/commands/playback_commands.h"
#include "app/commands/playback_support.h"
#include "mpv/mpv_controller.h"
#include "mpv/now_playing.h"

namespace tamber::app::playback {

using namespace detail;

namespace {

// The frame of the launch-when-needed setters: lock, ensure mpv (which
// re-applies the filter chain), send, close.
template <class Send>
Status with_mpv(AppState& state, Send send) {
  // The lock lives in `player` until the function returns, so connecting, sending and closing
  // happen under one hold. A failure here or on the next line returns before `send` runs.
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::ensure_mpv_connection(*player));
  Status sent = send(connection);
  // The status of `send` is kept first and the connection is closed whether or not it succeeded,
  // so a failed write is still reported.
  close_after_writes(connection);
  return sent;
}

// "playlist-pos" is read directly: it must be a whole number, and negative
// means no entry.
Result<std::optional<std::int64_t>> read_playlist_pos(mpv::MpvConnection& connection) {
  constexpr std::string_view kName = "playlist-pos";
  auto value = mpv::mpv_request(connection, {"get_property", {std::string(kName)}});
  if (!value.ok()) {
    // An unavailable property is told from a real failure by the error text alone, so this branch
    // depends on that wording. Unavailable becomes an empty optional; other errors fail the read.
    if (value.error().message().find("property unavailable") != std::string::npos) return std::optional<std::int64_t>();
    return std::move(value).error();
  }
  if (value->is_null()) return std::optional<std::int64_t>();
  // is_number_integer also holds for unsigned values, so those need their own upper check:
  // 9223372036854775808 would turn negative in the conversion below and pass for "no entry". A
  // fraction such as 1.5 is refused too.
  if (!value->is_number_integer() || (value->is_number_unsigned() && value->get<std::uint64_t>() >
                                                                          static_cast<std::uint64_t>(INT64_MAX)))
    return Error("Unable to parse mpv property `" + std::string(kName) + "`");
  return std::optional<std::int64_t>(value->get<std::int64_t>());
}

// The test is written as "greater than zero" so that NaN, which fails every comparison, ends up as
// 0 along with missing and negative values; 12.5 stays 12.5.
double at_least_zero(std::optional<double> v) { return v && *v > 0.0 ? *v : 0.0; }

}  // namespace

PlaybackState build_playback_state(RawPlaybackState raw) {
  PlaybackState s;
  // The sign is tested before the cast, since -1 would become 18446744073709551615. Position 0 is
  // a real entry and is kept.
  s.playlist_position = raw.playlist_pos && *raw.playlist_pos >= 0
                            ? std::optional<std::uint64_t>(static_cast<std::uint64_t>(*raw.playlist_pos))
                            : std::nullopt;
  s.path = std::move(raw.path);
  s.paused = raw.pause.value_or(true);
  // Reads `s.path`, so the path must be moved over first. Without idle-active, a player that has
  // no path counts as idle.
  s.idle = raw.idle_active.value_or(!s.path.has_value());
  s.position_seconds = at_least_zero(raw.time_pos);
  s.duration_seconds = at_least_zero(raw.duration);
  const double volume = raw.volume.value_or(80.0);
  // NaN is caught first because std::clamp would hand it back unchanged. A reported 130 becomes
  // 100, and a missing volume has already become 80.
  s.volume = std::isnan(volume) ? 0.0 : std::clamp(volume, 0.0, 100.0);
  s.muted = raw.mute.value_or(false);
  s.audio_device = raw.audio_device ? std::move(*raw.audio_device) : mpv::default_audio_device();
  s.audio_devices = std::move(raw.audio_devices);
  return s;
}

Result<PlaybackState> get_playback_state(AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::ensure_mpv_connection(*player));
  // Each read waits for its reply before the next goes out.
  auto read = [&]() -> Result<RawPlaybackState> {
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
  // The reads sit in a lambda so that an early return from a failed one leaves only the lambda,
  // and the close below still runs. One failed read fails the whole snapshot.
  auto raw = read();
  connection.close();
  if (!raw.ok()) return std::move(raw).error();
  return build_playback_state(std::move(raw).value());
}

Status set_playback_volume(AppState& state, double volume_percent) {
  // Limits instead of refusing: 130 is sent as 100 and -5 as 0.
  const double v = std::min(std::max(volume_percent, 0.0), 100.0);
  return with_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("volume"), v}});
  });
}

Status set_playback_muted(AppState& state, bool muted) {
  return with_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("mute"), muted}});
  });
}

Status set_audio_device(AppState& state, const std::string& device_name) {
  return with_mpv(state, [&](mpv::MpvConnection& c) {
    return mpv::write_mpv_command(c, {"set_property", {std::string("audio-device"), device_name}});
  });
}

Status set_repeat_mode(AppState& state, RepeatMode mode) {
  return with_mpv(state, [&](mpv::MpvConnection& c) { return mpv::set_mpv_repeat_mode(c, mode); });
}

Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata) {
  // Passes the lock on as it came, without the check take_player makes, so the callee has to deal
  // with one that was not acquired. No mpv connection is ensured here.
  auto lock = state.player.lock();
  return mpv::update_now_playing_metadata(lock, metadata);
}

void clear_now_playing_metadata(AppState& state) {
  auto lock = state.player.lock();
  mpv::clear_now_playing_metadata(lock);
}

}  // namespace tamber::app::playback
