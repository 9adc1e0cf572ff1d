#pragma once
// Loudness rows of library.sqlite: the analysis results in track_loudness and the
// gain lookups that volume leveling uses when a track starts. Every operation
// opens its own connection to the database file it is given.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/result.h"

namespace tamber::db {

class Row;

// One library track with the freshness columns of its stored result. The three
// optionals are all present (the track has a track_loudness row) or all absent.
struct LoudnessFreshnessRow {
  std::string track_path;
  std::optional<int64_t> file_size;
  std::optional<int64_t> file_modified_at;
  std::optional<int64_t> analysis_version;

  friend bool operator==(const LoudnessFreshnessRow&, const LoudnessFreshnessRow&) = default;
};

// One analysed result to store.
struct TrackLoudnessRow {
  std::string track_path;
  float integrated_lufs = 0.0f;
  float true_peak_db = 0.0f;
  float target_gain_db = 0.0f;
  int64_t file_size = 0;
  int64_t file_modified_at = 0;  // whole seconds since 1970-01-01 UTC
  int64_t analysis_version = 0;

  friend bool operator==(const TrackLoudnessRow&, const TrackLoudnessRow&) = default;
};

// Reads one row of the freshness query: the path as text, then the three
// columns as optional 64-bit integers (a wrong storage class is an error).
Result<LoudnessFreshnessRow> map_loudness_freshness_row(const Row& row);

// Stores every row in one transaction: a new path gets a row, a known path has
// all its value columns and analyzed_at replaced. All or nothing; an empty list
// does not open the database.
Status upsert_track_loudness(const std::filesystem::path& db_path,
                             const std::vector<TrackLoudnessRow>& rows);

// One row per library track, in byte order of the path, with its stored
// freshness columns when it has a result.
Result<std::vector<LoudnessFreshnessRow>> load_loudness_freshness(
    const std::filesystem::path& db_path);

// The stored target gain of a local track; nullopt when it has no row.
Result<std::optional<float>> load_track_gain(const std::filesystem::path& db_path,
                                             const std::string& track_path);

// The same for a remote track (a tamber-track: path) from backend_track_loudness.
Result<std::optional<float>> load_backend_track_gain(const std::filesystem::path& db_path,
                                                     const std::string& track_path);

}  // namespace tamber::db
