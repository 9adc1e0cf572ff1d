#pragma once
// The description caches as both library sources keep them: album
// descriptions under one key per title variant, artist descriptions under the
// trimmed name. Writes never change an answer, so their failures are dropped.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "db/enrichment_cache.h"
#include "shared/model/enrichment.h"

namespace tamber::app {

// An album as the description commands look it up: the trimmed title and
// artist (none when blank), the cache key of every title variant, and the main
// key the first of them (or the title's own when there are no variants).
struct AlbumInfoQuery {
  std::string album;
  std::optional<std::string> artist;
  std::vector<std::string> keys;
  std::string main_key;
};

// A positive entry as answered: source "cache".
AlbumInfo album_info_from_cache(const db::CachedAlbumInfo& row);
// The answer of a positive entry found under `key`, which is copied under the
// main key when it stands under another.
std::optional<AlbumInfo> answer_cached_album_info(const std::filesystem::path& db_path, const AlbumInfoQuery& query,
                                                  const std::string& key, const db::CachedAlbumInfo& row);
// A fetched description, or the finding that there is none, under every key.
void store_album_info(const std::filesystem::path& db_path, const AlbumInfoQuery& query,
                      const std::optional<AlbumInfo>& info);

// A fetched artist description, or an empty row for none.
void store_artist_info(const std::filesystem::path& db_path, const std::string& name,
                       const std::optional<ArtistInfo>& info);

}  // namespace tamber::app
