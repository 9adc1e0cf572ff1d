/*
 * Supplies the HTTP side of the metadata lookups: service addresses, clients and small URL
 * helpers. MetadataServices::standard bundles the current endpoints, a client factory and a pause.
 * The two build functions run that factory with their own time limit and a User-Agent made from
 * the endpoints' contact. The resulting client turns each libcurl response into an HttpReply, in
 * which the status and the body are judged separately.
 */
#include "album_metadata/metadata_http.h"

#include <fmt/format.h>


#include "platform/service_overrides.h"
#include "platform/http_client.h"
#include "shared/http/url.h"
#include "shared/task_fibers.h"

namespace tamber::album_metadata {

namespace {

// The trailing slashes of an override are stripped because callers append paths that start with
// "/", such as "/ws/2/release/".
std::string base_or(std::string_view name, std::string fallback) {
  if (auto url = platform::service_base_url(name)) {
    std::string base = *url;
    while (!base.empty() && base.back() == '/') base.pop_back();
    return base;
  }
  return fallback;
}

class CurlMetadataClient final : public MetadataHttpClient {
 public:
  explicit CurlMetadataClient(http::Client client) : client_(std::move(client)) {}

  Result<HttpReply> get(const std::string& url) override {
    http::Request request = http::get_request(url);
    request.body_cap = kMetadataBodyCap;
    TAMBER_ASSIGN_OR_RETURN(auto response, client_.send(request));
    HttpReply reply;
    reply.status = response.status;
    reply.content_type = response.header("Content-Type");
    // A body that broke off or passed the cap is left unset, yet the call still succeeds, so
    // callers can still act on the status.
    if (!response.body_error) reply.body = std::move(response.body);
    return reply;
  }

 private:
  http::Client client_;
};

Result<std::unique_ptr<MetadataHttpClient>> build_client(const MetadataServices& services,
                                                          std::chrono::seconds timeout) {
  // Calling an empty std::function would throw, so a missing factory is reported as an ordinary
  // error with the same outer message as a factory that fails.
  if (!services.make_client) return Error("no HTTP client").context("Failed to build HTTP client");
  ClientOptions options{metadata_user_agent(services.endpoints), timeout};
  auto client = services.make_client(options);
  if (!client.ok()) return std::move(client).error().context("Failed to build HTTP client");
  return client;
}

// The value 0 to 15 of a hex digit in either case, or -1 for any other character.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

Endpoints Endpoints::current() {
  Endpoints e;
  // The member's built-in default is passed as the fallback, so it stays where no override is set.
  e.musicbrainz = base_or("musicbrainz", e.musicbrainz);
  e.wikidata = base_or("wikidata", e.wikidata);
  e.wikipedia = base_or("wikipedia", e.wikipedia);
  e.commons = base_or("commons", e.commons);
  // The contact is text for the User-Agent and not a base address, so it is taken as it is,
  // without stripping slashes.
  if (auto contact = platform::service_base_url("contact")) e.contact = *contact;
  return e;
}

std::string metadata_user_agent(const Endpoints& endpoints) {
  return "Tamber/0.1 (" + endpoints.contact + ")";
}

Result<std::unique_ptr<MetadataHttpClient>> build_musicbrainz_client(const MetadataServices& services) {
  return build_client(services, std::chrono::seconds(15));
}

Result<std::unique_ptr<MetadataHttpClient>> build_metadata_http_client(const MetadataServices& services) {
  return build_client(services, std::chrono::seconds(10));
}

std::string percent_encode(std::string_view text) { return http::percent_encode_segment(text); }

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Both digits must lie inside the text: "%2F" at the very end still decodes, while "%2" is
    // copied as it stands.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        // For "%2F" this is 2 * 16 + 15 = 47, the byte of "/".
        out += static_cast<char>(hi * 16 + lo);
        // Skips the two digits; the loop's own step passes the "%". Decoded bytes are not examined
        // again, so "%2541" becomes "%41" and not "A".
        i += 2;
        continue;
      }
    }
    out += text[i];
  }
  return out;
}

std::string status_text(long status) { return http::status_text(static_cast<int>(status)); }

MetadataServices MetadataServices::standard() {
  MetadataServices services;
  services.endpoints = Endpoints::current();
  services.make_client = [](const ClientOptions& options) -> Result<std::unique_ptr<MetadataHttpClient>> {
    http::ClientOptions http_options;
    http_options.user_agent = options.user_agent;
    http_options.total_timeout = std::chrono::duration_cast<std::chrono::milliseconds>(options.total_timeout);
    // The metadata services carry no credentials, so following their
    // redirects (within http and https) is safe.
    http_options.follow_redirects = true;
    TAMBER_ASSIGN_OR_RETURN(auto client, http::Client::build(std::move(http_options)));
    return std::unique_ptr<MetadataHttpClient>(std::make_unique<CurlMetadataClient>(std::move(client)));
  };
  services.sleep = [](std::chrono::milliseconds wait) { fibers::sleep_for(wait); };
  return services;
}

}  // namespace tamber::album_metadata
