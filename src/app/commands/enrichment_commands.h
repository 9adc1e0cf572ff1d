#pragma once
// Enrichment from outside services: album tags from MusicBrainz, album and
// artist descriptions, artist images. This build has no client for them: each
// handler reads and checks its arguments, then answers "<command> is not
// available in this build".

#include <string>
#include <string_view>

#include "app/invocation.h"

namespace tamber::app {

CommandOutcome handle_refresh_album_metadata_from_musicbrainz(const Invocation& c);
CommandOutcome handle_get_album_info(const Invocation& c);
CommandOutcome handle_refresh_album_info(const Invocation& c);
CommandOutcome handle_get_artist_info(const Invocation& c);
CommandOutcome handle_refresh_artist_info(const Invocation& c);
CommandOutcome handle_get_artist_image(const Invocation& c);
CommandOutcome handle_peek_artist_image(const Invocation& c);
CommandOutcome handle_refresh_artist_image(const Invocation& c);
CommandOutcome handle_upload_custom_artist_image(const Invocation& c);
CommandOutcome handle_restore_automatic_artist_image(const Invocation& c);

// The user text of a failed MusicBrainz exchange: the rate-limit message or
// the general one.
std::string musicbrainz_error_message(std::string_view error_text);

}  // namespace tamber::app
