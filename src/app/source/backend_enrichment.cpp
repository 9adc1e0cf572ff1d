// Backend mode's enrichment: the server's descriptions and photos, cached
// locally. A photo is cached as a file of the artwork cache.

#include "app/source/enrichment_source.h"

#include <fstream>
#include <iterator>

#include "album/artwork_cache.h"
#include "app/commands/detail/support.h"
#include "artist/backend_artist_info.h"
#include "backend/album_operations.h"
#include "backend/status_probe.h"
#include "library/cover_art.h"
#include "shared/base64.h"

namespace tamber::app {

namespace {

// The end of a refresh the server was asked for: a failure answers the
// previous value when there is one (else the failure) and stores nothing;
// otherwise what the server now holds is stored, nothing included, and
// answered, or the previous value when it holds nothing.
template <class T, class Store>
Result<std::optional<T>> settle_server_refresh(Result<std::optional<T>> refreshed, std::optional<T> previous,
                                               Store store) {
  if (!refreshed.ok()) {
    if (previous) return previous;
    return std::move(refreshed).error();
  }
  store(*refreshed);
  if (!*refreshed) return previous;
  return refreshed;
}

// A cached server photo: found, or nothing for every other outcome.
std::optional<ArtistImage> cached_backend_image(const album::ArtistImageResolution& resolved) {
  if (const auto* image = std::get_if<ArtistImage>(&resolved)) return *image;
  return std::nullopt;
}

// Pictures above this size are refused before they are read: the whole file
// travels in memory twice (bytes and Base64) in one request body.
constexpr std::uintmax_t kCustomPhotoLimit = 32u * 1024u * 1024u;

Result<std::string> read_picture(const std::string& path) {
  const std::string unreadable = "Unable to read artist image from " + path;
  std::error_code ec;
  auto size = std::filesystem::file_size(path, ec);
  if (ec) return Error(ec.message()).context(unreadable);
  if (size > kCustomPhotoLimit) return Error("the file is larger than 32 MiB").context(unreadable);
  std::ifstream in(path, std::ios::binary);
  if (!in) return Error("the file cannot be opened").context(unreadable);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) return Error("the file cannot be read").context(unreadable);
  return bytes;
}

class BackendEnrichment final : public EnrichmentSource {
 public:
  using EnrichmentSource::EnrichmentSource;

  // --- album descriptions

  // A remembered absence is the server's answer and stands at once.
  Result<std::optional<AlbumInfo>> album_info(const album_metadata::MetadataServices&,
                                              const AlbumInfoQuery& q) override {
    for (const std::string& key : q.keys) {
      TAMBER_ASSIGN_OR_RETURN(auto cached, db::load_cached_album_info(state_.db_path, key));
      if (!cached) continue;
      if (const auto* row = std::get_if<db::CachedAlbumInfo>(&*cached))
        return answer_cached_album_info(state_.db_path, q, key, *row);
      return std::optional<AlbumInfo>();
    }
    TAMBER_ASSIGN_OR_RETURN(auto found, backend::fetch_backend_album_info(settings_, q.album, q.artist));
    store_album_info(state_.db_path, q, found);
    return found;
  }

  // The server refreshes its own copy first; the previous cached description
  // is the fallback.
  Result<std::optional<AlbumInfo>> refresh_album_info(const album_metadata::MetadataServices&,
                                                      const AlbumInfoQuery& q) override {
    std::optional<AlbumInfo> previous;
    for (const std::string& key : q.keys) {
      auto cached = db::load_cached_album_info(state_.db_path, key);
      if (!cached.ok() || !*cached) continue;
      if (const auto* row = std::get_if<db::CachedAlbumInfo>(&**cached)) {
        previous = album_info_from_cache(*row);
        break;
      }
    }
    auto refreshed = [&]() -> Result<std::optional<AlbumInfo>> {
      TAMBER_TRY_STATUS(backend::request_backend_album_info_refresh(settings_, q.album, q.artist));
      return backend::fetch_backend_album_info(settings_, q.album, q.artist);
    }();
    return settle_server_refresh(std::move(refreshed), std::move(previous), [&](const std::optional<AlbumInfo>& info) {
      store_album_info(state_.db_path, q, info);
    });
  }

  // --- artist descriptions

  Result<std::optional<ArtistInfo>> fetch_artist_info(const album_metadata::MetadataServices&,
                                                      const std::string& name) override {
    return artist::fetch_backend_artist_info(settings_, name);
  }

  // Nothing on the server replaces the cached values, yet the answer keeps the
  // previous description for this call.
  Result<std::optional<ArtistInfo>> refresh_artist_info(const album_metadata::MetadataServices&,
                                                        const std::string& name,
                                                        std::optional<ArtistInfo> previous) override {
    return settle_server_refresh(
        artist::refresh_backend_artist_info(settings_, name), std::move(previous),
        [&](const std::optional<ArtistInfo>& info) { store_artist_info(state_.db_path, name, info); });
  }

  // --- artist photos

  Result<std::optional<ArtistImage>> cached_artist_image(const std::string& name,
                                                         const db::CachedArtistImage& row) override {
    TAMBER_ASSIGN_OR_RETURN(auto resolved, album::resolve_cached_artist_image(state_.db_path, name, row));
    return cached_backend_image(resolved);
  }

  Result<std::optional<ArtistImage>> artist_image(const album_metadata::MetadataServices&, const std::string& name,
                                                  const std::optional<db::CachedArtistImage>& row) override {
    if (row) {
      TAMBER_ASSIGN_OR_RETURN(auto resolved, album::resolve_cached_artist_image(state_.db_path, name, *row));
      // A web address cached in local mode is no photo of the server's: ask it.
      if (!std::holds_alternative<album::Unresolved>(resolved)) return cached_backend_image(resolved);
    }
    TAMBER_ASSIGN_OR_RETURN(auto found, artist::fetch_backend_artist_image(settings_, name));
    (void)album::store_artist_image(state_.db_path, name, found);
    return found;
  }

  Result<std::optional<ArtistImage>> refresh_artist_image(const album_metadata::MetadataServices&,
                                                          const std::string& name,
                                                          const std::optional<db::CachedArtistImage>& row) override {
    std::optional<ArtistImage> previous;
    if (row) {
      auto resolved = album::resolve_cached_artist_image(state_.db_path, name, *row);
      if (resolved.ok()) previous = cached_backend_image(*resolved);
    }
    auto found =
        artist::change_backend_artist_image(settings_, artist::kArtistImageRefreshRoute,
                                            artist::ArtistImageRequest{name, std::nullopt, std::nullopt, false, false});
    return settle_server_refresh(std::move(found), std::move(previous), [&](const std::optional<ArtistImage>& image) {
      (void)album::store_artist_image(state_.db_path, name, image);
    });
  }

  // --- custom photos

  Result<std::optional<ArtistImage>> upload_custom_artist_image(const std::string& name,
                                                                const std::string& image_path) override {
    if (!settings_.tamber_backend_url) return Error("Tamber backend URL is not configured");
    TAMBER_ASSIGN_OR_RETURN(auto bytes, read_picture(image_path));
    if (bytes.empty()) return Error("The selected artist image file was empty");
    auto mime = image_mime_for_extension(image_path);
    if (!mime) return Error("Please choose a JPEG, PNG, WebP, GIF, or BMP image");
    artist::ArtistImageRequest request{name, std::string(*mime), encode_base64(bytes), false, true};
    TAMBER_ASSIGN_OR_RETURN(auto found,
                            artist::change_backend_artist_image(settings_, artist::kArtistImageRoute, request));
    (void)album::store_artist_image(state_.db_path, name, found);
    return found;
  }

  Result<std::optional<ArtistImage>> restore_automatic_artist_image(const std::string& name) override {
    if (!settings_.tamber_backend_url) return Error("Tamber backend URL is not configured");
    artist::ArtistImageRequest request{name, std::nullopt, std::nullopt, true, false};
    TAMBER_ASSIGN_OR_RETURN(auto found,
                            artist::change_backend_artist_image(settings_, artist::kArtistImageRoute, request));
    (void)album::store_artist_image(state_.db_path, name, found);
    return found;
  }
};

}  // namespace

std::unique_ptr<EnrichmentSource> make_backend_enrichment(const AppState& state, AppSettings& settings) {
  return std::make_unique<BackendEnrichment>(state, settings);
}

}  // namespace tamber::app
