// Local mode's enrichment: descriptions and photos from the web services
// (MusicBrainz, Wikidata, Wikipedia), cached locally. A photo is cached as
// its web address.

#include "app/source/enrichment_source.h"

#include "album/album_info_lookup.h"
#include "artist/artist_lookup.h"
#include "db/library_query.h"

namespace tamber::app {

namespace {

std::optional<ArtistImage> cached_web_image(const std::optional<db::CachedArtistImage>& row) {
  if (!row || !row->url) return std::nullopt;
  return ArtistImage{*row->url, "cache"};
}

// The end of an artist refresh by lookup: a failure answers the previous
// value when there is one (else the failure) and writes nothing; nothing
// found answers the previous value and leaves its row, or else writes the
// absence; a find is `keep`'s to write and answer.
template <class T, class WriteAbsence, class Keep>
Result<std::optional<T>> settle_lookup_refresh(Result<std::optional<T>> found, std::optional<T> previous,
                                               WriteAbsence write_absence, Keep keep) {
  if (!found.ok()) {
    if (previous) return previous;
    return std::move(found).error();
  }
  if (!*found) {
    if (previous) return previous;
    write_absence();
    return std::optional<T>();
  }
  return std::optional<T>(keep(std::move(**found), previous));
}

class LocalEnrichment final : public EnrichmentSource {
 public:
  using EnrichmentSource::EnrichmentSource;

  // --- album descriptions

  // A remembered absence under one title variant still leaves the lookup to
  // the others.
  Result<std::optional<AlbumInfo>> album_info(const album_metadata::MetadataServices& services,
                                              const AlbumInfoQuery& q) override {
    bool any_missing = q.keys.empty();
    for (const std::string& key : q.keys) {
      TAMBER_ASSIGN_OR_RETURN(auto cached, db::load_cached_album_info(state_.db_path, key));
      if (!cached) {
        any_missing = true;
        continue;
      }
      if (const auto* row = std::get_if<db::CachedAlbumInfo>(&*cached))
        return answer_cached_album_info(state_.db_path, q, key, *row);
    }
    if (!any_missing) return std::optional<AlbumInfo>();
    TAMBER_ASSIGN_OR_RETURN(auto found, album::lookup_album_info(services, q.album, q.artist));
    store_album_info(state_.db_path, q, found);
    return found;
  }

  Result<std::optional<AlbumInfo>> refresh_album_info(const album_metadata::MetadataServices& services,
                                                      const AlbumInfoQuery& q) override {
    for (const std::string& key : q.keys) (void)db::delete_album_info(state_.db_path, key);
    TAMBER_ASSIGN_OR_RETURN(auto found, album::lookup_album_info(services, q.album, q.artist));
    store_album_info(state_.db_path, q, found);
    return found;
  }

  // --- artist descriptions

  Result<std::optional<ArtistInfo>> fetch_artist_info(const album_metadata::MetadataServices& services,
                                                      const std::string& name) override {
    return artist::lookup_artist_info(services, name);
  }

  // The lookup's values win field by field; a lookup that finds nothing keeps
  // the cached row as it is.
  Result<std::optional<ArtistInfo>> refresh_artist_info(const album_metadata::MetadataServices& services,
                                                        const std::string& name,
                                                        std::optional<ArtistInfo> previous) override {
    return settle_lookup_refresh(
        artist::lookup_artist_info(services, name), std::move(previous),
        [&] { store_artist_info(state_.db_path, name, std::nullopt); },
        [&](ArtistInfo merged, const std::optional<ArtistInfo>& cached) {
          if (cached) {
            if (!merged.description) merged.description = cached->description;
            if (!merged.source_url) merged.source_url = cached->source_url;
            if (!merged.gender) merged.gender = cached->gender;
          }
          store_artist_info(state_.db_path, name, merged);
          return merged;
        });
  }

  // --- artist photos

  Result<std::optional<ArtistImage>> cached_artist_image(const std::string&,
                                                         const db::CachedArtistImage& row) override {
    return cached_web_image(row);
  }

  Result<std::optional<ArtistImage>> artist_image(const album_metadata::MetadataServices& services,
                                                  const std::string& name,
                                                  const std::optional<db::CachedArtistImage>& row) override {
    if (row) return cached_web_image(row);
    TAMBER_ASSIGN_OR_RETURN(auto found, artist::lookup_artist_image(services, name));
    (void)db::upsert_artist_image_url(state_.db_path, name,
                                      found ? std::optional<std::string>(found->url) : std::nullopt);
    return found;
  }

  Result<std::optional<ArtistImage>> refresh_artist_image(const album_metadata::MetadataServices& services,
                                                          const std::string& name,
                                                          const std::optional<db::CachedArtistImage>& row) override {
    return settle_lookup_refresh(
        artist::lookup_artist_image(services, name), cached_web_image(row),
        [&] { (void)db::upsert_artist_image_url(state_.db_path, name, std::nullopt); },
        [&](ArtistImage image, const std::optional<ArtistImage>&) {
          (void)db::upsert_artist_image_url(state_.db_path, name, image.url);
          return image;
        });
  }

  // Custom photos live on the library server.

  Result<std::optional<ArtistImage>> upload_custom_artist_image(const std::string&, const std::string&) override {
    return Error("Custom artist photo uploads are available only in Tamber backend mode right now");
  }

  Result<std::optional<ArtistImage>> restore_automatic_artist_image(const std::string&) override {
    return Error("Automatic artist photo restore is available only in Tamber backend mode right now");
  }
};

}  // namespace

std::unique_ptr<EnrichmentSource> make_local_enrichment(const AppState& state, AppSettings& settings) {
  return std::make_unique<LocalEnrichment>(state, settings);
}

}  // namespace tamber::app
