/*
 * Asks the Tamber backend for an artist's information and photo, and has it refresh or change
 * them. A name is first turned into an id by scanning the server's artist list, and the detail is
 * then requested by that id. The refresh and change calls post their body and then run the plain
 * read, so the answer is what the server reports afterwards. An artist that isn't found is an
 * empty optional; a failed request is an error, save for the photo bytes, where the address is
 * answered instead.
 */
#include "artist/backend_artist_info.h"
#include "shared/base64.h"

#include "backend/backend_records.h"
#include "backend/cover_art_requests.h"
#include "backend/request_frame.h"
#include "db/enrichment_cache.h"
#include "platform/http_body_spool.h"
#include "platform/http_client.h"
#include "shared/http/url.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber::artist {

namespace {

constexpr std::string_view kArtistsRoute = "/api/artists";
constexpr std::string_view kRefreshRoute = "/api/tamber/desktop/artist-info/refresh";

// Only the name carries a value; the other keys are written as null rather than left out.
std::string refresh_body(const std::string& name) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("name");
  w.string(name);
  w.key("description");
  w.null();
  w.key("sourceUrl");
  w.null();
  w.key("gender");
  w.null();
  w.end_object();
  return out;
}

// Fetches the list anew on each call and takes the first match. Only ASCII letters are folded, so
// "abba" finds "ABBA" while "björk" doesn't find "BJÖRK".
Result<std::optional<backend::RawSubsonicArtist>> find_backend_artist(const AppSettings& settings,
                                                                        const std::string& base,
                                                                        const http::Client& client,
                                                                        const std::string& name) {
  backend::BackendCall list{"GET", std::string(kArtistsRoute), std::nullopt};
  TAMBER_ASSIGN_OR_RETURN(auto reply, backend::send_backend_request(client, settings, base, list));
  TAMBER_ASSIGN_OR_RETURN(auto artists, backend::decode_backend_reply(std::move(reply), kArtistsRoute,
                                                                      backend::deserialize_raw_subsonic_artist_list));
  const std::string wanted = lower_ascii(trim_unicode_white_space(name));
  for (auto& artist : artists) {
    if (lower_ascii(trim_unicode_white_space(artist.name)) == wanted) {
      return std::optional<backend::RawSubsonicArtist>(std::move(artist));
    }
  }
  return std::optional<backend::RawSubsonicArtist>();
}

// The detail of one artist; nothing when the server answers 404.
Result<std::optional<backend::RawArtistDetailPayload>> fetch_artist_detail(const AppSettings& settings,
                                                                           const std::string& base,
                                                                           const http::Client& client,
                                                                           const std::string& id) {
  // The id is encoded as a single path segment, so a slash in it can't split the route.
  const std::string route = "/api/artist/" + http::percent_encode_segment(id);
  http::Request request = http::get_request(base + route);
  request.body_cap = backend::kReplyBodyCap;
  request.error_body_cap = backend::kErrorBodyCap;
  TAMBER_TRY_STATUS(backend::authorize_backend_request(request, settings));
  TAMBER_ASSIGN_OR_RETURN(auto detail_reply, backend::with_backend_route_context(client.send(request), route));
  // The server no longer knows the artist: nothing to show, no error.
  if (detail_reply.status == 404) return std::optional<backend::RawArtistDetailPayload>();
  // The 404 has to be answered before this check, which would turn it into an error.
  TAMBER_TRY_STATUS(backend::ensure_backend_success(detail_reply, route));
  TAMBER_ASSIGN_OR_RETURN(auto detail, backend::decode_backend_reply(std::move(detail_reply), route,
                                                                     backend::deserialize_raw_artist_detail_payload));
  return std::optional<backend::RawArtistDetailPayload>(std::move(detail));
}

// Answers nothing in three cases: no artist of that name, a 404 for its id, and a detail without
// an info part. Failed requests are passed on as errors.
Result<std::optional<ArtistInfo>> read_artist_info(const AppSettings& settings, const std::string& base,
                                                   const http::Client& client, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto match, find_backend_artist(settings, base, client, name));
  if (!match) return std::optional<ArtistInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto found, fetch_artist_detail(settings, base, client, match->id));
  if (!found || !found->info) return std::optional<ArtistInfo>();
  const auto& detail = *found;
  ArtistInfo info;
  info.description = detail.info->biography;
  info.source_url = detail.info->source_url;
  // The gender is parsed only when the server sent one; otherwise the field stays empty.
  if (detail.info->gender) info.gender = db::parse_artist_gender(*detail.info->gender);
  info.source = "backend";
  return std::optional<ArtistInfo>(std::move(info));
}

// The photo bytes as a data URL; credentials only for the server's origin.
Result<std::string> fetch_asset_data_url(const AppSettings& settings, const std::string& base,
                                         const http::Client& client, const std::string& url) {
  http::Request request = http::get_request(url);
  request.body_cap = backend::kReplyBodyCap;
  request.error_body_cap = backend::kErrorBodyCap;
  auto base_url = http::Url::parse(base);
  auto asset_url = http::Url::parse(url);
  // The photo address may point to another host. Credentials are added only when both addresses
  // parse and their origins agree, so scheme, host and port must all be the same; otherwise the
  // request goes out without them.
  if (base_url.ok() && asset_url.ok() && base_url->origin() == asset_url->origin()) {
    TAMBER_TRY_STATUS(backend::authorize_backend_request(request, settings));
  }
  request.bulk = true;  // a grid asks for covers and photos by the screenful
  // The spool is made with the cap set above and is to receive the bytes during the send, so it
  // must be attached before that and live until the data URL is built from it.
  http::SpooledBody body(request.body_cap);
  http::spool_body(request, body);
  auto sent = client.send(request);
  if (!sent.ok()) return std::move(sent).error().context("Unable to load backend asset from " + url);
  http::Response response = std::move(sent).value();
  // The status is tested before the body: a refusal is reported with its status, while body_error
  // covers a successful reply whose bytes couldn't be read.
  if (!response.success()) return backend::backend_status_error("Tamber backend asset request failed with ", response);
  const std::string content_type = backend::backend_image_content_type(response);
  if (response.body_error) return std::move(*response.body_error).context("Unable to read backend asset bytes");
  auto data_url = http::spooled_data_url(content_type, body);
  if (!data_url.ok()) return std::move(data_url).error().context("Unable to read backend asset bytes");
  return data_url;
}

// The uses of this body differ only in what is filled in. A refresh, with just the name set, gives
// null for contentType and dataBase64 and false for both flags. The url key is null in each case.
std::string image_request_body(const ArtistImageRequest& r) {
  std::string out;
  json::JsonWriter w(out);
  auto optional_text = [&](const std::optional<std::string>& v) {
    if (v) {
      w.string(*v);
    } else {
      w.null();
    }
  };
  w.begin_object();
  w.key("name");
  w.string(r.name);
  w.key("url");
  w.null();
  w.key("contentType");
  optional_text(r.content_type);
  w.key("dataBase64");
  optional_text(r.data_base64);
  w.key("clearManual");
  w.boolean(r.clear_manual);
  w.key("isManual");
  w.boolean(r.is_manual);
  w.end_object();
  return out;
}

}  // namespace

Result<std::optional<ArtistImage>> fetch_backend_artist_image(const AppSettings& settings, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  TAMBER_ASSIGN_OR_RETURN(auto match, find_backend_artist(settings, base, client, name));
  if (!match) return std::optional<ArtistImage>();
  std::optional<std::string> photo = match->artist_image_url;
  // A photo in the list record saves the detail request. When the detail is needed and answers
  // 404, there is no photo and no error.
  if (!photo) {
    TAMBER_ASSIGN_OR_RETURN(auto detail, fetch_artist_detail(settings, base, client, match->id));
    if (!detail) return std::optional<ArtistImage>();
    photo = detail->artist.artist_image_url;
    if (!photo && detail->info) photo = detail->info->medium_image_url;
    if (!photo) return std::optional<ArtistImage>();
  }
  const std::string resolved = backend::resolve_backend_asset_url(base, *photo);
  auto data_url = fetch_asset_data_url(settings, base, client, resolved);
  return std::optional<ArtistImage>(ArtistImage{data_url.ok() ? *data_url : resolved, "backend"});
}

Result<std::optional<ArtistImage>> change_backend_artist_image(const AppSettings& settings, std::string_view route,
                                                               const ArtistImageRequest& request) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  backend::BackendCall post{"POST", std::string(route), image_request_body(request)};
  TAMBER_TRY_STATUS(backend::send_backend_request(client, settings, base, post));
  // An error from here doesn't mean that the change was refused: the post has already succeeded
  // and only the reading back failed. The post's own reply body isn't used.
  return fetch_backend_artist_image(settings, request.name);
}

Result<std::optional<ArtistInfo>> fetch_backend_artist_info(const AppSettings& settings, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  return read_artist_info(settings, base, client, name);
}

Result<std::optional<ArtistInfo>> refresh_backend_artist_info(const AppSettings& settings, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  backend::BackendCall refresh{"POST", std::string(kRefreshRoute), refresh_body(name)};
  // If the refresh fails, the caller gets that error and the information the server already holds
  // isn't read.
  TAMBER_TRY_STATUS(backend::send_backend_request(client, settings, base, refresh));
  return fetch_backend_artist_info(settings, name);
}

}  // namespace tamber::artist
