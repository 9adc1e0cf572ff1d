#pragma once
// Playlists of the local library: manual ones (ordered entries in
// playlist_tracks) and auto-updating ones (a stored rule, evaluated on every
// load). Every write answers with the freshly loaded list.

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "shared/model/playlist.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

inline constexpr std::string_view kPlaylistNameEmpty = "Playlist name cannot be empty";
inline constexpr std::string_view kPlaylistNotLocal = "Playlist is not available in local-library mode";
inline constexpr std::string_view kPlaylistNotFound = "Playlist not found";
inline constexpr std::string_view kRuleNeedsFilter = "Auto-updating playlists need at least one filter";
inline constexpr std::string_view kRuleYearRangeInvalid = "Auto-updating playlist year range is invalid";
inline constexpr std::string_view kRulePlaylistNotEditable = "Auto-updating playlists can't be edited manually";
inline constexpr std::string_view kPlaylistIndexOutOfRange = "Track is out of range for this playlist";

using PlaylistList = std::vector<SavedPlaylist>;

// Removes orphan rows first, then every playlist ordered by lower-cased name,
// then id. An unreadable stored rule fails the load with the JSON reader's text.
Result<PlaylistList> load_playlists(const std::filesystem::path& db_path);
// The same, evaluating rules over library tracks the caller has just read
// with the library query (the bootstrap payload), instead of reading the
// library again.
Result<PlaylistList> load_playlists(const std::filesystem::path& db_path, const std::vector<Track>& library);
// The same over a connection the caller keeps open, with a library the
// caller keeps: it answers which paths are library tracks (the orphan rows
// are deleted only when there are some) and which tracks a rule selects.
// `orphans_in` names the tables that may hold orphan rows: the caller knows
// which rows changed since the last load found none.
enum class OrphanScope { none, playlists, all };
struct KeptLibrary {
  std::function<bool(std::string_view)> is_library_track;
  // Without it, playlists with a rule come back without their paths, for a
  // caller that writes them from what it keeps.
  std::function<std::vector<std::string>(const SavedPlaylistRule&)> select;
  OrphanScope orphans_in = OrphanScope::all;
};
Result<PlaylistList> load_playlists(Connection& db, const KeptLibrary& library);

// The writes below answer every playlist read back, unless the caller
// answers from a library it keeps and asks for none (an empty list).
enum class PlaylistsBack { read, none };

Result<PlaylistList> insert_playlist(const std::filesystem::path& db_path, std::string_view name,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<SavedPlaylistRule>& rule, PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> update_playlist_name(const std::filesystem::path& db_path, std::string_view playlist_id,
                                          std::string_view name, PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> delete_playlist_rows(const std::filesystem::path& db_path, std::string_view playlist_id,
                                          PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> move_playlist_entry(const std::filesystem::path& db_path, std::string_view playlist_id,
                                         std::uint64_t from_index, std::uint64_t to_index,
                                         PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> remove_playlist_entry(const std::filesystem::path& db_path, std::string_view playlist_id,
                                           std::uint64_t index, PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> replace_playlist_entries(const std::filesystem::path& db_path, std::string_view playlist_id,
                                              const std::vector<std::string>& track_paths,
                                              PlaylistsBack back = PlaylistsBack::read);
Result<PlaylistList> append_playlist_entries(const std::filesystem::path& db_path, std::string_view playlist_id,
                                             const std::vector<std::string>& track_paths,
                                             PlaylistsBack back = PlaylistsBack::read);

// The row id of a local playlist id text: trimmed, an optional sign, digits,
// within 64 bits; else kPlaylistNotLocal.
Result<std::int64_t> parse_local_playlist_id(std::string_view id);
// Non-blank paths without exact duplicates, first occurrence kept, untrimmed.
std::vector<std::string> dedupe_track_paths(const std::vector<std::string>& paths);

}  // namespace tamber::db
