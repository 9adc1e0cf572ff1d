#pragma once
// The fields of one track's metadata override, as an album match finds them:
// the database row carries them by track path, a request to the server by
// track id.

#include <cstdint>
#include <optional>
#include <string>

namespace tamber {

struct TrackOverrideFields {
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<std::int64_t> disc_number;
  std::optional<std::int64_t> track_number;
  std::optional<std::int64_t> bpm;
  std::optional<std::string> genre;
  std::optional<std::int64_t> year;
  std::optional<std::string> recording_mbid;
  std::optional<std::string> release_track_mbid;
  std::optional<std::string> release_mbid;
  std::optional<std::string> release_group_mbid;
  std::optional<double> confidence;
};

}  // namespace tamber
