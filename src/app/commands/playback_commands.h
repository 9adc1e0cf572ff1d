#pragma once
// The bodies of the playback commands: queue and transport, player state and
// output, volume leveling, the saved session and now playing. Every body that
// touches the controller takes the player lock once and holds it to its end;
// settings and queue path checks come before the lock.
//
// Backend mode keeps its switch here, but stream URLs, server gains and the
// session upload belong to the backend client: where a body would need it, it
// answers "<command> is not available in this build".

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/command_args.h"
#include "shared/model/command_results.h"
#include "shared/model/enums.h"
#include "shared/model/playback_session.h"
#include "shared/result.h"

namespace tamber::app::playback {

// Queue path helpers.

// True when the path can go into the queue file as one line: a line break
// would split it into two entries and shift mpv's indexes off the interface's.
bool is_queue_file_safe(std::string_view path);
// The paths whose file-system entry exists (following links), in order,
// duplicates kept.
std::vector<std::string> retain_existing_paths(std::vector<std::string> paths);
// mpv's playlist-move puts the entry before the target, so a move towards the
// end targets one past `to`.
std::uint64_t playlist_move_target(std::uint64_t from, std::uint64_t to);

// Offline copies whose files still exist, newest first; rows of vanished
// copies are deleted on the way.
Result<std::vector<OfflineDownload>> list_offline_downloads(const std::filesystem::path& db_path);

// Queue and transport.
Status play_queue(AppState& state, std::vector<std::string> paths);
Status play_track(AppState& state, const std::string& path);
Status append_queue(AppState& state, std::vector<std::string> paths);
Status insert_queue_at(AppState& state, std::vector<std::string> paths, std::uint64_t index);
Status remove_queue_index(AppState& state, std::uint64_t index);
Status move_queue_index(AppState& state, std::uint64_t from_index, std::uint64_t to_index);
Status clear_queue(AppState& state);
Status play_queue_index(AppState& state, std::uint64_t index);
Status stop_playback(AppState& state);
Status pause_playback(AppState& state);
Status resume_playback(AppState& state);
Status seek_playback(AppState& state, double position_seconds);

// Player state and output.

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

// Volume leveling.

// Looks up the gain of `track_path` (none or blank: no gain) and hands it with
// the settings' leveling flag to the controller. Runs with the player lock
// held; `command` names the caller for the backend-not-available answer.
Status apply_track_gain(std::string_view command, mpv::MpvController& controller,
                        const std::filesystem::path& db_path, const std::optional<std::string>& track_path);
Status apply_volume_leveling_for_track(AppState& state, const std::optional<std::string>& path);

// Session.

// Uploads one session to the server and answers the server's copy. The
// default has no backend client in this build and always fails.
using SessionUploader = std::function<Result<PlaybackSession>(const AppSettings&, const PlaybackSession&)>;
void set_session_uploader_for_test(SessionUploader uploader);

Result<PlaybackSession> save_playback_session(AppState& state, const PlaybackSession& session);
Status sync_playback_session(AppState& state, const PlaybackSession& session);

// The upload task: drains the slot until it finds nothing pending.
void sync_playback_session_to_backend(std::filesystem::path db_path,
                                      std::shared_ptr<Guarded<PlaybackSyncState>> slot);

// Now playing.
Status update_now_playing_metadata(AppState& state, const NowPlayingMetadata& metadata);
void clear_now_playing_metadata(AppState& state);

}  // namespace tamber::app::playback

namespace tamber::app::commands {

// The runner of list_offline_downloads (a local read in both modes).
CommandOutcome list_local_offline_downloads(const Invocation& c);

}  // namespace tamber::app::commands
