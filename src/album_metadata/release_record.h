#pragma once
// A MusicBrainz release as the tag refresh works on it, read from the JSON of
// one release lookup (recordings and artist credits included). Reading never
// fails: a document that lacks what the record needs yields no record.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace tamber::album_metadata {

struct MusicBrainzReleaseTrack {
  std::int64_t disc = 0;
  std::int64_t position = 0;
  std::string title;  // trimmed, never empty
  std::optional<std::uint64_t> length_seconds;
  std::optional<std::string> artist;
  std::optional<std::string> recording_id;
  std::optional<std::string> track_id;

  bool operator==(const MusicBrainzReleaseTrack&) const = default;
};

struct MusicBrainzRelease {
  std::string id;     // as received, possibly empty
  std::string title;  // trimmed, never empty
  std::optional<std::string> artist;
  std::optional<std::int64_t> year;
  std::optional<std::string> release_group_id;
  std::vector<MusicBrainzReleaseTrack> tracks;  // never empty

  bool operator==(const MusicBrainzRelease&) const = default;
};

std::optional<MusicBrainzRelease> parse_musicbrainz_release(const nlohmann::json& document);

// The names of an "artist-credit" array with their join phrases, trimmed;
// nothing when any credit lacks a name or the result is blank.
std::optional<std::string> join_artist_credit(const nlohmann::json& credit);

// The year in the first four characters of a date text ("2011-05-03" gives
// 2011); nothing when they are not four ASCII digits.
std::optional<std::int64_t> year_of_date(std::string_view date);

}  // namespace tamber::album_metadata
