#pragma once
// Track: the 26-field library track record shared by local and backend tracks.
// Written with snake_case keys; read with snake_case or the camelCase aliases.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

struct Track {
  std::string id;
  std::string path;
  std::optional<std::string> album_id;
  std::optional<std::string> relative_path;
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::uint64_t> duration_seconds;
  std::optional<std::string> format;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint8_t> bit_depth;
  std::optional<std::int64_t> disc_number;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> bpm;
  bool bpm_overridden = false;
  std::optional<std::string> genre;
  std::optional<std::string> primary_genre;
  std::vector<std::string> source_tags;
  bool is_vinyl_rip = false;
  std::optional<std::int64_t> year;
  std::optional<std::string> added_at;
  std::int64_t play_count = 0;
  std::optional<std::string> last_played_at;
  bool is_favorite = false;
  std::optional<std::int64_t> rating;

  bool operator==(const Track&) const = default;
};

// Field tables for the record engine (found by argument-dependent lookup), so
// other records can nest these.
const json::Schema<Track>& json_schema(json::Tag<Track>);

// One track as a compact JSON object, all 26 keys.
void write_json(json::JsonWriter& w, const Track& track);
std::string serialize_track(const Track& track);

// Text readers over a whole document (object or 26-element array form).
Result<Track> deserialize_track(std::string_view text);
Result<std::vector<Track>> deserialize_track_list(std::string_view text);

}  // namespace tamber
