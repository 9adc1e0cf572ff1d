#pragma once
// Remembered answers of the enrichment services. Each read applies its
// freshness window in SQL: a stale row reads exactly like a missing one (and
// stays in the table until the next upsert of its key). A row whose values are
// all empty is a remembered absence: the services had nothing, and that
// answer holds for the window too.

#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "shared/model/enrichment.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::db {

// The services were asked and had nothing.
struct RememberedAbsence {
  bool operator==(const RememberedAbsence&) const = default;
};

struct CachedAlbumInfo {
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  bool operator==(const CachedAlbumInfo&) const = default;
};

struct CachedArtistInfo {
  std::optional<std::string> description;
  std::optional<std::string> source_url;
  std::optional<ArtistGender> gender;
  bool operator==(const CachedArtistInfo&) const = default;
};

struct CachedArtistImage {
  std::optional<std::string> url;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  bool operator==(const CachedArtistImage&) const = default;
};

struct CachedCoverArt {
  std::optional<std::string> data_url;
  std::optional<std::string> file_path;
  std::optional<std::string> content_type;
  std::string source;
  bool operator==(const CachedCoverArt&) const = default;
};

// nullopt: no fresh row.
using AlbumInfoLookup = std::optional<std::variant<RememberedAbsence, CachedAlbumInfo>>;
using ArtistInfoLookup = std::optional<std::variant<RememberedAbsence, CachedArtistInfo>>;

// Trimmed, ASCII-lower-cased; accepts the hyphenated and blank-separated
// spellings of non_binary and not_applicable. Anything else is no gender.
std::optional<ArtistGender> parse_artist_gender(std::string_view text);

Result<AlbumInfoLookup> load_cached_album_info(const std::filesystem::path& db_path, const std::string& key);
// With no info the row is a remembered absence.
Status upsert_album_info(const std::filesystem::path& db_path, const std::string& key,
                         const std::optional<CachedAlbumInfo>& info);
Status delete_album_info(const std::filesystem::path& db_path, const std::string& key);

Result<ArtistInfoLookup> load_cached_artist_info(const std::filesystem::path& db_path, const std::string& name);
Status upsert_artist_info(const std::filesystem::path& db_path, const std::string& name,
                          const std::optional<CachedArtistInfo>& info);

Result<std::optional<CachedArtistImage>> load_cached_artist_image(const std::filesystem::path& db_path,
                                                                  const std::string& name);
// Replaces the row with only a URL: a cached file path and content type go.
Status upsert_artist_image_url(const std::filesystem::path& db_path, const std::string& name,
                               const std::optional<std::string>& url);
Status upsert_artist_image_row(const std::filesystem::path& db_path, const std::string& name,
                               const std::optional<std::string>& url,
                               const std::optional<std::filesystem::path>& file_path,
                               const std::optional<std::string>& content_type);

Result<std::optional<CachedCoverArt>> load_cached_cover_art(const std::filesystem::path& db_path,
                                                            const std::string& track_path);
// With a file path the picture lives in the file (no data URL in the row);
// without art the row records source "missing".
Status upsert_cover_art_row(const std::filesystem::path& db_path, const std::string& track_path,
                            const std::optional<CoverArt>& art,
                            const std::optional<std::filesystem::path>& file_path,
                            const std::optional<std::string>& content_type);

}  // namespace tamber::db
