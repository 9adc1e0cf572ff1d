/*
 * Checks how a backend address is probed and how the desktop bootstrap is loaded and cleaned up.
 * Loading probes the status first and asks for the bootstrap when the backend is enabled, then
 * sorts the tracks and repairs the playback session. That repair is tested both through HTTP and
 * directly on a struct. Setting a reply for a route again replaces the earlier one, which the
 * tests rely on to step through their cases.
 */
#include "backend/status_probe.h"
#include "shared/base64.h"

#include <gtest/gtest.h>

#include <cmath>

#include "backend/backend_test_support.h"
#include "backend/request_frame.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using namespace std::chrono_literals;
using backend::testing::backend_settings;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

const char* kEnabled = R"({"enabled":true,"scanning":false,"rootsConfigured":0})";

// The counts are fixed and do not depend on the tracks passed in, so a test can tell that the
// server's numbers are kept and not recounted. Both arguments are pasted in as raw JSON, so
// several tracks must already be joined by commas.
std::string bootstrap_body(const std::string& tracks, const std::string& session) {
  return R"({"library":{"tracks":[)" + tracks + R"(],"track_count":9,"album_count":8,"artist_count":7},)" +
         R"("playlists":[],"playback_session":)" + session + "}";
}

std::string track(const std::string& id, const std::string& path) {
  Track t;
  t.id = id;
  t.path = path;
  t.title = "t";
  return serialize_track(t);
}

TEST(StatusProbe, ExplicitUrlIsNormalisedAndCarriesTheStoredCredentials) {
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status", FakeReply::json(kEnabled));
  AppSettings settings = backend_settings("http://stored.invalid:1", "  ann ", "pw");
  settings.library_source = LibrarySource::local_folders;
  const std::string typed = " " + server.url().substr(7) + "/ ";
  auto status = fetch_backend_status(settings, typed);
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(status->url, server.url());
  EXPECT_TRUE(status->reachable);
  EXPECT_FALSE(status->error);
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].target, "/api/tamber/status");
  // The user name is trimmed before encoding, and the credentials come from the stored settings
  // even though the address was typed.
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + encode_base64("ann:pw"));
}

TEST(StatusProbe, StoredUrlIsProbedAsStored) {
  FakeHttpServer server;
  // A stored address is probed unchanged, so its closing slash and the leading slash of the route
  // give a double slash. The blank second argument counts as no address.
  server.reply("GET", "//api/tamber/status", FakeReply::json(kEnabled));
  auto status = fetch_backend_status(backend_settings(server.url() + "/"), "  ");
  ASSERT_TRUE(status.ok()) << status.error().message();
  EXPECT_EQ(status->url, server.url() + "/");
}

TEST(StatusProbe, EveryFailureAfterTheClientReadsAsUnreachable) {
  FakeHttpServer server;
  // The stalled replies end at the total limit: wide enough that a loaded
  // machine never trips it on the replies that do answer.
  ScopedClientLimits short_limit(ClientKind::status_probe, {30s, 5s, std::nullopt});
  const std::string at = "Unable to reach Tamber backend at " + server.url();
  // Each row must end in the same outer message. A redirect counts as a failure, a negative
  // trackCount spoils an otherwise valid status, and the last row fails through its blank password
  // although its reply is a good one.
  struct Case {
    FakeReply reply;
    std::string password;
  } cases[] = {
      {FakeReply::text(401, ""), "pw"},
      {FakeReply::text(500, "boom"), "pw"},
      {FakeReply::text(302, "").with_header("Location", "/api/tamber/status2"), "pw"},
      {FakeReply::json(R"({"enabled":true})"), "pw"},
      {FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0,"trackCount":-1})"), "pw"},
      {FakeReply::stalled(), "pw"},
      {FakeReply::json(kEnabled), " "},
  };
  for (auto& c : cases) {
    server.reply("GET", "/api/tamber/status", c.reply);
    auto status = fetch_backend_status(backend_settings(server.url(), "ann", c.password), std::nullopt);
    ASSERT_FALSE(status.ok());
    EXPECT_EQ(status.error().message(), at);
  }
  // The address is copied out before the server is destroyed at the closing brace, which leaves a
  // port where nothing should be listening.
  auto refused = [] {
    FakeHttpServer gone;
    return gone.url();
  }();
  auto status = fetch_backend_status(backend_settings(refused), std::nullopt);
  ASSERT_FALSE(status.ok());
  EXPECT_EQ(status.error().message(), "Unable to reach Tamber backend at " + refused);

  // The 401 keeps its own text underneath.
  server.reply("GET", "/api/tamber/status", FakeReply::text(401, ""));
  auto unauthorized = fetch_backend_status(backend_settings(server.url()), std::nullopt);
  // message() gives the outer text, and the cause sits behind it as the second link of the chain.
  ASSERT_EQ(unauthorized.error().chain().size(), 2u);
  EXPECT_EQ(unauthorized.error().chain()[1],
            "Tamber backend request to /api/tamber/status failed with 401 Unauthorized");
}

TEST(LoadBackendBootstrap, ProbesThenLoadsFromTheNormalisedUrl) {
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status", FakeReply::json(kEnabled));
  // Paths sort by byte value, so B comes before a and a before b, and equal paths keep their
  // incoming order: ids 1, 2, 3, 4 become 2, 3, 4, 1. A sort that is not stable could swap 3 and
  // 4.
  server.reply("GET", "/api/tamber/desktop/bootstrap",
               FakeReply::json(bootstrap_body(track("1", "tamber-track:b") + "," + track("2", "tamber-track:B") + "," +
                                                  track("3", "tamber-track:a") + "," + track("4", "tamber-track:a"),
                                              R"({"queue_paths":["x","y","z"],"current_index":7,"position_seconds":-5})")));
  const AppSettings settings = backend_settings(server.url().substr(7) + "/");
  auto payload = load_backend_bootstrap(settings);
  ASSERT_TRUE(payload.ok()) << payload.error().full_text();
  // The payload returns the settings as given; the cleaned address is used just for the requests.
  EXPECT_EQ(payload->settings, settings);
  std::vector<std::string> ids;
  for (const auto& t : payload->library.tracks) ids.push_back(t.id);
  EXPECT_EQ(ids, (std::vector<std::string>{"2", "3", "4", "1"}));
  EXPECT_EQ(payload->library.track_count, 9u);
  EXPECT_EQ(payload->playback_session.current_index, 2u);
  EXPECT_EQ(payload->playback_session.position_seconds, 0.0);
  EXPECT_EQ(payload->playback_session.base_queue_paths, payload->playback_session.queue_paths);
  EXPECT_FALSE(payload->library_change);

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].target, "/api/tamber/status");
  EXPECT_EQ(log[1].target, "/api/tamber/desktop/bootstrap");
  EXPECT_TRUE(log[1].header("Authorization"));
}

TEST(LoadBackendBootstrap, FailuresKeepTheirOwnTexts) {
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":false,"scanning":false,"rootsConfigured":0})"));
  auto disabled = load_backend_bootstrap(backend_settings(server.url()));
  EXPECT_EQ(disabled.error().message(), "The configured Tamber backend is not enabled for local library mode");
  // A single request means that the probe alone was sent and the disabled backend was not asked
  // for its bootstrap.
  EXPECT_EQ(server.requests().size(), 1u);

  server.reply("GET", "/api/tamber/status", FakeReply::json(kEnabled));
  server.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::text(500, "  "));
  EXPECT_EQ(load_backend_bootstrap(backend_settings(server.url())).error().message(),
            "Tamber backend request to /api/tamber/desktop/bootstrap failed with 500 Internal Server Error");
  server.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(R"({"library":null})"));
  EXPECT_EQ(load_backend_bootstrap(backend_settings(server.url())).error().message(),
            "Tamber backend returned unreadable JSON for /api/tamber/desktop/bootstrap");

  AppSettings local = backend_settings(server.url());
  local.library_source = LibrarySource::local_folders;
  // Clearing the log makes the final check cover just the two calls below, both of which must fail
  // before anything is sent. Port 99999 is above the limit of 65535.
  server.clear_requests();
  EXPECT_EQ(load_backend_bootstrap(local).error().message(), "Tamber backend URL is not configured");
  EXPECT_EQ(load_backend_bootstrap(backend_settings("h:99999")).error().message(),
            "Invalid Tamber backend URL: invalid port number");
  EXPECT_TRUE(server.requests().empty());
}

TEST(NormalizeBackendBootstrap, SessionEdgeCases) {
  RawDesktopBootstrap b;
  // An empty queue has no last entry to clamp to, so the index falls to 0.
  b.playback_session.current_index = 5;
  // NaN is neither below nor above 0, so a plain test for negative values would let it through.
  b.playback_session.position_seconds = std::nan("");
  b.playback_session.base_queue_paths = {"keep"};
  normalize_backend_bootstrap(b);
  EXPECT_EQ(b.playback_session.current_index, 0u);
  EXPECT_EQ(b.playback_session.position_seconds, 0.0);
  EXPECT_EQ(b.playback_session.base_queue_paths, std::vector<std::string>{"keep"});

  b.playback_session.queue_paths = {"a", "b"};
  // Index 1 of two entries and a positive position are in range, so a second pass must leave them
  // alone.
  b.playback_session.current_index = 1;
  b.playback_session.position_seconds = 12.25;
  normalize_backend_bootstrap(b);
  EXPECT_EQ(b.playback_session.current_index, 1u);
  EXPECT_EQ(b.playback_session.position_seconds, 12.25);

  Track prefix, longer;
  prefix.path = "ab";
  longer.path = "abc";
  b.library.tracks = {longer, prefix};
  normalize_backend_bootstrap(b);
  EXPECT_EQ(b.library.tracks[0].path, "ab");
}

}  // namespace
}  // namespace tamber::backend
