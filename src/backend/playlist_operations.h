#pragma once
// The user's playlists on the library server: create, rename, replace the
// song list, delete, and the three track edits, which read the list from a
// fresh bootstrap, change it in memory and write the whole list back. Every
// write ends with a fresh bootstrap, which is the answer.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "backend/request_bodies.h"
#include "platform/http_client.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kPlaylistsRoute = "/api/playlists";
inline constexpr std::string_view kPlaylistNotFound = "Playlist not found in Tamber backend";
inline constexpr std::string_view kPlaylistIndexOutOfRange = "Playlist track index is out of range";

// POST /api/playlists with the name as given and the song ids of the paths
// (other paths dropped). The reply must be a JSON array, else the write fails
// although the server holds the new playlist.
Result<BootstrapPayload> create_backend_playlist(const AppSettings& settings, std::string_view name,
                                                 const std::vector<std::string>& track_paths);
Result<BootstrapPayload> rename_backend_playlist(const AppSettings& settings, std::string_view playlist_id,
                                                 std::string_view name);
// DELETE on the playlist route; never resent.
Result<BootstrapPayload> delete_backend_playlist(const AppSettings& settings, std::string_view playlist_id);
// Writes the song ids of the paths as the playlist's whole list.
Result<BootstrapPayload> update_backend_playlist(const AppSettings& settings, std::string_view playlist_id,
                                                 const std::vector<std::string>& track_paths);

// The track paths of the playlist with exactly this id in a fresh bootstrap.
Result<std::vector<std::string>> find_backend_playlist(const AppSettings& settings, std::string_view playlist_id);

Result<BootstrapPayload> remove_backend_playlist_track(const AppSettings& settings, std::string_view playlist_id,
                                                       std::uint64_t index);
Result<BootstrapPayload> move_backend_playlist_track(const AppSettings& settings, std::string_view playlist_id,
                                                     std::uint64_t from_index, std::uint64_t to_index);
// Adds each path the list (appended ones included) does not hold yet.
Result<BootstrapPayload> append_backend_playlist_tracks(const AppSettings& settings, std::string_view playlist_id,
                                                        const std::vector<std::string>& track_paths);

// PATCH with the body; a 404 or 405 brings one PUT of the same body, whose
// status then decides. The reply body is never read.
Status send_backend_playlist_update(const http::Client& client, const AppSettings& settings,
                                    std::string_view base_url, std::string_view route,
                                    const PlaylistUpdateBody& body);

// The list edits on their own: the changed list, or the index error.
Result<std::vector<std::string>> move_playlist_entry_in(std::vector<std::string> list, std::uint64_t from_index,
                                                        std::uint64_t to_index);
Result<std::vector<std::string>> remove_playlist_entry_in(std::vector<std::string> list, std::uint64_t index);
std::vector<std::string> append_playlist_entries_to(std::vector<std::string> list,
                                                    const std::vector<std::string>& track_paths);

}  // namespace tamber::backend
