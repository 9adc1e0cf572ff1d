/*
 * Checks the command that reports version data and the one that hands web links to the host. The
 * test host records each URL it is given and can be told to fail, so no browser is needed.
 */
#include <gtest/gtest.h>

#include "app/commands/runtime_commands.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using testing::LibraryCommandsTest;

TEST_F(LibraryCommandsTest, RuntimeInfoNamesTheVersionAndTheLoudnessAnalysisVersion) {
  auto info = ok("get_runtime_info");
  // Compares the whole serialized object, so a version change or an added field must be matched
  // here.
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
  // Still the two earlier URLs, so no refused one reached the host.
  EXPECT_EQ(host_.opened_urls.size(), 2u);

  host_.url_failure = "xdg-open could not be started";
  EXPECT_EQ(call("open_external_url", {{"url", "https://example.org/"}}).error(),
            "Failed to open external URL: xdg-open could not be started");
}

}  // namespace
}  // namespace tamber::app
