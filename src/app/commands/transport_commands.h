#pragma once
// Transport (pause, resume, stop, seek) and output (the player state, volume,
// mute, audio device, repeat mode). The setters start mpv when needed; the
// transport commands need a running mpv.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/command_results.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_pause_playback(const Invocation& c);
CommandOutcome handle_resume_playback(const Invocation& c);
CommandOutcome handle_stop_playback(const Invocation& c);
CommandOutcome handle_seek_playback(const Invocation& c, double position);
CommandOutcome handle_set_playback_volume(const Invocation& c, double volume);
CommandOutcome handle_set_playback_muted(const Invocation& c, bool muted);
CommandOutcome handle_set_audio_device(const Invocation& c, std::string device);
CommandOutcome handle_set_repeat_mode(const Invocation& c, RepeatMode mode);
CommandOutcome handle_get_playback_state(const Invocation& c);

Status stop_playback(AppState& state);
Status pause_playback(AppState& state);
Status resume_playback(AppState& state);
Status seek_playback(AppState& state, double position_seconds);

// What mpv reported for each property of the snapshot (none: unavailable).
struct RawPlaybackState {
  std::optional<std::int64_t> playlist_pos;
  std::optional<std::string> path;
  std::optional<bool> pause;
  std::optional<bool> idle_active;
  std::optional<double> time_pos;
  std::optional<double> duration;
  std::optional<double> volume;
  std::optional<bool> mute;
  std::optional<std::string> audio_device;
  std::vector<AudioDevice> audio_devices;
};
// The answer's rules for unavailable and out-of-range values.
PlaybackState build_playback_state(RawPlaybackState raw);

Result<PlaybackState> get_playback_state(AppState& state);
Status set_playback_volume(AppState& state, double volume_percent);
Status set_playback_muted(AppState& state, bool muted);
Status set_audio_device(AppState& state, const std::string& device_name);
Status set_repeat_mode(AppState& state, RepeatMode mode);

}  // namespace tamber::app
