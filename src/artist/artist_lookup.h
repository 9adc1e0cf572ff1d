#pragma once
// What the outside services know of an artist: the MusicBrainz artist match
// (search, then lookup with its URL relations), the English Wikipedia title
// and page summary, a description with its source and the gender, and a
// photo address.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "album_metadata/metadata_http.h"
#include "shared/model/enrichment.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::artist {

struct MusicBrainzArtist {
  std::vector<nlohmann::json> relations;
  std::optional<ArtistGender> gender;
};

struct ArtistSearchHit {
  int type_rank = 6;
  std::int64_t score = 0;
  bool name_matches = false;
  bool alias_matches = false;
  std::string id;
};

// MusicBrainz spellings: "non-binary" and "non binary", not "non_binary".
std::optional<ArtistGender> parse_musicbrainz_gender(std::string_view text);

// `query` is already in normalize_match_text form (and not empty).
std::optional<ArtistSearchHit> parse_artist_hit(const nlohmann::json& element, const std::string& query);
std::optional<std::string> pick_artist_hit(const nlohmann::json& artists, const std::string& variant);

Result<std::optional<MusicBrainzArtist>> search_musicbrainz_artist(album_metadata::MetadataHttpClient& client,
                                                                   const album_metadata::MetadataServices& services,
                                                                   const std::string& name);
Result<std::optional<std::string>> fetch_wikidata_sitelink(album_metadata::MetadataHttpClient& client,
                                                           const album_metadata::MetadataServices& services,
                                                           const std::vector<nlohmann::json>& relations);
Result<nlohmann::json> fetch_wikipedia_summary(album_metadata::MetadataHttpClient& client,
                                               const album_metadata::MetadataServices& services,
                                               const std::string& title);
std::string wikipedia_page_url(const album_metadata::Endpoints& endpoints, const std::string& title);
bool is_disambiguation_page(const nlohmann::json& summary);

// A summary that fails for one candidate title is reported on standard
// error and the next title is tried.
Result<std::optional<ArtistInfo>> lookup_artist_info(const album_metadata::MetadataServices& services,
                                                     const std::string& name);

// A Commons file-path address for an image relation, or none.
std::optional<std::string> commons_file_path_url(const album_metadata::Endpoints& endpoints,
                                                 const std::string& address);
std::optional<std::string> wikipedia_summary_image(const nlohmann::json& summary);

Result<std::optional<ArtistImage>> lookup_artist_image(const album_metadata::MetadataServices& services,
                                                       const std::string& name);

}  // namespace tamber::artist
