#pragma once
// Edits of the local library that never touch a file: play counts, ratings,
// favourites, per-track overrides (BPM, genre, source tags, MusicBrainz
// matches) and album primary genres. The library query shows a non-NULL
// override in place of the file's value, so writing NULL brings the file's
// value back.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/model/enums.h"
#include "shared/model/track_override.h"
#include "shared/result.h"

namespace tamber::db {

inline constexpr std::string_view kRatingOutOfRange = "Track rating must be between 1 and 5 stars";
inline constexpr std::string_view kTrackNotFound = "Track not found";
inline constexpr std::string_view kNoBpmAvailable = "No BPM available for this track";
inline constexpr std::string_view kAlbumNameRequired = "Album name is required";

// One MusicBrainz match for one local track.
struct TrackMetadataOverride : TrackOverrideFields {
  std::string track_path;
};

// The new override BPM of an adjustment from the base BPM (override, else
// file): nullopt for reset; the error texts when there is no base.
Result<std::optional<std::int64_t>> adjusted_bpm(std::optional<std::int64_t> base, TrackBpmAdjustment adjustment);

Status increment_play_count(const std::filesystem::path& db_path, const std::string& track_path);
Status update_track_rating(const std::filesystem::path& db_path, const std::string& track_path,
                           std::optional<std::int64_t> rating);
Status update_track_favorite(const std::filesystem::path& db_path, const std::string& track_path, bool favorite);
Status apply_bpm_adjustment(const std::filesystem::path& db_path, const std::string& track_path,
                            TrackBpmAdjustment adjustment);
Status write_bpm_override(const std::filesystem::path& db_path, const std::string& track_path,
                          std::optional<std::int64_t> bpm);
Status write_album_primary_genre(const std::filesystem::path& db_path, const std::string& album,
                                 const std::optional<std::string>& album_artist,
                                 const std::optional<std::string>& primary_genre);
Status write_album_genre_overrides(const std::filesystem::path& db_path, const std::string& album,
                                   const std::optional<std::string>& album_artist,
                                   const std::vector<std::string>& track_paths,
                                   const std::optional<std::string>& genre);
Status write_album_source_tag_overrides(const std::filesystem::path& db_path,
                                        const std::vector<std::string>& track_paths,
                                        const std::vector<std::string>& source_tags);
Status clear_genre_overrides_matching(const std::filesystem::path& db_path,
                                      const std::vector<std::string>& track_paths,
                                      const std::optional<std::string>& genre);
Status clear_source_tag_overrides_matching(const std::filesystem::path& db_path,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags);
Status write_metadata_overrides(const std::filesystem::path& db_path,
                                const std::vector<TrackMetadataOverride>& overrides);

}  // namespace tamber::db
