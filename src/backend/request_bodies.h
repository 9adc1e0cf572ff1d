#pragma once
// The JSON bodies of the write requests to the library server: compact, keys
// in a fixed order, camelCase; none is written as null except in
// PlaylistUpdateBody, which leaves an absent key out. Written only.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/model/enums.h"
#include "shared/model/track_override.h"

namespace tamber::backend {

struct TrackRatingBody {
  std::string id;
  std::int64_t rating = 0;
};
struct TrackFavoriteBody {
  std::string id;
  bool starred = false;
};
struct ScrobbleBody {
  std::string id;
};
struct TrackBpmBody {
  std::string id;
  std::optional<std::int64_t> bpm;
  MetadataEditMode mode = MetadataEditMode::tamber_only;
};
struct AlbumGenreBody {
  std::string id;
  std::optional<std::string> genre;
  MetadataEditMode mode = MetadataEditMode::tamber_only;
};
struct AlbumSourceTagsBody {
  std::string id;
  std::vector<std::string> source_tags;
  MetadataEditMode mode = MetadataEditMode::tamber_only;
};
struct PlaylistCreateBody {
  std::string name;
  std::vector<std::string> song_ids;
};
struct PlaylistUpdateBody {
  std::optional<std::string> name;
  std::optional<std::vector<std::string>> song_ids;
};
struct AlbumInfoRefreshBody {
  std::string album;
  std::optional<std::string> artist;
  std::optional<std::string> description;
  std::optional<std::string> source_url;
};
struct ArtistInfoRefreshBody {
  std::string name;
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::optional<std::string> gender;
};
struct ArtistImageBody {
  std::string name;
  std::optional<std::string> url;
  std::optional<std::string> content_type;
  std::optional<std::string> data_base64;
  bool clear_manual = false;
  bool is_manual = false;
};
// One override sent for a server track; a confidence that is not finite goes out as null.
struct TrackOverrideUpdate : TrackOverrideFields {
  std::string id;
};
struct AlbumMetadataRefreshBody {
  std::vector<TrackOverrideUpdate> overrides;
};

std::string to_body(const TrackRatingBody& body);
std::string to_body(const TrackFavoriteBody& body);
std::string to_body(const ScrobbleBody& body);
std::string to_body(const TrackBpmBody& body);
std::string to_body(const AlbumGenreBody& body);
std::string to_body(const AlbumSourceTagsBody& body);
std::string to_body(const PlaylistCreateBody& body);
std::string to_body(const PlaylistUpdateBody& body);
std::string to_body(const AlbumInfoRefreshBody& body);
std::string to_body(const ArtistInfoRefreshBody& body);
std::string to_body(const ArtistImageBody& body);
std::string to_body(const AlbumMetadataRefreshBody& body);

}  // namespace tamber::backend
