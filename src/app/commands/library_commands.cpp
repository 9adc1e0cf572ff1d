// Settings, library roots, playlists, track and album edits, offline copies.

#include "app/commands/runners.h"
#include "shared/model/command_args.h"
#include "shared/model/playlist.h"

namespace tamber::app::commands {

CommandOutcome save_settings(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, app_settings_from_command(c.name(), "settings", c.args()));
  return unavailable(c, settings);
}

CommandOutcome scan_library(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto folder, c.string("folder"));
  return unavailable(c, folder);
}

CommandOutcome remove_library_root(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto folder, c.string("folder"));
  return unavailable(c, folder);
}

CommandOutcome get_missing_library_roots(const Invocation& c) { return unavailable(c); }

CommandOutcome create_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto rule, saved_playlist_rule_from_command(c.name(), "rule", c.args()));
  return unavailable(c, name, paths, rule);
}

CommandOutcome rename_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, id, name);
}

CommandOutcome delete_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  return unavailable(c, id);
}

CommandOutcome append_tracks_to_playlist(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, id, paths);
}

CommandOutcome replace_playlist_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, id, paths);
}

CommandOutcome remove_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto index, c.index("index"));
  return unavailable(c, id, index);
}

CommandOutcome move_playlist_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto id, c.string("playlistId"));
  TAMBER_ASSIGN_OR_RETURN(auto from, c.index("fromIndex"));
  TAMBER_ASSIGN_OR_RETURN(auto to, c.index("toIndex"));
  return unavailable(c, id, from, to);
}

CommandOutcome set_track_rating(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto rating, c.optional_integer("rating"));
  return unavailable(c, path, rating);
}

CommandOutcome set_track_favorite(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto favorite, c.boolean("favorite"));
  return unavailable(c, path, favorite);
}

CommandOutcome save_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto bpm, c.integer("bpm"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  return unavailable(c, path, bpm, mode);
}

CommandOutcome adjust_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto adjustment, track_bpm_adjustment_from_command(c.name(), "adjustment", c.args()));
  return unavailable(c, path, adjustment);
}

CommandOutcome set_album_primary_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("primaryGenre"));
  return unavailable(c, album, album_artist, genre);
}

CommandOutcome save_album_genre(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto genre, c.optional_string("genre"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  return unavailable(c, album, album_artist, paths, genre, mode);
}

CommandOutcome save_album_source_tags(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  TAMBER_ASSIGN_OR_RETURN(auto tags, c.string_list("sourceTags"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  return unavailable(c, album, album_artist, paths, tags, mode);
}

CommandOutcome list_offline_downloads(const Invocation& c) { return unavailable(c); }

}  // namespace tamber::app::commands
