/*
 * Declares each playlist edit twice: a handler that takes the invocation with its decoded
 * arguments by value, and a body that takes the application state and its arguments by reference.
 * The bodies return Result<AnswerText>, so a failed edit carries an error in place of an answer. A
 * playlist is addressed by its id; its name is a parameter of creating and renaming alone.
 */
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
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

// A playlist without a rule passes std::nullopt, so no placeholder rule is needed.
CommandOutcome handle_create_playlist(const Invocation& c, std::string name, std::vector<std::string> paths,
                                      std::optional<SavedPlaylistRule> rule);
CommandOutcome handle_rename_playlist(const Invocation& c, std::string id, std::string name);
CommandOutcome handle_delete_playlist(const Invocation& c, std::string id);
CommandOutcome handle_append_tracks_to_playlist(const Invocation& c, std::string id, std::vector<std::string> paths);
CommandOutcome handle_replace_playlist_tracks(const Invocation& c, std::string id, std::vector<std::string> paths);
CommandOutcome handle_remove_playlist_track(const Invocation& c, std::string id, std::uint64_t index);
CommandOutcome handle_move_playlist_track(const Invocation& c, std::string id, std::uint64_t from, std::uint64_t to);

Result<AnswerText> create_playlist(AppState& state, const std::string& name,
                                         const std::vector<std::string>& track_paths,
                                         const std::optional<SavedPlaylistRule>& rule);
Result<AnswerText> rename_playlist(AppState& state, const std::string& playlist_id,
                                         const std::string& name);
Result<AnswerText> delete_playlist(AppState& state, const std::string& playlist_id);
// Both positions have the same type, so swapped arguments still compile; the order is from, then
// to, as in the handler.
Result<AnswerText> move_playlist_track(AppState& state, const std::string& playlist_id,
                                             std::uint64_t from_index, std::uint64_t to_index);
// The entry is named by its position, not by its track path, so the index has to refer to the list
// as it stands when the edit runs.
Result<AnswerText> remove_playlist_track(AppState& state, const std::string& playlist_id,
                                               std::uint64_t index);
Result<AnswerText> replace_playlist_tracks(AppState& state, const std::string& playlist_id,
                                                 const std::vector<std::string>& track_paths);
Result<AnswerText> append_tracks_to_playlist(AppState& state,
                                                   const std::string& playlist_id,
                                                   const std::vector<std::string>& track_paths);

}  // namespace tamber::app
