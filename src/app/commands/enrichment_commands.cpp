#include "app/commands/enrichment_commands.h"

#include "app/commands/detail/support.h"
#include "shared/text.h"

namespace tamber::app {

CommandOutcome handle_refresh_album_metadata_from_musicbrainz(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  return unavailable(c, album, album_artist);
}

CommandOutcome handle_get_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  return unavailable(c, album, artist);
}

CommandOutcome handle_refresh_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  return unavailable(c, album, artist);
}

CommandOutcome handle_get_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome handle_refresh_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome handle_get_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome handle_peek_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome handle_refresh_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

CommandOutcome handle_upload_custom_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto image_path, c.string("imagePath"));
  return unavailable(c, name, image_path);
}

CommandOutcome handle_restore_automatic_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  return unavailable(c, name);
}

std::string musicbrainz_error_message(std::string_view error_text) {
  const std::string lower = lower_ascii(error_text);
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  const bool rate_limited = has("allowable rate limit") || has("too many requests") || has("returned 429") ||
                            (has("503 service unavailable") && has("rate limit"));
  if (rate_limited) return "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  return "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
}

}  // namespace tamber::app
