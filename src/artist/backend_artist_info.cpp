#include "artist/backend_artist_info.h"

#include "backend/backend_records.h"
#include "backend/request_frame.h"
#include "db/enrichment_cache.h"
#include "shared/http/url.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber::artist {

namespace {

constexpr std::string_view kArtistsRoute = "/api/artists";
constexpr std::string_view kRefreshRoute = "/api/tamber/desktop/artist-info/refresh";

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

Result<std::optional<ArtistInfo>> read_artist_info(const AppSettings& settings, const std::string& base,
                                                   const http::Client& client, const std::string& name) {
  backend::BackendCall list{"GET", std::string(kArtistsRoute), std::nullopt};
  TAMBER_ASSIGN_OR_RETURN(auto reply, backend::send_backend_request(client, settings, base, list));
  TAMBER_ASSIGN_OR_RETURN(auto artists, backend::decode_backend_reply(std::move(reply), kArtistsRoute,
                                                                      backend::deserialize_raw_subsonic_artist_list));
  const std::string wanted = lower_ascii(trim_unicode_white_space(name));
  const backend::RawSubsonicArtist* match = nullptr;
  for (const auto& artist : artists) {
    if (lower_ascii(trim_unicode_white_space(artist.name)) == wanted) {
      match = &artist;
      break;
    }
  }
  if (match == nullptr) return std::optional<ArtistInfo>();
  const std::string route = "/api/artist/" + http::percent_encode_segment(match->id);
  http::Request request = http::get_request(base + route);
  request.body_cap = backend::kReplyBodyCap;
  request.error_body_cap = backend::kErrorBodyCap;
  TAMBER_TRY_STATUS(backend::authorize_backend_request(request, settings));
  TAMBER_ASSIGN_OR_RETURN(auto detail_reply, backend::with_backend_route_context(client.send(request), route));
  // The server no longer knows the artist: nothing to show, no error.
  if (detail_reply.status == 404) return std::optional<ArtistInfo>();
  TAMBER_TRY_STATUS(backend::ensure_backend_success(detail_reply, route));
  TAMBER_ASSIGN_OR_RETURN(auto detail, backend::decode_backend_reply(std::move(detail_reply), route,
                                                                     backend::deserialize_raw_artist_detail_payload));
  if (!detail.info) return std::optional<ArtistInfo>();
  ArtistInfo info;
  info.description = detail.info->biography;
  info.source_url = detail.info->source_url;
  if (detail.info->gender) info.gender = db::parse_artist_gender(*detail.info->gender);
  info.source = "backend";
  return std::optional<ArtistInfo>(std::move(info));
}

}  // namespace

Result<std::optional<ArtistInfo>> fetch_backend_artist_info(const AppSettings& settings, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  return read_artist_info(settings, base, client, name);
}

Result<std::optional<ArtistInfo>> refresh_backend_artist_info(const AppSettings& settings, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend::backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, backend::build_backend_client());
  backend::BackendCall refresh{"POST", std::string(kRefreshRoute), refresh_body(name)};
  TAMBER_TRY_STATUS(backend::send_backend_request(client, settings, base, refresh));
  return fetch_backend_artist_info(settings, name);
}

}  // namespace tamber::artist
