// Settings, library roots, playlists, track and album edits, offline copies.

#include "app/async_runtime.h"
#include "app/commands/bodies/album_bodies.h"
#include "app/commands/bodies/playlist_bodies.h"
#include "app/commands/bodies/settings_bodies.h"
#include "app/commands/bodies/track_bodies.h"
#include "app/commands/runners.h"
#include "shared/model/command_args.h"
#include "shared/model/playlist.h"

namespace tamber::app::commands {

// The settings are decoded before the state is asked for, so an argument that doesn't decode ends
// the command with nothing saved. This body receives the whole state, where the other handlers
// here pass only the database path.
CommandOutcome save_settings(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, app_settings_from_command(c.name(), "settings", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::save_settings(*state, settings));
  return json_answer(answer);
}

// The order of the steps decides which error the caller sees: a bad folder argument is reported
// before a state that can't be had. The answer is written only after the body has returned.
CommandOutcome scan_library(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto folder, c.string("folder"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::scan_library(state->db_path, folder));
  return json_answer(answer);
}

// The root is named by its folder text, handed on just as it arrived, not by an id or a position.
CommandOutcome remove_library_root(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto folder, c.string("folder"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::remove_library_root(state->db_path, folder));
  return json_answer(answer);
}

CommandOutcome get_missing_library_roots(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::get_missing_library_roots(state->db_path));
  return json_answer(answer);
}

// The track list and the rule both go to the body, and nothing here rejects a call that carries
// both. The rule has a reader of its own, which takes the command's name and the whole argument
// set.
CommandOutcome create_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto rule, saved_playlist_rule_from_command(c.name(), "rule", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::create_playlist(state->db_path, name, paths, rule));
  return json_answer(answer);
}

// The new name is passed on as received; no trimming or check for an empty name happens at this
// level.
CommandOutcome rename_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::rename_playlist(state->db_path, id, name));
  return json_answer(answer);
}

CommandOutcome delete_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::delete_playlist(state->db_path, id));
  return json_answer(answer);
}

// Takes the same arguments as replace_playlist_tracks and differs only in the body it calls, so
// the compiler won't notice if the two are mixed up.
CommandOutcome append_tracks_to_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::append_tracks_to_playlist(state->db_path, id, paths));
  return json_answer(answer);
}

CommandOutcome replace_playlist_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::replace_playlist_tracks(state->db_path, id, paths));
  return json_answer(answer);
}

// The entry is chosen by its position in the playlist, not by its track path. The handler doesn't
// know the playlist's length, so it can't check the upper bound here.
CommandOutcome remove_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::remove_playlist_track(state->db_path, id, index));
  return json_answer(answer);
}

// Both positions have the same type, so their order in the call matters: fromIndex 4 with toIndex
// 1 must reach the body as 4, 1.
CommandOutcome move_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::move_playlist_track(state->db_path, id, from, to));
  return json_answer(answer);
}

// The rating may be absent, and the body then receives an empty value instead of the command
// failing. No range is checked here.
CommandOutcome set_track_rating(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto rating, c.optional_integer("rating"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::set_track_rating(state->db_path, path, rating));
  return json_answer(answer);
}

// The call carries the wanted value and not a request to toggle, so the caller must know which
// state it wants.
CommandOutcome set_track_favorite(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto favorite, c.boolean("favorite"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::set_track_favorite(state->db_path, path, favorite));
  return json_answer(answer);
}

// The BPM is required here, unlike the rating. The mode goes through the same reader as in the
// album genre and source tag commands, so a change to that reader reaches all three.
CommandOutcome save_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto bpm, c.integer("bpm"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::save_track_bpm(state->db_path, path, bpm, mode));
  return json_answer(answer);
}

// The caller names an adjustment and not the resulting BPM, so the new value isn't known in this
// handler. No edit mode is read either.
CommandOutcome adjust_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto adjustment, track_bpm_adjustment_from_command(c.name(), "adjustment", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::adjust_track_bpm(state->db_path, path, adjustment));
  return json_answer(answer);
}

// Only the album name is required. This command takes neither track paths nor an edit mode, and
// its genre key is "primaryGenre", where save_album_genre reads "genre".
CommandOutcome set_album_primary_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("primaryGenre"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::set_album_primary_genre(state->db_path, album, album_artist, genre));
  return json_answer(answer);
}

CommandOutcome save_album_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("genre"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  // The runtime's post_blocking is passed in as an argument, so the body decides what to hand to
  // it.
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::save_album_genre(state->db_path, album, album_artist, paths, genre, mode, post_blocking));
  return json_answer(answer);
}

// The track paths and the tags are read as the same type and sit side by side in the call, so
// swapping them would still compile.
CommandOutcome save_album_source_tags(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto tags, c.string_list("sourceTags"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, bodies::save_album_source_tags(state->db_path, album, album_artist, paths, tags, mode, post_blocking));
  return json_answer(answer);
}

}  // namespace tamber::app::commands
