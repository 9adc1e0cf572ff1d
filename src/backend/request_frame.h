#pragma once
// The frame every request to the library server goes through: the backend-mode
// gate and base URL, a client built for the one operation, the request URL
// (base + route, nothing inserted), Basic authentication from the settings,
// sending, the status check and the decoding of a reply record, each with its
// one message. Nothing is kept between operations.

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kBackendUserAgent = "TamberDesktop/0.1";
inline constexpr std::string_view kNotConfigured = "Tamber backend URL is not configured";
inline constexpr std::string_view kInvalidTrackReference = "Invalid backend track reference";
inline constexpr std::string_view kTrackReferencePrefix = "tamber-track:";

enum class ClientKind {
  standard,      // 3 s connect, 30 s total
  status_probe,  // 3 s connect, 12 s total
  bootstrap,     // 3 s connect, 90 s total
  streaming,     // 3 s connect, 30 s between reads, no total
};

struct ClientLimits {
  std::optional<std::chrono::milliseconds> connect;
  std::optional<std::chrono::milliseconds> total;
  std::optional<std::chrono::milliseconds> between_reads;
};

ClientLimits client_limits(ClientKind kind);

// Replaces the limits of one client kind while it lives (tests only: a stalled
// fake server should not cost 30 s).
class ScopedClientLimits {
 public:
  ScopedClientLimits(ClientKind kind, ClientLimits limits);
  ~ScopedClientLimits();
  ScopedClientLimits(const ScopedClientLimits&) = delete;
  ScopedClientLimits& operator=(const ScopedClientLimits&) = delete;

 private:
  ClientKind kind_;
  ClientLimits previous_;
};

// Bodies read whole are capped; over the cap the read fails.
inline constexpr std::size_t kBootstrapBodyCap = 512 * http::kMiB;
inline constexpr std::size_t kReplyBodyCap = 32 * http::kMiB;
inline constexpr std::size_t kErrorBodyCap = 1 * http::kMiB;

// The stored base URL, exactly as stored, in backend mode; else
// "Tamber backend URL is not configured".
Result<std::string> backend_base_url(const AppSettings& settings);

// An explicit URL that is not blank: trimmed, "http://" put in front unless it
// begins with "http://" or "https://", parsed, serialised and stripped of
// trailing "/". Otherwise the stored URL as stored (backend mode only).
Result<std::string> resolve_backend_url(const AppSettings& settings, std::optional<std::string_view> explicit_url);

// The check save_settings applies to a URL it is about to store. The URL is
// stored as given (a URL that does not parse fails when it is used), but one
// that carries a user name or password is refused, so the password never ends
// up in the settings table or in a message.
Status refuse_credentials_in_backend_url(std::string_view url);

// "Unable to create Tamber backend HTTP client: {}" (the streaming kind names
// its own client) when the client cannot be built.
Result<http::Client> build_backend_client(ClientKind kind = ClientKind::standard);

// Basic authentication of the trimmed user name and the password as stored;
// "Tamber backend username is required" first, then the password's message.
Status authorize_backend_request(http::Request& request, const AppSettings& settings);

// "Unable to reach Tamber backend route {}" over the send failure.
Result<http::Response> with_backend_route_context(Result<http::Response> sent, std::string_view route);

// The status error of a reply outside 200..299: `leading` (for example
// "Tamber backend request to /api/x failed with "), the status text and ": "
// with the trimmed body when it is not blank.
Error backend_status_error(std::string_view leading, const http::Response& response);

// 2xx passes; anything else is "Tamber backend request to {} failed with {}{}".
Status ensure_backend_success(const http::Response& response, std::string_view route);

// "Tamber backend returned unreadable JSON for {}" over a read or parse failure.
template <class T>
Result<T> with_backend_json_context(Result<T> decoded, std::string_view route) {
  if (decoded.ok()) return decoded;
  return std::move(decoded).error().context("Tamber backend returned unreadable JSON for " + std::string(route));
}

// One request through the frame on an already built client: request URL
// `base + route`, optional JSON body, authentication, sending and the status
// check. The reply's body has been read (up to `body_cap`) for decoding.
struct BackendCall {
  std::string method = "GET";
  std::string route;
  std::optional<std::string> json_body;
  std::size_t body_cap = kReplyBodyCap;
};
Result<http::Response> send_backend_request(const http::Client& client, const AppSettings& settings,
                                            std::string_view base_url, const BackendCall& call);

// Reads the body of a successful reply with `reader`, under the JSON context.
template <class Reader>
auto decode_backend_reply(http::Response&& response, std::string_view route, Reader reader)
    -> decltype(reader(std::string_view{})) {
  auto body = std::move(response).take_body();
  if (!body.ok()) return with_backend_json_context(decltype(reader(std::string_view{}))(std::move(body).error()), route);
  return with_backend_json_context(reader(std::string_view(*body)), route);
}

// A URL text fit for messages: any user name and password are left out.
std::string url_for_message(std::string_view url);

// ---------------------------------------------------------------------------
// Track references, routes and asset addresses

// The server track id of a "tamber-track:" reference (untrimmed), or
// "Invalid backend track reference" for a blank id and for "." and "..", which
// would not stay one segment of a request path.
Result<std::string> backend_track_id(std::string_view reference);
// True for a reference backend_track_id accepts.
bool is_backend_track_reference(std::string_view reference);

// "/api/playlists/" followed by the id percent-encoded as one segment; "." and
// "..", which encoding keeps and a request path would resolve away, are
// refused with the track references' text.
Result<std::string> backend_playlist_path(std::string_view playlist_id);

// The stored URL without trailing "/", "/api/stream/", the encoded id and
// "?quality=streaming" or "?quality=original".
Result<std::string> backend_stream_url(const AppSettings& settings, std::string_view reference, AudioQuality quality);

// An address the server named, made fetchable: trimmed; kept when absolute;
// else resolved against the base URL; kept as trimmed when that fails.
std::string resolve_backend_asset_url(std::string_view base_url, std::string_view asset_url);

}  // namespace tamber::backend
