#pragma once
// The failure texts of the requests the album and artist info lookups make,
// in one table: both make the same four requests (search, lookup, Wikidata,
// Wikipedia summary), each naming its failures in its own words.

#include "album_metadata/musicbrainz_fetch.h"

namespace tamber::album_metadata {

struct LookupRequestTexts {
  RequestTexts search;
  RequestTexts lookup;
  RequestTexts wikidata;
  RequestTexts summary;
};

inline const LookupRequestTexts kAlbumInfoRequestTexts{
    {"MusicBrainz release-group search failed", "MusicBrainz release-group search non-2xx",
     "MusicBrainz release-group search invalid JSON"},
    {"MusicBrainz release-group lookup failed", "MusicBrainz release-group lookup non-2xx",
     "MusicBrainz release-group lookup invalid JSON"},
    {"Wikidata lookup failed", "Wikidata non-2xx", "Wikidata invalid JSON"},
    {"Wikipedia summary fetch failed", "Wikipedia summary non-2xx", "Wikipedia summary invalid JSON"},
};

inline const LookupRequestTexts kArtistInfoRequestTexts{
    {"musicbrainz search failed", "musicbrainz search returned non-2xx", "musicbrainz search response invalid"},
    {"musicbrainz lookup failed", "musicbrainz lookup returned non-2xx", "musicbrainz lookup response invalid"},
    {"wikidata lookup failed", "wikidata lookup returned non-2xx", "wikidata response invalid"},
    {"wikipedia summary fetch failed", "wikipedia summary returned non-2xx", "wikipedia summary invalid"},
};

}  // namespace tamber::album_metadata
