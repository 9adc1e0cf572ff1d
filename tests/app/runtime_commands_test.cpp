/*
 * Runs the runtime commands by name through the fixture and compares their exact replies, then
 * calls the MusicBrainz error wording function directly. The link test depends on the fixture's
 * host, which records the addresses it is asked to open and can be told to fail.
 */
#include <gtest/gtest.h>

#include "app/commands/bodies/runtime_bodies.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using testing::LibraryCommandsTest;

TEST_F(LibraryCommandsTest, RuntimeInfoNamesTheVersionAndTheLoudnessAnalysisVersion) {
  auto info = ok("get_runtime_info");
  EXPECT_EQ(info.dump(), R"({"app_version":"0.1.2","loudness_analysis_version":2})");
}

TEST_F(LibraryCommandsTest, ExternalLinksOpenOnlyTrimmedHttpUrlsExactlyAsGiven) {
  EXPECT_TRUE(ok("open_external_url", {{"url", "  https://example.org/a?x=1&y=\"2\"'  \n"}}).is_null());
  EXPECT_TRUE(ok("open_external_url", {{"url", "http://example.org/"}}).is_null());
  EXPECT_EQ(host_.opened_urls, (std::vector<std::string>{"https://example.org/a?x=1&y=\"2\"'", "http://example.org/"}));

  for (const char* refused : {"ftp://example.org/", "", "   ", "HTTP://example.org/", "file:///etc/passwd",
                              "mailto:someone@example.org", "javascript:alert(1)"}) {
    SCOPED_TRACE(refused);
    EXPECT_EQ(call("open_external_url", {{"url", refused}}).error(), "Only http:// and https:// URLs can be opened");
  }
  // Still two, so no refused address reached the host.
  EXPECT_EQ(host_.opened_urls.size(), 2u);

  // The failure text stays set on the host, so this step comes after the ones that need opening to
  // work.
  host_.url_failure = "xdg-open could not be started";
  EXPECT_EQ(call("open_external_url", {{"url", "https://example.org/"}}).error(),
            "Failed to open external URL: xdg-open could not be started");
}

TEST(MusicBrainzErrorMessage, TellsRateLimitingFromOtherFailures) {
  const std::string limited = "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  const std::string general = "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
  // Neither a bare 503 nor the bare words "rate limit" is enough for the rate-limit wording.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 503 Service Unavailable: rate limit exceeded", limited},
      {"Your requests are exceeding the ALLOWABLE RATE LIMIT", limited},
      {"Too Many Requests", limited},
      {"MusicBrainz returned 429", limited},
      {"503 Service Unavailable", general},
      {"rate limit", general},
      {"", general},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(bodies::musicbrainz_error_message(text), expected) << text;
}

}  // namespace
}  // namespace tamber::app
