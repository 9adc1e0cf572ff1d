#pragma once
// Saved playlists of the local library. Every edit answers the whole fresh
// state, so the interface replaces its playlists with the answer.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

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

Result<BootstrapPayload> create_playlist(const std::filesystem::path& db_path, const std::string& name,
                                         const std::vector<std::string>& track_paths,
                                         const std::optional<SavedPlaylistRule>& rule);
Result<BootstrapPayload> rename_playlist(const std::filesystem::path& db_path, const std::string& playlist_id,
                                         const std::string& name);
Result<BootstrapPayload> delete_playlist(const std::filesystem::path& db_path, const std::string& playlist_id);
Result<BootstrapPayload> move_playlist_track(const std::filesystem::path& db_path, const std::string& playlist_id,
                                             std::uint64_t from_index, std::uint64_t to_index);
Result<BootstrapPayload> remove_playlist_track(const std::filesystem::path& db_path, const std::string& playlist_id,
                                               std::uint64_t index);
Result<BootstrapPayload> replace_playlist_tracks(const std::filesystem::path& db_path, const std::string& playlist_id,
                                                 const std::vector<std::string>& track_paths);
Result<BootstrapPayload> append_tracks_to_playlist(const std::filesystem::path& db_path,
                                                   const std::string& playlist_id,
                                                   const std::vector<std::string>& track_paths);

}  // namespace tamber::app
