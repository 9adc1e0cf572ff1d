#pragma once
// The retrying GET of the album tag refresh: busy replies (429, 502, 503, 504)
// are sent again after 1.2 s and 2.4 s; everything else fails at once.

#include <string>

#include <nlohmann/json.hpp>

#include "album_metadata/metadata_http.h"
#include "shared/result.h"

namespace tamber::album_metadata {

// Error texts begin with `label`: "<label> failed", "<label> returned invalid
// JSON", "<label> returned <status>: <body>".
Result<nlohmann::json> musicbrainz_get_json(MetadataHttpClient& client, const std::string& url,
                                            const std::string& label, const Sleeper& sleep);

// The failure texts of one kind of request without retries.
struct RequestTexts {
  std::string send_failed;
  std::string bad_status;
  std::string invalid_json;
};

// Which statuses count as a failed reply: 400 to 599 only, or everything
// outside 200 to 299.
enum class StatusRule { client_or_server_error, outside_2xx };

// One GET whose reply is parsed as JSON; the texts name each failure.
Result<nlohmann::json> get_json_once(MetadataHttpClient& client, const std::string& url, const RequestTexts& texts,
                                     StatusRule rule);

// The body of a reply parsed as JSON, or nothing when it is missing or not JSON.
std::optional<nlohmann::json> parse_json_body(const HttpReply& reply);

}  // namespace tamber::album_metadata
