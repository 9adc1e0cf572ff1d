/*
 * Turns queue commands into mpv playlist commands. A handler looks the state up, calls the body
 * and answers null on success. The bodies that load tracks resolve paths through the library
 * source, take the player, write the queue file when a list is loaded, and then talk to mpv;
 * remove, move and clear go straight to mpv. Playing a track or a list may start mpv, while the
 * other bodies ask only for one that is already running. A failing step returns its error and the
 * later steps do not run.
 */
#include "app/commands/queue_commands.h"

#include <limits>
#include <optional>
#include <utility>

#include "app/commands/detail/support.h"
#include "app/commands/leveling_commands.h"
#include "mpv/filter_chain.h"

namespace tamber::app {

namespace {

// The locations a queue-loading command writes into the queue file.
Result<std::vector<std::string>> resolve_queue_paths(LibrarySource& source, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto locations, source.media().queue_locations(std::move(paths)));
  // The filter looks at the resolved locations, not the requested paths, because the locations are
  // the strings written to the queue file.
  std::erase_if(locations, [](const std::string& p) { return !is_queue_file_safe(p); });
  return locations;
}

// Shared by append and insert; std::nullopt for `insert_at` means append.
Status load_into_queue(AppState& state, std::vector<std::string> paths, std::optional<std::uint64_t> insert_at) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_queue_paths(*source, std::move(paths)));
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  // Adding nothing is a success here, unlike in play_queue, and the queue file keeps its earlier
  // contents.
  if (locations.empty()) return ok_status();
  TAMBER_TRY_STATUS(mpv::write_queue_file(*player, locations));
  return exchange_with_mpv(*player, MpvReach::kRunningOnly, MpvClose::kAtOnce, [&](mpv::MpvConnection& c) {
    // This tests whether an index was given, not its value, so index 0 still inserts at the front.
    return insert_at ? mpv::loadlist_insert_at(c, *player, *insert_at)
                     : request(c, {"loadlist", {player->queue_file.string(), std::string("append")}});
  });
}

// Loads and unpauses: `load` is the loadfile or loadlist command.
Status start_playing(mpv::MpvController& player, mpv::MpvCommand load) {
  return exchange_with_mpv(player, MpvReach::kStartIfNeeded, MpvClose::kAfterWrites, [&](mpv::MpvConnection& c) {
    Status sent = mpv::write_mpv_command(c, load);
    // The unpause is needed because loading a file leaves mpv's pause property as it was; it is
    // skipped when the load could not be written.
    if (sent.ok()) sent = mpv::write_mpv_command(c, set_pause(false));
    return sent;
  });
}

}  // namespace

CommandOutcome handle_play_track(const Invocation& c, std::string path) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(play_track(*state, path));
}

CommandOutcome handle_play_queue(const Invocation& c, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(play_queue(*state, std::move(paths)));
}

CommandOutcome handle_append_queue(const Invocation& c, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(append_queue(*state, std::move(paths)));
}

CommandOutcome handle_insert_queue_at(const Invocation& c, std::vector<std::string> paths, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(insert_queue_at(*state, std::move(paths), index));
}

CommandOutcome handle_remove_queue_index(const Invocation& c, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(remove_queue_index(*state, index));
}

CommandOutcome handle_move_queue_index(const Invocation& c, std::uint64_t from, std::uint64_t to) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(move_queue_index(*state, from, to));
}

CommandOutcome handle_play_queue_index(const Invocation& c, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(play_queue_index(*state, index));
}

CommandOutcome handle_clear_queue(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(clear_queue(*state));
}

bool is_queue_file_safe(std::string_view path) {
  // mpv's playlist reader ends a line at either character.
  if (path.find('\n') != std::string_view::npos || path.find('\r') != std::string_view::npos) return false;
  // A relative path reached from the working folder may be too long to open
  // once written after it.
  const std::string line = mpv::queue_file_line(path);
  // Equal sizes mean queue_file_line added nothing, and the length limit is then not applied. With
  // a 20-byte prefix, a 5-byte path makes a 25-byte line, and it is those 25 bytes that are
  // compared with the limit.
  return line.size() == path.size() || line.size() <= mpv::kLongestOpenablePath;
}

std::uint64_t playlist_move_target(std::uint64_t from, std::uint64_t to) {
  // In A B C D, moving 0 to 2 gives target 3: A lands before D, the result is B C A D, and A sits
  // at index 2. Moving 3 to 1 keeps target 1 and gives A D B C. The largest value is returned
  // unchanged, since adding one would wrap to 0.
  if (to > from && to < std::numeric_limits<std::uint64_t>::max()) return to + 1;
  return to;
}

Status play_queue(AppState& state, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_queue_paths(*source, std::move(paths)));
  if (locations.empty()) return Error("None of the requested tracks are available");
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  // The gain comes from the first location that survived the filter, as that is the entry mpv
  // starts with, and it is set before the load.
  TAMBER_TRY_STATUS(apply_track_gain(*player, source->media(), locations.front()));
  TAMBER_TRY_STATUS(mpv::write_queue_file(*player, locations));
  return start_playing(*player, {"loadlist", {player->queue_file.string(), std::string("replace")}});
}

Status play_track(AppState& state, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto location, source->media().play_location(path));
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  TAMBER_TRY_STATUS(apply_track_gain(*player, source->media(), path));
  // A single track goes to mpv directly, without the queue file, so the line checks of
  // is_queue_file_safe do not apply.
  return start_playing(*player, {"loadfile", {location, std::string("replace")}});
}

Status append_queue(AppState& state, std::vector<std::string> paths) {
  return load_into_queue(state, std::move(paths), std::nullopt);
}

Status insert_queue_at(AppState& state, std::vector<std::string> paths, std::uint64_t index) {
  return load_into_queue(state, std::move(paths), index);
}

Status remove_queue_index(AppState& state, std::uint64_t index) {
  return exchange_with_mpv(state, MpvReach::kRunningOnly, MpvClose::kAtOnce, [&](mpv::MpvConnection& c) {
    return request(c, {"playlist-remove", {index_arg(index)}});
  });
}

Status move_queue_index(AppState& state, std::uint64_t from_index, std::uint64_t to_index) {
  return exchange_with_mpv(state, MpvReach::kRunningOnly, MpvClose::kAtOnce, [&](mpv::MpvConnection& c) {
    return request(c, {"playlist-move", {index_arg(from_index), index_arg(playlist_move_target(from_index, to_index))}});
  });
}

Status clear_queue(AppState& state) {
  // mpv's playlist-clear keeps the entry that is playing, so the current track goes on.
  return exchange_with_mpv(state, MpvReach::kRunningOnly, MpvClose::kAtOnce,
                           [](mpv::MpvConnection& c) { return request(c, {"playlist-clear", {}}); });
}

Status play_queue_index(AppState& state, std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  // The gain is looked up by queue index, as no path is given. A failed lookup returns before
  // mpv's gain or position has changed.
  TAMBER_ASSIGN_OR_RETURN(auto leveling, source->media().queue_index_gain(index));
  TAMBER_TRY_STATUS(apply_leveling_gain(*player, leveling));
  return exchange_with_mpv(*player, MpvReach::kRunningOnly, MpvClose::kAtOnce, [&](mpv::MpvConnection& c) {
    // The jump comes before the unpause, and a refused jump skips it, so a bad index does not
    // resume the track that was paused.
    Status sent = request(c, {"set_property", {std::string("playlist-pos"), index_arg(index)}});
    if (sent.ok()) sent = request(c, set_pause(false));
    return sent;
  });
}

}  // namespace tamber::app
