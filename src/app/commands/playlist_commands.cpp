#include "app/commands/playlist_commands.h"

#include <string_view>
#include <utility>

#include "app/commands/detail/support.h"
#include "db/playlist_store.h"
#include "shared/model/command_args.h"

namespace tamber::app {

namespace {

// The common frame: settings, the mode switch, the store write (whose fresh
// playlist list is dropped), then the whole local state.
template <class Write>
Result<BootstrapPayload> edit_playlists(const std::filesystem::path& db_path, std::string_view command,
                                        Write&& write) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return not_available(command);
  auto written = std::forward<Write>(write)();
  if (!written.ok()) return std::move(written).error();
  return load_local_bootstrap(db_path);
}

}  // namespace

CommandOutcome handle_create_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto rule, saved_playlist_rule_from_command(c.name(), "rule", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, create_playlist(state->db_path, name, paths, rule));
  return json_answer(answer);
}

CommandOutcome handle_rename_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, rename_playlist(state->db_path, id, name));
  return json_answer(answer);
}

CommandOutcome handle_delete_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, delete_playlist(state->db_path, id));
  return json_answer(answer);
}

CommandOutcome handle_append_tracks_to_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, append_tracks_to_playlist(state->db_path, id, paths));
  return json_answer(answer);
}

CommandOutcome handle_replace_playlist_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, replace_playlist_tracks(state->db_path, id, paths));
  return json_answer(answer);
}

CommandOutcome handle_remove_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, remove_playlist_track(state->db_path, id, index));
  return json_answer(answer);
}

CommandOutcome handle_move_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, move_playlist_track(state->db_path, id, from, to));
  return json_answer(answer);
}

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

}  // namespace tamber::app
