#pragma once
// The play queue: starting a track or a list, loading paths into the queue
// file, and the edits that keep mpv's playlist in step with the interface's.
// Settings and queue path checks come before the player lock; a body holds
// the lock to its end.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_play_track(const Invocation& c, std::string path);
CommandOutcome handle_play_queue(const Invocation& c, std::vector<std::string> paths);
CommandOutcome handle_append_queue(const Invocation& c, std::vector<std::string> paths);
CommandOutcome handle_insert_queue_at(const Invocation& c, std::vector<std::string> paths, std::uint64_t index);
CommandOutcome handle_remove_queue_index(const Invocation& c, std::uint64_t index);
CommandOutcome handle_move_queue_index(const Invocation& c, std::uint64_t from, std::uint64_t to);
CommandOutcome handle_play_queue_index(const Invocation& c, std::uint64_t index);
CommandOutcome handle_clear_queue(const Invocation& c);

// True when the path can go into the queue file as one line that mpv can
// open: a line break would split it into two entries and shift mpv's indexes
// off the interface's, and a relative path is written after the working
// folder, which may make it longer than a path the system opens.
bool is_queue_file_safe(std::string_view path);
// mpv's playlist-move puts the entry before the target, so a move towards the
// end targets one past `to`.
std::uint64_t playlist_move_target(std::uint64_t from, std::uint64_t to);

Status play_queue(AppState& state, std::vector<std::string> paths);
Status play_track(AppState& state, const std::string& path);
Status append_queue(AppState& state, std::vector<std::string> paths);
Status insert_queue_at(AppState& state, std::vector<std::string> paths, std::uint64_t index);
Status remove_queue_index(AppState& state, std::uint64_t index);
Status move_queue_index(AppState& state, std::uint64_t from_index, std::uint64_t to_index);
Status clear_queue(AppState& state);
Status play_queue_index(AppState& state, std::uint64_t index);

}  // namespace tamber::app
