// The commands that run as tasks of the async runtime: backend features,
// library jobs and enrichment. Each runner runs on a worker thread.

#include "app/commands/runners.h"

namespace tamber::app::commands {

// A failed argument read returns its own error here, before unavailable looks up the state. The
// paths are handed on only to show that they were read; unavailable leaves its extra parameters
// unnamed and ignores them.
CommandOutcome download_offline_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, paths);
}

CommandOutcome remove_offline_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, paths);
}

// The URL is optional, but its read can still fail, and that error comes before the not_available
// answer.
CommandOutcome get_tamber_backend_status(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.optional_string("backendUrl"));
  return unavailable(c, url);
}

CommandOutcome migrate_desktop_state_to_tamber_backend(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto url, c.optional_string("backendUrl"));
  return unavailable(c, url);
}

// With no arguments to check, only the state lookup can come before the not_available answer.
CommandOutcome refresh_backend_playback_session(const Invocation& c) { return unavailable(c); }

// The album is read before the album artist, so when both arguments are bad the error is the one
// about the album.
CommandOutcome refresh_album_metadata_from_musicbrainz(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  return unavailable(c, album, album_artist);
}

// The artist key here is "artist", while refresh_album_metadata_from_musicbrainz reads
// "albumArtist"; a caller that mixes them up does not pass the artist.
CommandOutcome get_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  return unavailable(c, album, artist);
}

CommandOutcome refresh_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  return unavailable(c, album, artist);
}

CommandOutcome get_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome refresh_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome get_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome peek_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome refresh_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

// Both strings are required and are read in order: a bad name is reported before a bad imagePath.
CommandOutcome upload_custom_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto image_path, c.string("imagePath"));
  return unavailable(c, name, image_path);
}

CommandOutcome restore_automatic_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

}  // namespace tamber::app::commands
