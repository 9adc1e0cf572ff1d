#include "app/commands/enrichment_commands.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace tamber::app {
namespace {

TEST(MusicBrainzErrorMessage, TellsRateLimitingFromOtherFailures) {
  const std::string limited = "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  const std::string general = "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 503 Service Unavailable: rate limit exceeded", limited},
      {"Your requests are exceeding the ALLOWABLE RATE LIMIT", limited},
      {"Too Many Requests", limited},
      {"MusicBrainz returned 429", limited},
      {"503 Service Unavailable", general},
      {"rate limit", general},
      {"", general},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(musicbrainz_error_message(text), expected) << text;
}

}  // namespace
}  // namespace tamber::app
