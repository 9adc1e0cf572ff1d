#include "app/commands/playlist_commands.h"

#include <string_view>
#include <utility>

#include "app/commands/detail/support.h"
#include "backend/playlist_operations.h"
#include "db/playlist_store.h"
#include "shared/model/command_args.h"

namespace tamber::app {

namespace {

// The common frame: settings, the mode switch; locally the store write (whose
// fresh playlist list is dropped), then the whole local state; on the server
// its write, whose fresh bootstrap is cached and answered.
template <class Write, class Remote>
Result<std::string> edit_playlists(AppState& state, Write&& write, Remote&& remote) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, std::forward<Remote>(remote)(settings));
    return cached_backend_answer(state.db_path, std::move(payload));
  }
  {
    // Playlists are read fresh for the answer below (so the write reads none
    // back); no library row changes.
    auto edit = state.library->begin_edit();
    auto written = std::forward<Write>(write)();
    if (!written.ok()) return std::move(written).error();
    edit.touch_nothing();
  }
  return local_bootstrap_answer(state, settings);
}

}  // namespace

CommandOutcome handle_create_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto rule, saved_playlist_rule_from_command(c.name(), "rule", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return create_playlist(*state, name, paths, rule);
}

CommandOutcome handle_rename_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return rename_playlist(*state, id, name);
}

CommandOutcome handle_delete_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return delete_playlist(*state, id);
}

CommandOutcome handle_append_tracks_to_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return append_tracks_to_playlist(*state, id, paths);
}

CommandOutcome handle_replace_playlist_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return replace_playlist_tracks(*state, id, paths);
}

CommandOutcome handle_remove_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return remove_playlist_track(*state, id, index);
}

CommandOutcome handle_move_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return move_playlist_track(*state, id, from, to);
}

Result<std::string> create_playlist(AppState& state, const std::string& name,
                                         const std::vector<std::string>& track_paths,
                                         const std::optional<SavedPlaylistRule>& rule) {
  // A rule is not sent: a server playlist is always a plain list.
  return edit_playlists(
      state, [&] { return db::insert_playlist(state.db_path, name, track_paths, rule, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::create_backend_playlist(s, name, track_paths); });
}

Result<std::string> rename_playlist(AppState& state, const std::string& playlist_id,
                                         const std::string& name) {
  return edit_playlists(
      state, [&] { return db::update_playlist_name(state.db_path, playlist_id, name, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::rename_backend_playlist(s, playlist_id, name); });
}

Result<std::string> delete_playlist(AppState& state, const std::string& playlist_id) {
  return edit_playlists(
      state, [&] { return db::delete_playlist_rows(state.db_path, playlist_id, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::delete_backend_playlist(s, playlist_id); });
}

Result<std::string> move_playlist_track(AppState& state, const std::string& playlist_id,
                                             std::uint64_t from_index, std::uint64_t to_index) {
  return edit_playlists(
      state, [&] { return db::move_playlist_entry(state.db_path, playlist_id, from_index, to_index, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::move_backend_playlist_track(s, playlist_id, from_index, to_index); });
}

Result<std::string> remove_playlist_track(AppState& state, const std::string& playlist_id,
                                               std::uint64_t index) {
  return edit_playlists(
      state, [&] { return db::remove_playlist_entry(state.db_path, playlist_id, index, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::remove_backend_playlist_track(s, playlist_id, index); });
}

Result<std::string> replace_playlist_tracks(AppState& state, const std::string& playlist_id,
                                                 const std::vector<std::string>& track_paths) {
  return edit_playlists(
      state, [&] { return db::replace_playlist_entries(state.db_path, playlist_id, track_paths); },
      [&](const AppSettings& s) { return backend::update_backend_playlist(s, playlist_id, track_paths); });
}

Result<std::string> append_tracks_to_playlist(AppState& state,
                                                   const std::string& playlist_id,
                                                   const std::vector<std::string>& track_paths) {
  return edit_playlists(
      state, [&] { return db::append_playlist_entries(state.db_path, playlist_id, track_paths, db::PlaylistsBack::none); },
      [&](const AppSettings& s) { return backend::append_backend_playlist_tracks(s, playlist_id, track_paths); });
}

}  // namespace tamber::app
