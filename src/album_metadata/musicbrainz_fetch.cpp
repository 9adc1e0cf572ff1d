/*
 * Fetches JSON through a MetadataHttpClient and turns each kind of failure into a worded error.
 * One path makes a single attempt under a chosen status rule; the other retries while MusicBrainz
 * is busy. Both take their value from parse_json_body.
 */
#include "album_metadata/musicbrainz_fetch.h"

#include <chrono>

namespace tamber::album_metadata {

std::optional<nlohmann::json> parse_json_body(const HttpReply& reply) {
  if (!reply.body) return std::nullopt;
  // With exceptions off, malformed text yields a discarded value, which becomes nothing here. A
  // valid JSON null is still a value.
  nlohmann::json value = nlohmann::json::parse(*reply.body, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

Result<nlohmann::json> get_json_once(MetadataHttpClient& client, const std::string& url, const RequestTexts& texts,
                                     StatusRule rule) {
  auto reply = client.get(url);
  if (!reply.ok()) return std::move(reply).error().context(texts.send_failed);
  const long status = reply->status;
  // The first rule fails only 400 to 599, so a 304 goes on to the JSON parse; the other accepts
  // only 200 to 299.
  const bool failed = rule == StatusRule::client_or_server_error ? status >= 400 && status <= 599
                                                                  : status < 200 || status > 299;
  if (failed) return Error(status_text(status)).context(texts.bad_status);
  auto value = parse_json_body(*reply);
  if (!value) return Error("body is not JSON").context(texts.invalid_json);
  return std::move(*value);
}

Result<nlohmann::json> musicbrainz_get_json(MetadataHttpClient& client, const std::string& url,
                                            const std::string& label, const Sleeper& sleep) {
  for (int attempt = 0;; ++attempt) {
    auto reply = client.get(url);
    if (!reply.ok()) return std::move(reply).error().context(label + " failed");
    if (reply->status >= 200 && reply->status <= 299) {
      auto value = parse_json_body(*reply);
      if (!value) return Error("body is not JSON").context(label + " returned invalid JSON");
      return std::move(*value);
    }
    std::string status_error = label + " returned " + status_text(reply->status) + ": " + reply->body.value_or("");
    bool busy = reply->status == 429 || reply->status == 502 || reply->status == 503 || reply->status == 504;
    // Only a busy status is retried, up to three requests in all, with pauses of 1200 and 2400 ms
    // between them. A request that gets no reply fails at once.
    if (!busy || attempt >= 2) return Error(std::move(status_error));
    sleep(std::chrono::milliseconds((attempt + 1) * 1200));
  }
}

}  // namespace tamber::album_metadata
