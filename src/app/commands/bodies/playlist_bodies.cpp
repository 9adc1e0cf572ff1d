/*
 * Edits playlists in the local database and answers each edit with the whole library state. The
 * public functions differ only in the store call they wrap in a lambda and the command name they
 * pass along; edit_playlists runs that lambda between the mode check and the reload. In backend
 * mode the lambda is never run, so the local playlists stay as they were and the command name goes
 * into the error text.
 */
#include "app/commands/bodies/playlist_bodies.h"

#include <string_view>
#include <utility>

#include "app/commands/bodies/body_support.h"
#include "db/playlist_store.h"

namespace tamber::app::bodies {

namespace {

// The common frame: settings, the mode switch, the store write (whose fresh
// playlist list is dropped), then the whole local state.
template <class Write>
Result<BootstrapPayload> edit_playlists(const std::filesystem::path& db_path, std::string_view command,
                                        Write&& write) {
  // The settings are read again for each edit, so a changed library source takes effect on the
  // next command. If they cannot be read, nothing is written.
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available(command);
  // The lambdas capture the caller's arguments by reference. That holds because write is called
  // here, before edit_playlists returns, and is not kept.
  auto written = std::forward<Write>(write)();
  // The store's error is passed on unchanged and the reload is skipped.
  if (!written.ok()) return std::move(written).error();
  // This has to follow the write, so that the payload already shows the edit.
  return load_local_bootstrap(db_path);
}

}  // namespace

// Here track_paths and rule go to the store together, and rule may be empty.
Result<BootstrapPayload> create_playlist(const std::filesystem::path& db_path, const std::string& name,
                                         const std::vector<std::string>& track_paths,
                                         const std::optional<SavedPlaylistRule>& rule) {
  return edit_playlists(db_path, "create_playlist",
                        [&] { return db::insert_playlist(db_path, name, track_paths, rule); });
}

Result<BootstrapPayload> rename_playlist(const std::filesystem::path& db_path, const std::string& playlist_id,
                                         const std::string& name) {
  return edit_playlists(db_path, "rename_playlist",
                        [&] { return db::update_playlist_name(db_path, playlist_id, name); });
}

Result<BootstrapPayload> delete_playlist(const std::filesystem::path& db_path, const std::string& playlist_id) {
  return edit_playlists(db_path, "delete_playlist", [&] { return db::delete_playlist_rows(db_path, playlist_id); });
}

// Both indexes go to the store unchecked, so any range rule is the store's to apply.
Result<BootstrapPayload> move_playlist_track(const std::filesystem::path& db_path, const std::string& playlist_id,
                                             std::uint64_t from_index, std::uint64_t to_index) {
  return edit_playlists(db_path, "move_playlist_track",
                        [&] { return db::move_playlist_entry(db_path, playlist_id, from_index, to_index); });
}

Result<BootstrapPayload> remove_playlist_track(const std::filesystem::path& db_path, const std::string& playlist_id,
                                               std::uint64_t index) {
  return edit_playlists(db_path, "remove_playlist_track",
                        [&] { return db::remove_playlist_entry(db_path, playlist_id, index); });
}

Result<BootstrapPayload> replace_playlist_tracks(const std::filesystem::path& db_path, const std::string& playlist_id,
                                                 const std::vector<std::string>& track_paths) {
  return edit_playlists(db_path, "replace_playlist_tracks",
                        [&] { return db::replace_playlist_entries(db_path, playlist_id, track_paths); });
}

Result<BootstrapPayload> append_tracks_to_playlist(const std::filesystem::path& db_path,
                                                   const std::string& playlist_id,
                                                   const std::vector<std::string>& track_paths) {
  return edit_playlists(db_path, "append_tracks_to_playlist",
                        [&] { return db::append_playlist_entries(db_path, playlist_id, track_paths); });
}

}  // namespace tamber::app::bodies
