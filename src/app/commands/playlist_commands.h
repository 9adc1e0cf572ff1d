#pragma once
// Saved playlists of the local library. Every edit answers the whole fresh
// state, so the interface replaces its playlists with the answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/bootstrap.h"
#include "shared/model/playlist.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_create_playlist(const Invocation& c);
CommandOutcome handle_rename_playlist(const Invocation& c);
CommandOutcome handle_delete_playlist(const Invocation& c);
CommandOutcome handle_append_tracks_to_playlist(const Invocation& c);
CommandOutcome handle_replace_playlist_tracks(const Invocation& c);
CommandOutcome handle_remove_playlist_track(const Invocation& c);
CommandOutcome handle_move_playlist_track(const Invocation& c);

Result<std::string> create_playlist(AppState& state, const std::string& name,
                                         const std::vector<std::string>& track_paths,
                                         const std::optional<SavedPlaylistRule>& rule);
Result<std::string> rename_playlist(AppState& state, const std::string& playlist_id,
                                         const std::string& name);
Result<std::string> delete_playlist(AppState& state, const std::string& playlist_id);
Result<std::string> move_playlist_track(AppState& state, const std::string& playlist_id,
                                             std::uint64_t from_index, std::uint64_t to_index);
Result<std::string> remove_playlist_track(AppState& state, const std::string& playlist_id,
                                               std::uint64_t index);
Result<std::string> replace_playlist_tracks(AppState& state, const std::string& playlist_id,
                                                 const std::vector<std::string>& track_paths);
Result<std::string> append_tracks_to_playlist(AppState& state,
                                                   const std::string& playlist_id,
                                                   const std::vector<std::string>& track_paths);

}  // namespace tamber::app
