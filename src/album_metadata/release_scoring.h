#pragma once
// Judging one MusicBrainz release against an album of the library: loose
// text comparison, pairing of local and release tracks, the score, and the
// override rows of an accepted release. Pure computations.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "album_metadata/release_record.h"
#include "db/track_edits.h"
#include "shared/model/track.h"

namespace tamber::album_metadata {

using MetadataOverrideRow = db::TrackMetadataOverride;

// Unicode letters and digits lower-cased, every run of other characters one
// space, trimmed.
std::string normalize_match_text(std::string_view text);

// 1.0 for equal normalised texts, 0.7 when one contains the other, else the
// Jaccard index of their word sets; 0.0 when either is empty.
double text_similarity(std::string_view a, std::string_view b);

// Both refer into the album's track list and the release; neither is copied.
struct TrackPair {
  const Track* local = nullptr;
  const MusicBrainzReleaseTrack* release = nullptr;
};

struct ReleaseScore {
  double score = 0.0;
  std::vector<TrackPair> pairs;  // one per local track, in pairing order
};

bool compare_release_tracks(const MusicBrainzReleaseTrack& x, const MusicBrainzReleaseTrack& y);
bool compare_local_tracks(const Track& x, const Track& y);

// Nothing when the release cannot be the album (another track count).
std::optional<ReleaseScore> score_release_candidate(std::string_view album,
                                                    const std::optional<std::string>& album_artist,
                                                    const std::vector<Track>& tracks,
                                                    const MusicBrainzRelease& release);

std::vector<MetadataOverrideRow> build_metadata_overrides(double confidence, const MusicBrainzRelease& release,
                                                          std::vector<TrackPair> pairs);

}  // namespace tamber::album_metadata
