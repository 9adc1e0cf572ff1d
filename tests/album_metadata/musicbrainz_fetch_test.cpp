/*
 * Checks how a MusicBrainz GET behaves: which replies are tried again, what error text a failure
 * gives, which headers go out, and that two searches do not run at the service together.
 * fetch_with plays a list of replies to a fresh client and returns the parsed value with the
 * recorded pauses and the request count. Pauses go through the services' sleep function, so the
 * retry tests check their lengths without waiting them out.
 */
#include "album_metadata/musicbrainz_fetch.h"

#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "album_metadata/album_match.h"
#include "album_metadata/test_services.h"

namespace tamber::album_metadata {
namespace {

using namespace std::chrono_literals;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::RecordedSleeps;
using testing::services_for;

struct Fetch {
  Result<nlohmann::json> value;
  std::vector<std::chrono::milliseconds> waits;
  std::size_t sends;
};

// The replies are handed out in order, one per request, so a list of three covers a first try and
// two retries. EXPECT_TRUE is used because ASSERT_TRUE only compiles in a function that returns
// void.
Fetch fetch_with(std::vector<FakeReply> replies) {
  FakeHttpServer server;
  server.reply("GET", "/ws/2/release/x", std::move(replies));
  auto sleeps = std::make_shared<RecordedSleeps>();
  auto services = services_for(server, sleeps);
  auto client = build_musicbrainz_client(services);
  EXPECT_TRUE(client.ok());
  auto value = musicbrainz_get_json(**client, server.url() + "/ws/2/release/x", "MusicBrainz release search",
                                    services.sleep);
  return {std::move(value), sleeps->taken(), server.requests().size()};
}

TEST(MusicBrainzFetch, BusyRepliesAreRetriedWithGrowingPauses) {
  auto once = fetch_with({FakeReply::text(503, "busy"), FakeReply::json(R"({"ok":true})")});
  ASSERT_TRUE(once.value.ok()) << once.value.error().message();
  EXPECT_EQ((*once.value)["ok"], true);
  EXPECT_EQ(once.sends, 2u);
  EXPECT_EQ(once.waits, (std::vector<std::chrono::milliseconds>{1200ms}));

  // The third busy reply is final: two pauses, 1200 ms and then twice that, separate three sends,
  // and the message quotes the last body.
  auto thrice = fetch_with({FakeReply::text(429, "slow down 1"), FakeReply::text(429, "slow down 2"),
                            FakeReply::text(429, "slow down 3")});
  ASSERT_FALSE(thrice.value.ok());
  EXPECT_EQ(thrice.value.error().message(), "MusicBrainz release search returned 429 Too Many Requests: slow down 3");
  EXPECT_EQ(thrice.sends, 3u);
  EXPECT_EQ(thrice.waits, (std::vector<std::chrono::milliseconds>{1200ms, 2400ms}));
}

TEST(MusicBrainzFetch, OtherFailuresAreNotRetried) {
  // Each reply here is requested once and given up on. In the capped case the message keeps "oops"
  // plus 1048572 dots, 1048576 bytes together. The empty 204 is a success status, so it fails as
  // JSON and not as an HTTP error.
  const std::vector<std::pair<FakeReply, std::string>> cases = {
      {FakeReply::text(500, "oops"), "MusicBrainz release search returned 500 Internal Server Error: oops"},
      {FakeReply::text(404, "gone"), "MusicBrainz release search returned 404 Not Found: gone"},
      // An error body past its 1 MiB cap: the text read up to the cap is kept.
      {FakeReply::text(500, "oops" + std::string(2 << 20, '.')),
       "MusicBrainz release search returned 500 Internal Server Error: oops" + std::string((1 << 20) - 4, '.')},
      {FakeReply::bytes("<html>hi</html>", "text/html"), "MusicBrainz release search returned invalid JSON"},
      {FakeReply::bytes("", "application/json", 204), "MusicBrainz release search returned invalid JSON"},
      {FakeReply::json(R"({"a":1})").cut_off_after(3), "MusicBrainz release search returned invalid JSON"},
      // Valid JSON, but past the 16 MiB that a metadata reply may take.
      {FakeReply::json(std::string(kMetadataBodyCap, ' ') + "{}"), "MusicBrainz release search returned invalid JSON"},
  };
  for (const auto& [reply, message] : cases) {
    auto f = fetch_with({reply});
    ASSERT_FALSE(f.value.ok()) << message;
    EXPECT_EQ(f.value.error().message(), message);
    EXPECT_EQ(f.sends, 1u) << message;
    EXPECT_TRUE(f.waits.empty()) << message;
  }
}

TEST(MusicBrainzFetch, AnUnreachableServiceFailsAtOnce) {
  // Nothing listens on port 1 of the loopback address.
  const std::string url = "http://127.0.0.1:1/ws/2/release/x";
  MetadataServices services = MetadataServices::standard();
  // Stands in for the real pause so that a retry after a failed connection would fail the test.
  services.sleep = [](std::chrono::milliseconds) { ADD_FAILURE() << "no pause expected"; };
  auto client = build_musicbrainz_client(services);
  auto value = musicbrainz_get_json(**client, url, "MusicBrainz release lookup", services.sleep);
  ASSERT_FALSE(value.ok());
  EXPECT_EQ(value.error().message(), "MusicBrainz release lookup failed");
}

TEST(MusicBrainzFetch, RequestsCarryOurUserAgentAndNoCredentials) {
  FakeHttpServer server;
  server.reply("GET", "/ws/2/release/x", FakeReply::json("{}"));
  auto services = services_for(server);
  auto client = build_musicbrainz_client(services);
  ASSERT_TRUE(musicbrainz_get_json(**client, server.url() + "/ws/2/release/x", "label", services.sleep).ok());
  auto requests = server.requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].header("User-Agent"), "Tamber/0.1 (com.corvinhatch.tamber)");
  EXPECT_EQ(requests[0].header("Authorization"), std::nullopt);
}

TEST(MusicBrainzFetch, TwoSearchesAtOnceNeverOverlapAtTheService) {
  FakeHttpServer server;
  const std::string first = "/ws/2/release/?query=release%3A%22One%22&fmt=json&limit=8";
  const std::string second = "/ws/2/release/?query=release%3A%22Two%22&fmt=json&limit=8";
  server.reply("GET", first, FakeReply::json(R"({"releases":[]})").held_by("first"));
  server.reply("GET", second, FakeReply::json(R"({"releases":[]})"));
  auto services = services_for(server);

  // Each search builds its own client, so whatever keeps them apart has to lie outside the client.
  auto search = [&](std::string title) {
    auto client = build_musicbrainz_client(services);
    return search_release_candidates(**client, services, title, std::nullopt).ok();
  };
  // launch::async forces a thread of its own; a deferred call would not run before get(), and the
  // wait for the held reply would find nothing.
  auto a = std::async(std::launch::async, search, "One");
  ASSERT_TRUE(server.wait_held("first"));
  auto b = std::async(std::launch::async, search, "Two");
  // Gives the second search time to reach the server if nothing stops it; the count must still be
  // 1 afterwards.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(server.requests().size(), 1u) << "the second search was sent while the first held the gate";
  // Has to come before a.get(), which waits for the held reply.
  server.release("first");
  EXPECT_TRUE(a.get());
  EXPECT_TRUE(b.get());
  EXPECT_EQ(server.requests().size(), 2u);
}

}  // namespace
}  // namespace tamber::album_metadata
