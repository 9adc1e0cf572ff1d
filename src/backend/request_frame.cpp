/*
 * Resolves the server's base URL, builds clients, and authenticates, sends and checks requests; it
 * also turns track references and asset addresses into URLs. A caller gets a base URL, then a
 * client of one kind, and hands both to send_backend_request, which turns a transport failure or a
 * status outside 2xx into an Error. The only shared mutable state is the table of client limits,
 * guarded by a mutex and copied when a client is built.
 */
#include "backend/request_frame.h"

#include <fmt/format.h>

#include <mutex>

#include "shared/http/url.h"
#include "shared/text.h"

namespace tamber::backend {
namespace {

using namespace std::chrono_literals;

std::mutex& limits_mutex() {
  static std::mutex m;
  return m;
}

// The enum value is the index, so the rows must stay in the order of ClientKind and a new kind
// needs its own row. The result refers into the static table: hold limits_mutex() while reading or
// writing through it.
ClientLimits& limits_slot(ClientKind kind) {
  static ClientLimits limits[] = {
      {3s, 30s, std::nullopt},
      {3s, 12s, std::nullopt},
      {3s, 90s, std::nullopt},
      {3s, std::nullopt, 30s},
  };
  return limits[static_cast<int>(kind)];
}

// This text doubles as a marker: refuse_credentials_in_backend_url recognises the refusal by this
// ending, so it must stay last in the message.
constexpr std::string_view kCredentialsInUrl = "user name and password belong in their own fields";

Result<std::string> normalise_explicit_url(std::string_view text) {
  std::string candidate(trim_unicode_white_space(text));
  if (!candidate.starts_with("http://") && !candidate.starts_with("https://")) candidate = "http://" + candidate;
  auto url = http::Url::parse(candidate);
  if (!url.ok()) {
    // Copied first, because the next statement gives the error away by move while its text is
    // still needed for the new message.
    const std::string description = url.error().message();
    return std::move(url).error().context("Invalid Tamber backend URL: " + description);
  }
  if (url->has_credentials()) return Error("Invalid Tamber backend URL: " + std::string(kCredentialsInUrl));
  // Routes begin with "/" and are appended directly, so trailing slashes left here would double up
  // in the request URL.
  std::string href = url->href();
  while (!href.empty() && href.back() == '/') href.pop_back();
  return href;
}

}  // namespace

ClientLimits client_limits(ClientKind kind) {
  std::lock_guard lock(limits_mutex());
  return limits_slot(kind);
}

// Saving and replacing happen under one lock, so no other thread can change the limits in between.
// Instances for the same kind must end in reverse order of creation, or an older one's values are
// put back over the wrong state.
ScopedClientLimits::ScopedClientLimits(ClientKind kind, ClientLimits limits) : kind_(kind) {
  std::lock_guard lock(limits_mutex());
  previous_ = limits_slot(kind);
  limits_slot(kind) = limits;
}

ScopedClientLimits::~ScopedClientLimits() {
  std::lock_guard lock(limits_mutex());
  limits_slot(kind_) = previous_;
}

Result<std::string> backend_base_url(const AppSettings& settings) {
  if (settings.library_source != LibrarySource::tamber_backend || !settings.tamber_backend_url)
    return Error(std::string(kNotConfigured));
  return *settings.tamber_backend_url;
}

// A usable explicit URL wins whatever library_source says, so an address can be probed while
// backend mode is off.
Result<std::string> resolve_backend_url(const AppSettings& settings, std::optional<std::string_view> explicit_url) {
  if (explicit_url && !is_unicode_blank(*explicit_url)) return normalise_explicit_url(*explicit_url);
  return backend_base_url(settings);
}

Status refuse_credentials_in_backend_url(std::string_view url) {
  auto normalised = normalise_explicit_url(url);
  if (!normalised.ok() && normalised.error().message().ends_with(kCredentialsInUrl)) return std::move(normalised).error();
  return {};
}

Result<http::Client> build_backend_client(ClientKind kind) {
  // A copy taken under the lock; the client is then built without holding it.
  const ClientLimits limits = client_limits(kind);
  http::ClientOptions options;
  options.user_agent = std::string(kBackendUserAgent);
  options.connect_timeout = limits.connect;
  options.total_timeout = limits.total;
  options.read_timeout = limits.between_reads;
  auto client = http::Client::build(std::move(options));
  if (!client.ok()) {
    const char* leading = kind == ClientKind::streaming ? "Unable to create Tamber backend streaming HTTP client: "
                                                        : "Unable to create Tamber backend HTTP client: ";
    return Error(leading + client.error().message());
  }
  return client;
}

// Both checks come before the request is touched, so a refusal leaves it unchanged.
Status authorize_backend_request(http::Request& request, const AppSettings& settings) {
  const auto& user = settings.tamber_backend_username;
  if (!user || is_unicode_blank(*user)) return Error("Tamber backend username is required");
  const auto& password = settings.tamber_backend_password;
  if (!password || is_unicode_blank(*password)) return Error("Tamber backend password is required");
  http::set_basic_auth(request, trim_unicode_white_space(*user), *password);
  return {};
}

Result<http::Response> with_backend_route_context(Result<http::Response> sent, std::string_view route) {
  if (sent.ok()) return sent;
  return std::move(sent).error().context("Unable to reach Tamber backend route " + std::string(route));
}

Error backend_status_error(std::string_view leading, const http::Response& response) {
  std::string detail;
  // A body that failed to read adds no detail; the error then ends with the status text. Otherwise
  // a body of " no such song\n" adds ": no such song".
  if (!response.body_error) {
    const std::string text = utf8_lossy(response.body);
    const std::string_view trimmed = trim_unicode_white_space(text);
    if (!trimmed.empty()) detail = ": " + std::string(trimmed);
  }
  return Error(std::string(leading) + http::status_text(response.status) + detail);
}

Status ensure_backend_success(const http::Response& response, std::string_view route) {
  if (response.success()) return {};
  return backend_status_error(fmt::format("Tamber backend request to {} failed with ", route), response);
}

// Credentials are checked before sending, so a missing user name fails without network traffic.
Result<http::Response> send_backend_request(const http::Client& client, const AppSettings& settings,
                                            std::string_view base_url, const BackendCall& call) {
  const std::string url = std::string(base_url) + call.route;
  http::Request request = call.json_body ? http::json_request(call.method, url, *call.json_body)
                                         : http::get_request(url);
  // Set again because get_request takes no method: a DELETE without a body would otherwise not go
  // out as DELETE.
  request.method = call.method;
  request.body_cap = call.body_cap;
  // Error replies have their own limit, so a call allowing 512 MiB still reads at most 1 MiB of an
  // error body.
  request.error_body_cap = kErrorBodyCap;
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
  TAMBER_ASSIGN_OR_RETURN(http::Response response, with_backend_route_context(client.send(request), call.route));
  TAMBER_TRY_STATUS(ensure_backend_success(response, call.route));
  return response;
}

// Works on the text alone, so it also serves URLs that do not parse. Only the part before the
// first "/", "?" or "#" is searched, which leaves an "@" in a path or query alone.
std::string url_for_message(std::string_view url) {
  const size_t scheme_end = url.find("://");
  const size_t authority_start = scheme_end == std::string_view::npos ? 0 : scheme_end + 3;
  const size_t authority_end = url.find_first_of("/?#", authority_start);
  const std::string_view authority =
      url.substr(authority_start, authority_end == std::string_view::npos ? url.npos : authority_end - authority_start);
  const size_t at = authority.rfind('@');
  if (at == std::string_view::npos) return std::string(url);
  std::string out(url.substr(0, authority_start));
  out += url.substr(authority_start + at + 1);
  return out;
}

Result<std::string> backend_track_id(std::string_view reference) {
  if (!reference.starts_with(kTrackReferencePrefix)) return Error(std::string(kInvalidTrackReference));
  const std::string_view id = reference.substr(kTrackReferencePrefix.size());
  if (is_unicode_blank(id)) return Error(std::string(kInvalidTrackReference));
  // Encoding keeps dots, so these would be dot segments of the request path
  // (and name no file of their own in the offline folder).
  if (id == "." || id == "..") return Error(std::string(kInvalidTrackReference));
  return std::string(id);
}

bool is_backend_track_reference(std::string_view reference) { return backend_track_id(reference).ok(); }

// A slash in the id is encoded too: "a/b" gives "/api/playlists/a%2Fb", still one segment.
Result<std::string> backend_playlist_path(std::string_view playlist_id) {
  if (playlist_id == "." || playlist_id == "..") return Error(std::string(kInvalidTrackReference));
  return "/api/playlists/" + http::percent_encode_segment(playlist_id);
}

Result<std::string> backend_stream_url(const AppSettings& settings, std::string_view reference, AudioQuality quality) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(std::string id, backend_track_id(reference));
  while (!base.empty() && base.back() == '/') base.pop_back();
  // mpv is handed this URL as it is: credentials never go into it.
  base = url_for_message(base);
  return base + "/api/stream/" + http::percent_encode_segment(id) + "?quality=" +
         (quality == AudioQuality::original ? "original" : "streaming");
}

std::string resolve_backend_asset_url(std::string_view base_url, std::string_view asset_url) {
  const std::string trimmed(trim_unicode_white_space(asset_url));
  if (trimmed.empty()) return trimmed;
  // Parsing without a base succeeds only for an absolute address, which is returned before
  // base_url is looked at; a bad base therefore affects relative addresses only.
  if (http::Url::parse(trimmed).ok()) return trimmed;
  auto base = http::Url::parse(base_url);
  if (!base.ok()) return trimmed;
  auto joined = http::Url::parse(trimmed, &*base);
  if (!joined.ok()) return trimmed;
  return joined->href();
}

}  // namespace tamber::backend
