#pragma once
// A short description of an album: the summary of its English Wikipedia
// article, reached through its MusicBrainz release group (and Wikidata where
// needed), else one sentence composed from the release group itself.

#include <cstdint>
#include <optional>
#include <string>

#include <nlohmann/json.hpp>

#include "album_metadata/metadata_http.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::album {

struct ReleaseGroupHit {
  int type_rank = 8;
  std::int64_t score = 0;
  bool exact_title = false;
  std::string id;
};

// `query_title` is already trimmed and ASCII-lower-cased.
std::optional<ReleaseGroupHit> parse_release_group_hit(const nlohmann::json& element,
                                                       const std::string& query_title);
// The id of the best hit of a "release-groups" array, or none.
std::optional<std::string> pick_release_group(const nlohmann::json& groups, const std::string& title);
// "<title> is a <kind> by <artist>, first released in <year>." with the
// release group's page; source "musicbrainz".
std::optional<AlbumInfo> describe_release_group(const nlohmann::json& element, const std::string& musicbrainz_base);

// Nothing when no title variant finds a description; every request failure
// ends the whole lookup.
Result<std::optional<AlbumInfo>> lookup_album_info(const album_metadata::MetadataServices& services,
                                                   const std::string& album,
                                                   const std::optional<std::string>& artist);

}  // namespace tamber::album
