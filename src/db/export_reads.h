#pragma once
// Reads for the one-time desktop-state export to a library server: two
// whole-table reads and the row mappings of the statements the export runs
// itself. Every read is all-or-nothing.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/database.h"
#include "shared/result.h"

namespace tamber::db {

// Export keys: trackPath, favorite, rating, playCount, lastPlayedAt, dateAdded.
struct TrackAppStateExport {
  std::string track_path;
  bool favorite = false;
  std::optional<std::int64_t> rating;
  std::int64_t play_count = 0;
  std::optional<std::string> last_played_at;
  std::optional<std::string> date_added;
  bool operator==(const TrackAppStateExport&) const = default;
};

// Export keys: trackPath, integratedLufs, truePeakDb, targetGainDb, fileSize,
// fileModifiedAt, analysisVersion, analyzedAt. The three levels are held at
// single precision.
struct TrackLoudnessExport {
  std::string track_path;
  float integrated_lufs = 0;
  float true_peak_db = 0;
  float target_gain_db = 0;
  std::int64_t file_size = 0;
  std::int64_t file_modified_at = 0;
  std::int64_t analysis_version = 0;
  std::string analyzed_at;
  bool operator==(const TrackLoudnessExport&) const = default;
};

// The 18 columns of track_metadata_overrides, camelCase keys in the export.
struct TrackMetadataOverrideExport {
  std::string track_path;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::int64_t> disc_number;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> bpm;  // as stored, not rounded
  std::optional<std::string> genre;
  std::optional<std::vector<std::string>> source_tags;  // absent for NULL
  std::optional<std::int64_t> year;
  std::optional<std::string> recording_mbid;
  std::optional<std::string> release_track_mbid;
  std::optional<std::string> release_mbid;
  std::optional<std::string> release_group_mbid;
  std::optional<double> confidence;
  std::string source;
  std::string updated_at;
  bool operator==(const TrackMetadataOverrideExport&) const = default;
};

struct ArtistImageExport {
  std::string name;
  std::optional<std::string> url;
  std::string fetched_at;
  bool operator==(const ArtistImageExport&) const = default;
};

struct ArtistInfoExport {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::optional<std::string> gender;
  std::string fetched_at;
  bool operator==(const ArtistInfoExport&) const = default;
};

struct AlbumInfoExport {
  std::string key;
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::string fetched_at;
  bool operator==(const AlbumInfoExport&) const = default;
};

struct AlbumPrimaryGenreExport {
  std::string album;
  std::string album_artist;
  std::string primary_genre;
  std::string updated_at;
  bool operator==(const AlbumPrimaryGenreExport&) const = default;
};

// Every track row (no overrides), in byte order of the path.
Result<std::vector<TrackAppStateExport>> load_track_app_states(const std::filesystem::path& db_path);
// Every track_loudness row, in byte order of the path.
Result<std::vector<TrackLoudnessExport>> load_all_track_loudness(const std::filesystem::path& db_path);

Result<TrackAppStateExport> map_track_app_state_row(const Row& row);
Result<TrackLoudnessExport> map_track_loudness_row(const Row& row);
// Rows of the export's own statements, columns in the order their records list.
Result<TrackMetadataOverrideExport> map_override_row(const Row& row);
Result<ArtistImageExport> map_artist_image_row(const Row& row);
Result<ArtistInfoExport> map_artist_info_row(const Row& row);
Result<AlbumInfoExport> map_album_info_row(const Row& row);
Result<AlbumPrimaryGenreExport> map_album_primary_genre_row(const Row& row);

}  // namespace tamber::db
