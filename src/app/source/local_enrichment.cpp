// LocalLibrary's enrichment: album tags written as local overrides, and
// descriptions and photos from the web services (MusicBrainz, Wikidata,
// Wikipedia), cached locally. A photo is cached as its web address.

#include "app/source/local_library.h"

#include "album/album_info_lookup.h"
#include "artist/artist_lookup.h"
#include "db/album_tracks.h"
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

}  // namespace

// --- album tag refresh

Result<std::vector<Track>> LocalLibrary::album_tracks(const std::string& album,
                                                      const std::optional<std::string>& album_artist) {
  return db::load_album_tracks(state_.db_path, album, album_artist);
}

Status LocalLibrary::apply_metadata_overrides(const std::vector<db::TrackMetadataOverride>& overrides) {
  return db::write_metadata_overrides(state_.db_path, overrides);
}

Result<BootstrapPayload> LocalLibrary::fresh_bootstrap() {
  return state_.library->bootstrap_payload(settings_);
}

// --- album descriptions

// A remembered absence under one title variant still leaves the lookup to
// the others.
Result<std::optional<AlbumInfo>> LocalLibrary::album_info(const album_metadata::MetadataServices& services,
                                                          const AlbumInfoQuery& q) {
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

Result<std::optional<AlbumInfo>> LocalLibrary::refresh_album_info(const album_metadata::MetadataServices& services,
                                                                  const AlbumInfoQuery& q) {
  for (const std::string& key : q.keys) (void)db::delete_album_info(state_.db_path, key);
  TAMBER_ASSIGN_OR_RETURN(auto found, album::lookup_album_info(services, q.album, q.artist));
  store_album_info(state_.db_path, q, found);
  return found;
}

// --- artist descriptions

Result<std::optional<ArtistInfo>> LocalLibrary::fetch_artist_info(const album_metadata::MetadataServices& services,
                                                                  const std::string& name) {
  return artist::lookup_artist_info(services, name);
}

// The lookup's values win field by field; a lookup that finds nothing keeps
// the cached row as it is.
Result<std::optional<ArtistInfo>> LocalLibrary::refresh_artist_info(const album_metadata::MetadataServices& services,
                                                                    const std::string& name,
                                                                    std::optional<ArtistInfo> previous) {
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

Result<std::optional<ArtistImage>> LocalLibrary::cached_artist_image(const std::string&,
                                                                     const db::CachedArtistImage& row) {
  return cached_web_image(row);
}

Result<std::optional<ArtistImage>> LocalLibrary::artist_image(const album_metadata::MetadataServices& services,
                                                              const std::string& name,
                                                              const std::optional<db::CachedArtistImage>& row) {
  if (row) return cached_web_image(row);
  TAMBER_ASSIGN_OR_RETURN(auto found, artist::lookup_artist_image(services, name));
  (void)db::upsert_artist_image_url(state_.db_path, name,
                                    found ? std::optional<std::string>(found->url) : std::nullopt);
  return found;
}

Result<std::optional<ArtistImage>> LocalLibrary::refresh_artist_image(
    const album_metadata::MetadataServices& services, const std::string& name,
    const std::optional<db::CachedArtistImage>& row) {
  return settle_lookup_refresh(
      artist::lookup_artist_image(services, name), cached_web_image(row),
      [&] { (void)db::upsert_artist_image_url(state_.db_path, name, std::nullopt); },
      [&](ArtistImage image, const std::optional<ArtistImage>&) {
        (void)db::upsert_artist_image_url(state_.db_path, name, image.url);
        return image;
      });
}

// Custom photos live on the library server.

Result<std::optional<ArtistImage>> LocalLibrary::upload_custom_artist_image(const std::string&, const std::string&) {
  return Error("Custom artist photo uploads are available only in Tamber backend mode right now");
}

Result<std::optional<ArtistImage>> LocalLibrary::restore_automatic_artist_image(const std::string&) {
  return Error("Automatic artist photo restore is available only in Tamber backend mode right now");
}

}  // namespace tamber::app
