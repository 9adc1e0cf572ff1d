#pragma once
// Album and artist descriptions and photos: the web services in local mode
// (through `services`), the server in backend mode; both keep what was found
// in the local caches. Each takes what the command's common start made: the
// trimmed album or name, and for the artist commands the cache row it read.

#include <memory>
#include <optional>
#include <string>

#include "album_metadata/metadata_http.h"
#include "app/source/description_cache.h"
#include "app/source/source_role.h"
#include "db/enrichment_cache.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::app {

class EnrichmentSource : public SourceRole {
 public:
  using SourceRole::SourceRole;

  virtual Result<std::optional<AlbumInfo>> album_info(const album_metadata::MetadataServices& services,
                                                      const AlbumInfoQuery& query) = 0;
  virtual Result<std::optional<AlbumInfo>> refresh_album_info(const album_metadata::MetadataServices& services,
                                                              const AlbumInfoQuery& query) = 0;
  // Where get_artist_info fetches a description the cache does not hold.
  virtual Result<std::optional<ArtistInfo>> fetch_artist_info(const album_metadata::MetadataServices& services,
                                                              const std::string& name) = 0;
  // `previous`: the cached description, the fallback of a refresh.
  virtual Result<std::optional<ArtistInfo>> refresh_artist_info(const album_metadata::MetadataServices& services,
                                                                const std::string& name,
                                                                std::optional<ArtistInfo> previous) = 0;
  // The photo a fresh cache row stands for, without fetching.
  virtual Result<std::optional<ArtistImage>> cached_artist_image(const std::string& name,
                                                                 const db::CachedArtistImage& row) = 0;
  virtual Result<std::optional<ArtistImage>> artist_image(const album_metadata::MetadataServices& services,
                                                          const std::string& name,
                                                          const std::optional<db::CachedArtistImage>& row) = 0;
  virtual Result<std::optional<ArtistImage>> refresh_artist_image(const album_metadata::MetadataServices& services,
                                                                  const std::string& name,
                                                                  const std::optional<db::CachedArtistImage>& row) = 0;
  // Custom photos live on the server; `image_path` is trimmed and not blank.
  virtual Result<std::optional<ArtistImage>> upload_custom_artist_image(const std::string& name,
                                                                        const std::string& image_path) = 0;
  virtual Result<std::optional<ArtistImage>> restore_automatic_artist_image(const std::string& name) = 0;
};

std::unique_ptr<EnrichmentSource> make_local_enrichment(const AppState& state, AppSettings& settings);
std::unique_ptr<EnrichmentSource> make_backend_enrichment(const AppState& state, AppSettings& settings);

}  // namespace tamber::app
