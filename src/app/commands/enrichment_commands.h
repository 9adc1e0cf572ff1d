#pragma once
// Enrichment from outside services: album tags from MusicBrainz, album and
// artist descriptions, artist photos. Local mode asks MusicBrainz, Wikidata
// and Wikipedia; backend mode asks the library server, and MusicBrainz for
// the tag refresh. The bodies make the common start (trimming, the settings,
// the cache row) and leave each mode's way to the library source
// (app/source/local_enrichment.cpp, backend_enrichment.cpp).

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "album_metadata/metadata_http.h"
#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/model/command_results.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_refresh_album_metadata_from_musicbrainz(const Invocation& c, std::string album,
                                                              std::optional<std::string> album_artist);
CommandOutcome handle_get_album_info(const Invocation& c, std::string album, std::optional<std::string> artist);
CommandOutcome handle_refresh_album_info(const Invocation& c, std::string album, std::optional<std::string> artist);
CommandOutcome handle_get_artist_info(const Invocation& c, std::string name);
CommandOutcome handle_refresh_artist_info(const Invocation& c, std::string name);
CommandOutcome handle_get_artist_image(const Invocation& c, std::string name);
CommandOutcome handle_peek_artist_image(const Invocation& c, std::string name);
CommandOutcome handle_refresh_artist_image(const Invocation& c, std::string name);
CommandOutcome handle_upload_custom_artist_image(const Invocation& c, std::string name, std::string image_path);
CommandOutcome handle_restore_automatic_artist_image(const Invocation& c, std::string name);

// The user text of a failed MusicBrainz exchange: the rate-limit message or
// the general one.
std::string musicbrainz_error_message(std::string_view error_text);

// The bodies, with the outside services passed in.

// An outcome (matched, ambiguous, no_match, or error with a user message)
// with a fresh bootstrap; an error text when a step outside the matching fails.
Result<AlbumMetadataRefreshResult> refresh_album_metadata(const AppState& state,
                                                          const album_metadata::MetadataServices& services,
                                                          std::string_view album,
                                                          const std::optional<std::string>& album_artist);

// "v2|<album>|<artist>", each trimmed and lower-cased as a whole text.
std::string album_info_cache_key(std::string_view album, const std::optional<std::string>& artist);
// One key per title variant, in the variants' order.
std::vector<std::string> album_info_cache_keys(std::string_view album, const std::optional<std::string>& artist);

Result<std::optional<AlbumInfo>> get_album_info(const AppState& state,
                                                const album_metadata::MetadataServices& services,
                                                std::string_view album, const std::optional<std::string>& artist);

Result<std::optional<AlbumInfo>> refresh_album_info(const AppState& state,
                                                    const album_metadata::MetadataServices& services,
                                                    std::string_view album,
                                                    const std::optional<std::string>& artist);

Result<std::optional<ArtistInfo>> get_artist_info(const AppState& state,
                                                  const album_metadata::MetadataServices& services,
                                                  std::string_view name);
Result<std::optional<ArtistInfo>> refresh_artist_info(const AppState& state,
                                                      const album_metadata::MetadataServices& services,
                                                      std::string_view name);

Result<std::optional<ArtistImage>> peek_artist_image(const AppState& state, std::string_view name);
Result<std::optional<ArtistImage>> get_artist_image(const AppState& state,
                                                    const album_metadata::MetadataServices& services,
                                                    std::string_view name);
Result<std::optional<ArtistImage>> refresh_artist_image(const AppState& state,
                                                        const album_metadata::MetadataServices& services,
                                                        std::string_view name);

// Custom photos live on the library server: both refuse in local mode.
Result<std::optional<ArtistImage>> upload_custom_artist_image(const AppState& state,
                                                              std::string_view name, std::string_view image_path);
Result<std::optional<ArtistImage>> restore_automatic_artist_image(const AppState& state,
                                                                  std::string_view name);

}  // namespace tamber::app
