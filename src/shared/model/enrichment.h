#pragma once
// Results of the album/artist enrichment and cover-art commands. Each is written
// as an object with exactly its keys in declaration order; none is ever read.

#include <optional>
#include <string>

#include "shared/json/json_writer.h"
#include "shared/model/enums.h"

namespace tamber {

struct AlbumInfo {
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::string source;  // "wikipedia", "musicbrainz", "cache", "backend"

  bool operator==(const AlbumInfo&) const = default;
};

struct ArtistInfo {
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::optional<ArtistGender> gender;
  std::string source;

  bool operator==(const ArtistInfo&) const = default;
};

struct ArtistImage {
  std::string url;  // web address or data URL
  std::string source;

  bool operator==(const ArtistImage&) const = default;
};

struct CoverArt {
  std::string data_url;
  std::string source;  // "sidecar", "embedded", "backend", or as cached

  bool operator==(const CoverArt&) const = default;
};

void write_json(json::JsonWriter& w, const AlbumInfo& info);
void write_json(json::JsonWriter& w, const ArtistInfo& info);
void write_json(json::JsonWriter& w, const ArtistImage& image);
void write_json(json::JsonWriter& w, const CoverArt& cover);

std::string write_album_info_json(const AlbumInfo& info);
std::string write_artist_info_json(const ArtistInfo& info);
std::string write_artist_image_json(const ArtistImage& image);
std::string write_cover_art_json(const CoverArt& cover);

// The command answers: the record, or JSON null when there is none.
std::string write_album_info_json(const std::optional<AlbumInfo>& info);
std::string write_artist_info_json(const std::optional<ArtistInfo>& info);
std::string write_artist_image_json(const std::optional<ArtistImage>& image);
std::string write_cover_art_json(const std::optional<CoverArt>& cover);

}  // namespace tamber
