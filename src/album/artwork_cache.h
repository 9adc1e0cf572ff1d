#pragma once
// Cover art and artist photos kept as files under <data folder>/asset-cache/
// (covers/ and artists/), named by the FNV-1a hash of their key; the cache rows
// hold the file's path and media type instead of the data URL.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "db/enrichment_cache.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::album {

enum class ArtworkKind { covers, artists };

// 16 lower-case hex digits of the 64-bit FNV-1a hash of the key's bytes.
std::string artwork_key_hash(std::string_view key);
// png, webp, gif, bmp or jpg, from the trimmed, ASCII-lower-cased media type.
std::string artwork_extension(std::string_view media_type);

// Removes the temporary files of writes that a killed process left in both
// cache folders: those last changed before `changed_before`.
void remove_stale_artwork_temporaries(const std::filesystem::path& db_path,
                                      std::filesystem::file_time_type changed_before);

struct CacheableDataUrl {
  std::string media_type;  // as written in the URL
  std::string bytes;
};
// None when the text is not a "data:<type>;base64,<strict Base64>" URL.
std::optional<CacheableDataUrl> parse_cacheable_data_url(std::string_view data_url);

struct WrittenArtwork {
  std::filesystem::path file_path;
  std::string content_type;
};
// None: not cacheable, nothing was done. The file is written beside its target
// and renamed over it, so a crash never leaves half an image behind.
Result<std::optional<WrittenArtwork>> write_cached_artwork(const std::filesystem::path& db_path, ArtworkKind kind,
                                                           std::string_view key, std::string_view data_url);
// None when there is no file; otherwise the file as a data URL.
Result<std::optional<std::string>> read_cached_artwork(const std::filesystem::path& file_path,
                                                       const std::optional<std::string>& content_type);

struct RecordedAbsence {
  bool operator==(const RecordedAbsence&) const = default;
};
struct Unresolved {
  bool operator==(const Unresolved&) const = default;
};
struct NothingCached {
  bool operator==(const NothingCached&) const = default;
};

using CoverResolution = std::variant<CoverArt, RecordedAbsence, Unresolved>;
using ArtistImageResolution = std::variant<ArtistImage, NothingCached, Unresolved>;

// No cover stores the absence.
Status store_cover_art(const std::filesystem::path& db_path, const std::string& track_path,
                       const std::optional<CoverArt>& cover);
// Reads a fresh row; an inline data URL moves to a file on the way.
Result<CoverResolution> resolve_cached_cover_art(const std::filesystem::path& db_path, const std::string& track_path,
                                                 db::CachedCoverArt row);

Status store_artist_image(const std::filesystem::path& db_path, const std::string& name,
                          const std::optional<ArtistImage>& image);
Result<ArtistImageResolution> resolve_cached_artist_image(const std::filesystem::path& db_path, const std::string& name,
                                                          db::CachedArtistImage row);

}  // namespace tamber::album
