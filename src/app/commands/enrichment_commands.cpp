#include "app/commands/enrichment_commands.h"
#include "shared/base64.h"

#include <fstream>
#include <iterator>

#include "album/album_info_lookup.h"
#include "album/artwork_cache.h"
#include "album_metadata/album_match.h"
#include "album_metadata/search_variants.h"
#include "app/commands/detail/support.h"
#include "artist/artist_lookup.h"
#include "artist/backend_artist_info.h"
#include "backend/album_operations.h"
#include "backend/status_probe.h"
#include "db/album_tracks.h"
#include "db/enrichment_cache.h"
#include "db/library_query.h"
#include "db/track_edits.h"
#include "library/cover_art.h"
#include "platform/http_client.h"
#include "shared/text.h"

namespace tamber::app {

namespace {

album_metadata::MetadataServices services() { return album_metadata::MetadataServices::standard(); }

}  // namespace

CommandOutcome handle_refresh_album_metadata_from_musicbrainz(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto album_artist, c.optional_string("albumArtist"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto result, refresh_album_metadata(*state, services(), album, album_artist));
  return json_answer(result);
}

CommandOutcome handle_get_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, get_album_info(*state, services(), album, artist));
  return write_album_info_json(info);
}

CommandOutcome handle_refresh_album_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto album, c.string("album"));
  TAMBER_ASSIGN_OR_RETURN(auto artist, c.optional_string("artist"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, refresh_album_info(*state, services(), album, artist));
  return write_album_info_json(info);
}

CommandOutcome handle_get_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, get_artist_info(*state, services(), name));
  return write_artist_info_json(info);
}

CommandOutcome handle_refresh_artist_info(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto info, refresh_artist_info(*state, services(), name));
  return write_artist_info_json(info);
}

CommandOutcome handle_get_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, get_artist_image(*state, services(), name));
  return write_artist_image_json(image);
}

CommandOutcome handle_peek_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, peek_artist_image(*state, name));
  return write_artist_image_json(image);
}

CommandOutcome handle_refresh_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, refresh_artist_image(*state, services(), name));
  return write_artist_image_json(image);
}

CommandOutcome handle_upload_custom_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto image_path, c.string("imagePath"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, upload_custom_artist_image(*state, name, image_path));
  return write_artist_image_json(image);
}

CommandOutcome handle_restore_automatic_artist_image(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto name, c.string("name"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto image, restore_automatic_artist_image(*state, name));
  return write_artist_image_json(image);
}

std::string musicbrainz_error_message(std::string_view error_text) {
  const std::string lower = lower_ascii(error_text);
  auto has = [&](std::string_view needle) { return lower.find(needle) != std::string::npos; };
  const bool rate_limited = has("allowable rate limit") || has("too many requests") || has("returned 429") ||
                            (has("503 service unavailable") && has("rate limit"));
  if (rate_limited) return "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  return "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
}


// --- album tag refresh ---

namespace {

constexpr std::string_view kNoAlbumTracksFound = "No tracks found for this album";

}  // namespace

Result<AlbumMetadataRefreshResult> refresh_album_metadata(const AppState& state,
                                                          const album_metadata::MetadataServices& services,
                                                          std::string_view album,
                                                          const std::optional<std::string>& album_artist) {
  const std::filesystem::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  const std::string title(trim_unicode_white_space(album));
  if (title.empty()) return Error(std::string(db::kAlbumNameRequired));
  std::optional<std::string> artist;
  if (album_artist && !is_unicode_blank(*album_artist)) artist = std::string(trim_unicode_white_space(*album_artist));

  const bool on_server = is_backend_mode(settings);
  // Every outcome answers a fresh bootstrap; the server's is cached as well.
  auto fresh_bootstrap = [&]() -> Result<BootstrapPayload> {
    if (!on_server) return db::load_bootstrap_payload(db_path, settings);
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::load_backend_bootstrap(settings));
    return cache_backend_bootstrap(db_path, std::move(payload));
  };

  TAMBER_ASSIGN_OR_RETURN(auto tracks, on_server ? backend::load_backend_album_tracks(settings, title, artist)
                                                 : db::load_album_tracks(db_path, title, artist));
  if (tracks.empty()) return Error(std::string(kNoAlbumTracksFound));

  auto outcome = album_metadata::match_album_to_release(services, title, artist, tracks);
  AlbumMetadataRefreshResult result;
  result.album = title;
  result.album_artist = artist;
  if (!outcome.ok()) {
    TAMBER_ASSIGN_OR_RETURN(result.bootstrap, fresh_bootstrap());
    result.status = AlbumMetadataRefreshStatus::error;
    result.message = musicbrainz_error_message(outcome.error().message());
    return result;
  }
  if (outcome->status == AlbumMetadataRefreshStatus::matched) {
    TAMBER_TRY_STATUS(on_server ? backend::submit_album_metadata_refresh(settings, outcome->overrides)
                                : db::write_metadata_overrides(db_path, outcome->overrides));
  }
  TAMBER_ASSIGN_OR_RETURN(result.bootstrap, fresh_bootstrap());
  result.status = outcome->status;
  result.updated_track_count = outcome->overrides.size();
  result.confidence = outcome->confidence;
  result.release_title = outcome->release_title;
  result.release_artist = outcome->release_artist;
  result.source_url = outcome->source_url;
  result.message = outcome->message;
  return result;
}

// --- album descriptions ---

namespace {

struct AlbumQuery {
  std::string album;
  std::optional<std::string> artist;
  std::vector<std::string> keys;
  std::string main_key;
};

std::optional<AlbumQuery> album_query(std::string_view album, const std::optional<std::string>& artist) {
  AlbumQuery q;
  q.album = std::string(trim_unicode_white_space(album));
  if (q.album.empty()) return std::nullopt;
  if (artist && !is_unicode_blank(*artist)) q.artist = std::string(trim_unicode_white_space(*artist));
  q.keys = album_info_cache_keys(q.album, q.artist);
  q.main_key = q.keys.empty() ? album_info_cache_key(q.album, q.artist) : q.keys.front();
  return q;
}

std::optional<db::CachedAlbumInfo> cached_form(const std::optional<AlbumInfo>& info) {
  if (!info) return std::nullopt;
  return db::CachedAlbumInfo{info->description, info->source_url};
}

// Cache writes never change an answer.
void store_under_every_key(const std::filesystem::path& db_path, const AlbumQuery& q,
                           const std::optional<AlbumInfo>& info) {
  for (const std::string& key : q.keys) (void)db::upsert_album_info(db_path, key, cached_form(info));
}

AlbumInfo from_cache(const db::CachedAlbumInfo& row) { return AlbumInfo{row.description, row.source_url, "cache"}; }

// The server refreshes its own copy first; on any failure, and when it then
// holds nothing, the previous cached description is the answer.
Result<std::optional<AlbumInfo>> refresh_backend_album_info(const std::filesystem::path& db_path,
                                                            const AppSettings& settings, const AlbumQuery& q) {
  std::optional<AlbumInfo> previous;
  for (const std::string& key : q.keys) {
    auto cached = db::load_cached_album_info(db_path, key);
    if (!cached.ok() || !*cached) continue;
    if (const auto* row = std::get_if<db::CachedAlbumInfo>(&**cached)) {
      previous = from_cache(*row);
      break;
    }
  }
  auto refreshed = [&]() -> Result<std::optional<AlbumInfo>> {
    TAMBER_TRY_STATUS(backend::request_backend_album_info_refresh(settings, q.album, q.artist));
    return backend::fetch_backend_album_info(settings, q.album, q.artist);
  }();
  if (!refreshed.ok()) {
    if (previous) return previous;
    return std::move(refreshed).error();
  }
  store_under_every_key(db_path, q, *refreshed);
  if (!*refreshed) return previous;
  return refreshed;
}

}  // namespace

std::string album_info_cache_key(std::string_view album, const std::optional<std::string>& artist) {
  std::string key = "v2|" + lower_unicode(trim_unicode_white_space(album)) + "|";
  if (artist) key += lower_unicode(trim_unicode_white_space(*artist));
  return key;
}

std::vector<std::string> album_info_cache_keys(std::string_view album, const std::optional<std::string>& artist) {
  std::vector<std::string> keys;
  for (const std::string& title : album_metadata::album_title_variants(album)) {
    keys.push_back(album_info_cache_key(title, artist));
  }
  return keys;
}

Result<std::optional<AlbumInfo>> get_album_info(const AppState& state,
                                                const album_metadata::MetadataServices& services,
                                                std::string_view album, const std::optional<std::string>& artist) {
  const std::filesystem::path& db_path = state.db_path;
  auto q = album_query(album, artist);
  if (!q) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  const bool backend = is_backend_mode(settings);

  bool any_missing = q->keys.empty();
  for (const std::string& key : q->keys) {
    TAMBER_ASSIGN_OR_RETURN(auto cached, db::load_cached_album_info(db_path, key));
    if (!cached) {
      any_missing = true;
      continue;
    }
    if (const auto* row = std::get_if<db::CachedAlbumInfo>(&*cached)) {
      if (key != q->main_key) (void)db::upsert_album_info(db_path, q->main_key, *row);
      return std::optional<AlbumInfo>(from_cache(*row));
    }
    // A remembered absence: the server's answer stands at once; a lookup
    // still tries the other title variants.
    if (backend) return std::optional<AlbumInfo>();
  }
  if (!any_missing) return std::optional<AlbumInfo>();

  TAMBER_ASSIGN_OR_RETURN(auto found, backend ? backend::fetch_backend_album_info(settings, q->album, q->artist)
                                              : album::lookup_album_info(services, q->album, q->artist));
  store_under_every_key(db_path, *q, found);
  return found;
}

Result<std::optional<AlbumInfo>> refresh_album_info(const AppState& state,
                                                    const album_metadata::MetadataServices& services,
                                                    std::string_view album,
                                                    const std::optional<std::string>& artist) {
  const std::filesystem::path& db_path = state.db_path;
  auto q = album_query(album, artist);
  if (!q) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) return refresh_backend_album_info(db_path, settings, *q);

  for (const std::string& key : q->keys) (void)db::delete_album_info(db_path, key);
  TAMBER_ASSIGN_OR_RETURN(auto found, album::lookup_album_info(services, q->album, q->artist));
  store_under_every_key(db_path, *q, found);
  return found;
}

// --- artist descriptions and photos ---

namespace {

using InfoAnswer = Result<std::optional<ArtistInfo>>;
using ImageAnswer = Result<std::optional<ArtistImage>>;

std::optional<ArtistInfo> cached_info(const db::ArtistInfoLookup& row) {
  if (!row) return std::nullopt;
  const auto* values = std::get_if<db::CachedArtistInfo>(&*row);
  if (values == nullptr) return std::nullopt;
  return ArtistInfo{values->description, values->source_url, values->gender, "cache"};
}

// Cache writes never change an answer.
void store_info(const std::filesystem::path& db_path, const std::string& name, const std::optional<ArtistInfo>& info) {
  std::optional<db::CachedArtistInfo> row;
  if (info) row = db::CachedArtistInfo{info->description, info->source_url, info->gender};
  (void)db::upsert_artist_info(db_path, name, row);
}

// A cached server photo: found, or nothing for every other outcome.
std::optional<ArtistImage> cached_backend_image(const album::ArtistImageResolution& resolved) {
  if (const auto* image = std::get_if<ArtistImage>(&resolved)) return *image;
  return std::nullopt;
}

std::optional<ArtistImage> cached_web_image(const std::optional<db::CachedArtistImage>& row) {
  if (!row || !row->url) return std::nullopt;
  return ArtistImage{*row->url, "cache"};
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

}  // namespace

InfoAnswer get_artist_info(const AppState& state, const album_metadata::MetadataServices& services,
                           std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_info(db_path, trimmed));
  if (row) return cached_info(row);
  TAMBER_ASSIGN_OR_RETURN(auto found, is_backend_mode(settings)
                                          ? artist::fetch_backend_artist_info(settings, trimmed)
                                          : artist::lookup_artist_info(services, trimmed));
  store_info(db_path, trimmed, found);
  return found;
}

InfoAnswer refresh_artist_info(const AppState& state, const album_metadata::MetadataServices& services,
                               std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_info(db_path, trimmed));
  std::optional<ArtistInfo> previous = cached_info(row);
  if (is_backend_mode(settings)) {
    auto refreshed = artist::refresh_backend_artist_info(settings, trimmed);
    if (!refreshed.ok()) {
      if (previous) return previous;
      return std::move(refreshed).error();
    }
    // Nothing on the server replaces the cached values, yet the answer keeps
    // the previous description for this call.
    store_info(db_path, trimmed, *refreshed);
    if (!*refreshed) return previous;
    return refreshed;
  }

  auto found = artist::lookup_artist_info(services, trimmed);
  if (!found.ok()) {
    if (previous) return previous;
    return std::move(found).error();
  }
  if (!*found) {
    if (previous) return previous;
    store_info(db_path, trimmed, std::nullopt);
    return std::optional<ArtistInfo>();
  }
  ArtistInfo merged = **found;
  if (previous) {
    if (!merged.description) merged.description = previous->description;
    if (!merged.source_url) merged.source_url = previous->source_url;
    if (!merged.gender) merged.gender = previous->gender;
  }
  store_info(db_path, trimmed, merged);
  return std::optional<ArtistInfo>(std::move(merged));
}

ImageAnswer peek_artist_image(const AppState& state, std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(db_path, trimmed));
  if (!row) return std::optional<ArtistImage>();
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto resolved, album::resolve_cached_artist_image(db_path, trimmed, *row));
    return cached_backend_image(resolved);
  }
  return cached_web_image(row);
}

ImageAnswer get_artist_image(const AppState& state, const album_metadata::MetadataServices& services,
                             std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(db_path, trimmed));
  if (is_backend_mode(settings)) {
    if (row) {
      TAMBER_ASSIGN_OR_RETURN(auto resolved, album::resolve_cached_artist_image(db_path, trimmed, *row));
      // A web address cached in local mode is no photo of the server's: ask it.
      if (!std::holds_alternative<album::Unresolved>(resolved)) return cached_backend_image(resolved);
    }
    TAMBER_ASSIGN_OR_RETURN(auto found, artist::fetch_backend_artist_image(settings, trimmed));
    (void)album::store_artist_image(db_path, trimmed, found);
    return found;
  }
  if (row) return cached_web_image(row);
  TAMBER_ASSIGN_OR_RETURN(auto found, artist::lookup_artist_image(services, trimmed));
  (void)db::upsert_artist_image_url(db_path, trimmed, found ? std::optional<std::string>(found->url) : std::nullopt);
  return found;
}

ImageAnswer refresh_artist_image(const AppState& state,
                                 const album_metadata::MetadataServices& services, std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  TAMBER_ASSIGN_OR_RETURN(auto row, db::load_cached_artist_image(db_path, trimmed));
  if (is_backend_mode(settings)) {
    std::optional<ArtistImage> previous;
    if (row) {
      auto resolved = album::resolve_cached_artist_image(db_path, trimmed, *row);
      if (resolved.ok()) previous = cached_backend_image(*resolved);
    }
    auto found = artist::change_backend_artist_image(
        settings, artist::kArtistImageRefreshRoute,
        artist::ArtistImageRequest{trimmed, std::nullopt, std::nullopt, false, false});
    if (!found.ok()) {
      if (previous) return previous;
      return std::move(found).error();
    }
    (void)album::store_artist_image(db_path, trimmed, *found);
    if (!*found) return previous;
    return found;
  }
  std::optional<ArtistImage> previous = cached_web_image(row);

  auto found = artist::lookup_artist_image(services, trimmed);
  if (!found.ok()) {
    if (previous) return previous;
    return std::move(found).error();
  }
  if (!*found) {
    if (previous) return previous;
    (void)db::upsert_artist_image_url(db_path, trimmed, std::nullopt);
    return std::optional<ArtistImage>();
  }
  (void)db::upsert_artist_image_url(db_path, trimmed, (*found)->url);
  return found;
}

ImageAnswer upload_custom_artist_image(const AppState& state, std::string_view name,
                                       std::string_view image_path) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  const std::string path(trim_unicode_white_space(image_path));
  if (path.empty()) return Error("Please choose an image file");
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (!is_backend_mode(settings)) {
    return Error("Custom artist photo uploads are available only in Tamber backend mode right now");
  }
  if (!settings.tamber_backend_url) return Error("Tamber backend URL is not configured");
  TAMBER_ASSIGN_OR_RETURN(auto bytes, read_picture(path));
  if (bytes.empty()) return Error("The selected artist image file was empty");
  auto mime = image_mime_for_extension(path);
  if (!mime) return Error("Please choose a JPEG, PNG, WebP, GIF, or BMP image");
  artist::ArtistImageRequest request{trimmed, std::string(*mime), encode_base64(bytes), false, true};
  TAMBER_ASSIGN_OR_RETURN(auto found, artist::change_backend_artist_image(settings, artist::kArtistImageRoute, request));
  (void)album::store_artist_image(db_path, trimmed, found);
  return found;
}

ImageAnswer restore_automatic_artist_image(const AppState& state, std::string_view name) {
  const std::filesystem::path& db_path = state.db_path;
  const std::string trimmed(trim_unicode_white_space(name));
  if (trimmed.empty()) return std::optional<ArtistImage>();
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (!is_backend_mode(settings)) {
    return Error("Automatic artist photo restore is available only in Tamber backend mode right now");
  }
  if (!settings.tamber_backend_url) return Error("Tamber backend URL is not configured");
  artist::ArtistImageRequest request{trimmed, std::nullopt, std::nullopt, true, false};
  TAMBER_ASSIGN_OR_RETURN(auto found, artist::change_backend_artist_image(settings, artist::kArtistImageRoute, request));
  (void)album::store_artist_image(db_path, trimmed, found);
  return found;
}

}  // namespace tamber::app
