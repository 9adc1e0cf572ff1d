#pragma once
// Matching one album of the library against MusicBrainz releases: search the
// title variants (with and without the album artist), look each candidate up
// once, score them, and accept the best only when it is confident (0.72) and
// clearly ahead of the next (0.08).

#include <optional>
#include <string>
#include <vector>

#include "album_metadata/metadata_http.h"
#include "album_metadata/release_record.h"
#include "album_metadata/release_scoring.h"
#include "shared/model/enums.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::album_metadata {

inline constexpr double kMatchConfidence = 0.72;
inline constexpr double kMatchLead = 0.08;

struct AlbumMatchOutcome {
  AlbumMetadataRefreshStatus status = AlbumMetadataRefreshStatus::no_match;
  std::optional<double> confidence;
  std::string message;
  std::vector<MetadataOverrideRow> overrides;  // empty unless matched
  std::optional<std::string> release_title;
  std::optional<std::string> release_artist;
  std::optional<std::string> source_url;
};

// The ids of the releases found for one title variant, in order of first
// appearance; the latest query failure only when no query found any.
Result<std::vector<std::string>> search_release_candidates(MetadataHttpClient& client,
                                                           const MetadataServices& services,
                                                           const std::string& title,
                                                           const std::optional<std::string>& album_artist);

// Nothing when the release is unusable.
Result<std::optional<MusicBrainzRelease>> lookup_release(MetadataHttpClient& client,
                                                         const MetadataServices& services,
                                                         const std::string& release_id);

// The thresholds: no_match below 0.72, ambiguous when the lead over the
// second score (0 without one) is under 0.08, else matched.
AlbumMetadataRefreshStatus classify_match(double best, double second);

// The decision over the looked-up releases (in lookup order).
AlbumMatchOutcome decide_album_match(const MetadataServices& services, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<Track>& tracks,
                                     const std::vector<MusicBrainzRelease>& releases);

Result<AlbumMatchOutcome> match_album_to_release(const MetadataServices& services, const std::string& album,
                                                 const std::optional<std::string>& album_artist,
                                                 const std::vector<Track>& tracks);

// A text for a double-quoted search phrase: backslashes doubled, then quotes
// escaped.
std::string escape_query_phrase(std::string_view text);

}  // namespace tamber::album_metadata
