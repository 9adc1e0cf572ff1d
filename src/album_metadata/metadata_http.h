#pragma once
// What the enrichment code needs of HTTP: plain GETs of the outside metadata
// services through a client that sends our User-Agent, plus the base
// addresses of those services and the pause of the retrying fetch. Tests
// point the addresses at fake servers and replace the pause.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace tamber::album_metadata {

// Replies above this size are not read (their body counts as unreadable).
inline constexpr std::size_t kMetadataBodyCap = 16u * 1024u * 1024u;

struct HttpReply {
  long status = 0;
  // Nothing when the body could not be read whole (broken off, over the cap).
  std::optional<std::string> body;
  std::optional<std::string> content_type;
};

class MetadataHttpClient {
 public:
  virtual ~MetadataHttpClient() = default;
  // An error when the request could not be sent or no reply arrived in time.
  virtual Result<HttpReply> get(const std::string& url) = 0;
};

struct ClientOptions {
  std::string user_agent;
  std::chrono::seconds total_timeout{10};
};

using ClientFactory = std::function<Result<std::unique_ptr<MetadataHttpClient>>(const ClientOptions&)>;
using Sleeper = std::function<void(std::chrono::milliseconds)>;

// Base addresses (scheme and host, no trailing slash) of the outside services
// and the contact address of our User-Agent.
struct Endpoints {
  std::string musicbrainz = "https://musicbrainz.org";
  std::string wikidata = "https://www.wikidata.org";
  std::string wikipedia = "https://en.wikipedia.org";
  std::string commons = "https://commons.wikimedia.org";
  std::string contact = "com.corvinhatch.tamber";

  // The built-in addresses, each replaced by a test run's override
  // (musicbrainz, wikidata, wikipedia, commons, contact) where one is set.
  static Endpoints current();
};

std::string metadata_user_agent(const Endpoints& endpoints);

// Everything a lookup or refresh reaches the outside through.
struct MetadataServices {
  Endpoints endpoints;
  ClientFactory make_client;
  Sleeper sleep;

  // The current endpoints, the libcurl client and a pause on the runtime's
  // timer (a task parks through it).
  static MetadataServices standard();
};

// The tag-refresh client (15 s) and the info client (10 s); "Failed to build
// HTTP client" over the cause when the client cannot be made.
Result<std::unique_ptr<MetadataHttpClient>> build_musicbrainz_client(const MetadataServices& services);
Result<std::unique_ptr<MetadataHttpClient>> build_metadata_http_client(const MetadataServices& services);

// Keeps ASCII letters, digits and "-._~"; every other byte becomes %XX.
std::string percent_encode(std::string_view text);
// "%" and two hex digits become that byte; everything else stays.
std::string percent_decode(std::string_view text);

// "429 Too Many Requests"; "<unknown status code>" without a standard phrase.
std::string status_text(long status);

}  // namespace tamber::album_metadata
