/*
 * Turns each track operation into an HTTP call whose URL, track id and client are all resolved
 * before sending. The four writes go through post_track_write, each giving it a route and a lambda
 * that builds the JSON body from the id. Rating, favourite and BPM then call
 * load_backend_bootstrap, so their callers get state read after the write, while a scrobble ends
 * with the bare status. The gain read repeats the same preparation itself because it needs a hook
 * on the response head and its own handling of 404.
 */
#include "backend/track_operations.h"

#include <algorithm>

#include "backend/backend_records.h"
#include "backend/request_bodies.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "shared/http/url.h"

namespace tamber::backend {
namespace {

// Gate, reference, client, then one POST whose reply body is not read; the
// body is made from the server track id.
template <class MakeBody>
Status post_track_write(const AppSettings& settings, std::string_view reference, std::string_view route,
                        MakeBody make_body) {
  // All three lookups come before the POST, so a failure in one of them returns with the write
  // unsent.
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(std::string id, backend_track_id(reference));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  BackendCall call;
  call.method = "POST";
  call.route = std::string(route);
  call.json_body = to_body(make_body(std::move(id)));
  auto sent = send_backend_request(client, settings, base, call);
  if (!sent.ok()) return std::move(sent).error();
  return {};
}

}  // namespace

Status scrobble_backend_track(const AppSettings& settings, std::string_view reference) {
  return post_track_write(settings, reference, "/api/scrobble", [](std::string id) { return ScrobbleBody{std::move(id)}; });
}

Result<BootstrapPayload> rate_backend_track(const AppSettings& settings, std::string_view reference,
                                            std::optional<std::int64_t> rating) {
  // For example 7 is sent as 5 and -2 as 0; a missing rating also becomes 0, so the request cannot
  // tell it from an explicit 0.
  const std::int64_t sent = rating ? std::clamp<std::int64_t>(*rating, 0, 5) : 0;
  TAMBER_TRY_STATUS(post_track_write(settings, reference, "/api/tracks/rating",
                                     [&](std::string id) { return TrackRatingBody{std::move(id), sent}; }));
  // Reached only when the write succeeded. An error from here means the reload failed, not that
  // the rating was left unsent; the favourite and BPM writes behave the same way.
  return load_backend_bootstrap(settings);
}

Result<BootstrapPayload> favorite_backend_track(const AppSettings& settings, std::string_view reference, bool favorite) {
  TAMBER_TRY_STATUS(post_track_write(settings, reference, "/api/tracks/favorite",
                                     [&](std::string id) { return TrackFavoriteBody{std::move(id), favorite}; }));
  return load_backend_bootstrap(settings);
}

Result<BootstrapPayload> save_backend_track_bpm(const AppSettings& settings, std::string_view reference,
                                                std::optional<std::int64_t> bpm, MetadataEditMode mode) {
  std::optional<std::int64_t> sent;
  // 0 and -5 both go out as 1 and 128 is unchanged, while an absent BPM stays empty and so remains
  // distinct from a low one.
  if (bpm) sent = std::max<std::int64_t>(*bpm, 1);
  TAMBER_TRY_STATUS(post_track_write(settings, reference, "/api/tracks/bpm",
                                     [&](std::string id) { return TrackBpmBody{std::move(id), sent, mode}; }));
  return load_backend_bootstrap(settings);
}

Result<std::optional<float>> fetch_backend_track_gain(const AppSettings& settings, std::string_view reference) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(std::string id, backend_track_id(reference));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  // The id is encoded as a single path segment, so a slash or question mark inside it cannot
  // change the route.
  const std::string route = "/api/tamber/desktop/track-gain/" + http::percent_encode_segment(id);
  http::Request request = http::get_request(base + route);
  request.error_body_cap = kErrorBodyCap;
  // 404 means the server holds no gain: its body is not read.
  request.on_head = [](const http::Response& head) { return head.status != 404; };
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
  TAMBER_ASSIGN_OR_RETURN(http::Response response, with_backend_route_context(client.send(request), route));
  // Tested before the success check, so a missing gain comes back as an empty optional and not as
  // an error.
  if (response.status == 404) return std::optional<float>();
  TAMBER_TRY_STATUS(ensure_backend_success(response, route));
  TAMBER_ASSIGN_OR_RETURN(RawTrackGain gain, decode_backend_reply(std::move(response), route, deserialize_raw_track_gain));
  return std::optional<float>(gain.gain_db);
}

}  // namespace tamber::backend
