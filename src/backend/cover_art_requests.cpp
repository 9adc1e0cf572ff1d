/*
 * Fetches the cover of one server track and returns it as a data URL. Base address, track id and
 * client are settled first, so a failure in any of them returns before a request goes out. The
 * reply body goes to a spool, and the URL is built from that spool only after the status and the
 * body error have been checked.
 */
#include "backend/cover_art_requests.h"

#include <fmt/format.h>

#include "backend/request_frame.h"
#include "platform/http_body_spool.h"
#include "shared/http/url.h"

namespace tamber::backend {

std::string backend_image_content_type(const http::Response& response) {
  auto value = response.header("Content-Type");
  if (!value) return "image/jpeg";
  for (unsigned char c : *value) {
    // One byte outside the range discards the whole value: a header holding the byte 0xE9 gives
    // "image/jpeg", not a trimmed text. An empty header value passes the loop and is returned
    // empty.
    if (c != '\t' && (c < 0x20 || c > 0x7e)) return "image/jpeg";
  }
  return *value;
}

Result<std::optional<CoverArt>> fetch_backend_cover_art(const AppSettings& settings, std::string_view reference) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto id, backend_track_id(reference));
  TAMBER_ASSIGN_OR_RETURN(auto client, build_backend_client());
  http::Request request = http::get_request(base + "/api/cover-art/" + http::percent_encode_segment(id));
  request.body_cap = kImageBodyCap;
  request.error_body_cap = kErrorBodyCap;
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
  request.bulk = true;  // a grid asks for covers and photos by the screenful
  http::SpooledBody body(request.body_cap);
  http::spool_body(request, body);
  auto sent = client.send(request);
  if (!sent.ok()) return std::move(sent).error().context("Unable to load cover art from " + url_for_message(base));
  http::Response response = std::move(sent).value();
  // Tested before success(), because 404 would otherwise come back as an error and not as "no
  // cover".
  if (response.status == 404) return std::optional<CoverArt>();
  if (!response.success()) return backend_status_error("Tamber backend cover-art request failed with ", response);
  const std::string content_type = backend_image_content_type(response);
  if (response.body_error) return std::move(*response.body_error).context("Unable to read cover-art bytes");
  auto url = http::spooled_data_url(content_type, body);
  if (!url.ok()) return std::move(url).error().context("Unable to read cover-art bytes");
  return std::optional<CoverArt>(CoverArt{std::move(url).value(), "backend"});
}

}  // namespace tamber::backend
