/*
 * Probes the server's status and loads the library, playlists and playback session from it.
 * load_backend_bootstrap always probes first, stops unless the status says enabled, and sends the
 * larger request to the URL the status carries. The decoded reply is normalised in place before
 * its parts are moved into the payload.
 */
#include "backend/status_probe.h"

#include <algorithm>
#include <cmath>

#include "backend/request_frame.h"

namespace tamber::backend {

Result<BackendStatus> fetch_backend_status(const AppSettings& settings, std::optional<std::string_view> explicit_url) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, resolve_backend_url(settings, explicit_url));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client(ClientKind::status_probe));
  // The macros return from this lambda, not from the function, so send and decode failures both
  // reach the one context message below.
  auto probe = [&]() -> Result<RawTamberStatusResponse> {
    BackendCall call;
    call.route = std::string(kStatusRoute);
    TAMBER_ASSIGN_OR_RETURN(http::Response response, send_backend_request(client, settings, base, call));
    return decode_backend_reply(std::move(response), kStatusRoute, deserialize_raw_tamber_status_response);
  };
  auto reply = probe();
  if (!reply.ok()) return std::move(reply).error().context("Unable to reach Tamber backend at " + url_for_message(base));
  return backend_status_from_reply(std::move(base), *reply);
}

Result<BootstrapPayload> load_backend_bootstrap(const AppSettings& settings) {
  TAMBER_ASSIGN_OR_RETURN(std::string stored, backend_base_url(settings));
  // Passing the stored URL as an explicit one sends it through the normalising path.
  TAMBER_ASSIGN_OR_RETURN(BackendStatus status, fetch_backend_status(settings, std::string_view(stored)));
  if (!status.enabled) return Error("The configured Tamber backend is not enabled for local library mode");
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client(ClientKind::bootstrap));
  BackendCall call;
  call.route = std::string(kBootstrapRoute);
  call.body_cap = kBootstrapBodyCap;
  TAMBER_ASSIGN_OR_RETURN(http::Response response, send_backend_request(client, settings, status.url, call));
  TAMBER_ASSIGN_OR_RETURN(RawDesktopBootstrap bootstrap,
                          decode_backend_reply(std::move(response), kBootstrapRoute, deserialize_raw_desktop_bootstrap));
  normalize_backend_bootstrap(bootstrap);
  BootstrapPayload payload;
  payload.settings = settings;
  payload.library = std::move(bootstrap.library);
  payload.playlists = std::move(bootstrap.playlists);
  payload.playback_session = std::move(bootstrap.playback_session);
  payload.library_change = std::move(bootstrap.library_change);
  return payload;
}

void normalize_backend_bootstrap(RawDesktopBootstrap& bootstrap) {
  auto& tracks = bootstrap.library.tracks;
  // Stable, so tracks with equal paths keep the server's order.
  std::stable_sort(tracks.begin(), tracks.end(), [](const Track& a, const Track& b) { return a.path < b.path; });
  auto& session = bootstrap.playback_session;
  if (session.base_queue_paths.empty()) session.base_queue_paths = session.queue_paths;
  // The empty case is separate because size() - 1 would wrap around. With three entries, an index
  // of 7 becomes 2.
  const std::uint64_t last = session.queue_paths.empty() ? 0 : session.queue_paths.size() - 1;
  session.current_index = std::min(session.current_index, last);
  // Written as a negation so that NaN, which fails every ordering comparison, becomes 0 along with
  // negative values.
  if (!(session.position_seconds > 0)) session.position_seconds = 0;
}

}  // namespace tamber::backend
