/*
 * Converts fetched descriptions into cache rows and cache hits back into answers, with an empty
 * row standing for a remembered absence.
 */
#include "app/source/description_cache.h"

namespace tamber::app {

AlbumInfo album_info_from_cache(const db::CachedAlbumInfo& row) {
  return AlbumInfo{row.description, row.source_url, "cache"};
}

std::optional<AlbumInfo> answer_cached_album_info(const std::filesystem::path& db_path, const AlbumInfoQuery& query,
                                                  const std::string& key, const db::CachedAlbumInfo& row) {
  // After a hit under B with main key A, A holds a copy, so a lookup starting at A stops there.
  if (key != query.main_key) (void)db::upsert_album_info(db_path, query.main_key, row);
  return album_info_from_cache(row);
}

void store_album_info(const std::filesystem::path& db_path, const AlbumInfoQuery& query,
                      const std::optional<AlbumInfo>& info) {
  std::optional<db::CachedAlbumInfo> row;
  if (info) row = db::CachedAlbumInfo{info->description, info->source_url};
  // Once every key holds an empty row, the local album lookup answers none without asking the web
  // services.
  for (const std::string& key : query.keys) (void)db::upsert_album_info(db_path, key, row);
}

void store_artist_info(const std::filesystem::path& db_path, const std::string& name,
                       const std::optional<ArtistInfo>& info) {
  std::optional<db::CachedArtistInfo> row;
  if (info) row = db::CachedArtistInfo{info->description, info->source_url, info->gender};
  (void)db::upsert_artist_info(db_path, name, row);
}

}  // namespace tamber::app
