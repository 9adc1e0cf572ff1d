/*
 * Matches a two-track local album against scripted MusicBrainz replies and checks both the outcome
 * and the order of requests. The matcher searches with the artist, when there is one, and by title
 * alone, then looks up the candidates it found and scores them. The fake server picks replies by
 * request target, so the query constants must equal the encoded text exactly; a target without a
 * script gets a 404.
 */
#include "album_metadata/album_match.h"

#include <gtest/gtest.h>

#include "album_metadata/test_services.h"

namespace tamber::album_metadata {
namespace {

using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::services_for;

const std::string kArtistQuery =
    "/ws/2/release/?query=release%3A%22Night%20Songs%22%20AND%20artist%3A%22Aster%20Lane%22&fmt=json&limit=8";
const std::string kTitleQuery = "/ws/2/release/?query=release%3A%22Night%20Songs%22&fmt=json&limit=8";
const std::string kLookupSuffix = "?inc=recordings+artist-credits&fmt=json";

// Track lengths are in milliseconds, and the release group id is derived from the release id, so
// rel-a yields rg-rel-a and the override rows show which release they came from.
std::string release_json(const std::string& id, const std::string& title, const std::string& artist) {
  return R"({"id":")" + id + R"(","title":")" + title + R"(","date":"2011-05-03",)" +
         R"("artist-credit":[{"name":")" + artist + R"("}],"release-group":{"id":"rg-)" + id + R"("},)" +
         R"("media":[{"position":1,"tracks":[)" +
         R"({"id":"t1","position":1,"title":"Dusk","length":200000,"recording":{"id":"rec1"}},)" +
         R"({"id":"t2","position":2,"title":"Dawn","length":180000,"recording":{"id":"rec2"}}]}]})";
}

std::vector<Track> album_tracks() {
  std::vector<Track> tracks(2);
  tracks[0].path = "/m/1.flac";
  tracks[0].title = "Dusk";
  tracks[0].track_number = 1;
  tracks[0].duration_seconds = 200;
  tracks[1].path = "/m/2.flac";
  tracks[1].title = "Dawn";
  tracks[1].track_number = 2;
  // One second off the release's 180000 ms; a small gap like this must not stop the match.
  tracks[1].duration_seconds = 181;
  return tracks;
}

TEST(AlbumMatch, SearchesWithAndWithoutTheArtistAndLooksEachReleaseUpOnce) {
  FakeHttpServer server;
  // Only rel-a survives this reply: its id is trimmed, 69 falls below the accepted score while 70
  // in the next reply passes, a blank id is dropped, and so is a score sent as text.
  server.reply("GET", kArtistQuery,
               FakeReply::json(R"({"releases":[{"id":" rel-a ","score":100},{"id":"low","score":69},)"
                               R"({"id":"  ","score":100},{"id":"text","score":"99"}]})"));
  server.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[{"id":"rel-a","score":90},{"id":"rel-b","score":70}]})"));
  server.reply("GET", "/ws/2/release/rel-a" + kLookupSuffix,
               FakeReply::json(release_json("rel-a", "Night Songs", "Aster Lane")));
  server.reply("GET", "/ws/2/release/rel-b" + kLookupSuffix,
               FakeReply::json(release_json("rel-b", "Other Songs", "Someone Else")));
  auto services = services_for(server);

  auto outcome = match_album_to_release(services, "Night Songs", "Aster Lane", album_tracks());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  std::vector<std::string> targets;
  for (const auto& r : server.requests()) targets.push_back(r.target);
  // Both searches come before the first lookup, and rel-a is looked up once though both replies
  // name it.
  EXPECT_EQ(targets, (std::vector<std::string>{kArtistQuery, kTitleQuery, "/ws/2/release/rel-a" + kLookupSuffix,
                                               "/ws/2/release/rel-b" + kLookupSuffix}));
  EXPECT_EQ(outcome->status, AlbumMetadataRefreshStatus::matched);
  EXPECT_EQ(outcome->source_url, server.url() + "/release/rel-a");
  ASSERT_EQ(outcome->overrides.size(), 2u);
  EXPECT_EQ(outcome->overrides[0].release_group_mbid, "rg-rel-a");
  EXPECT_EQ(outcome->overrides[1].recording_mbid, "rec2");
  EXPECT_EQ(outcome->overrides[1].year, 2011);
}

TEST(AlbumMatch, AQueryFailureCountsOnlyWhenNoQueryFoundACandidate) {
  FakeHttpServer server;
  server.reply("GET", kArtistQuery, FakeReply::text(500, "broken"));
  server.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[{"id":"rel-a","score":90}]})"));
  server.reply("GET", "/ws/2/release/rel-a" + kLookupSuffix,
               FakeReply::json(release_json("rel-a", "Night Songs", "Aster Lane")));
  auto services = services_for(server);
  auto outcome = match_album_to_release(services, "Night Songs", "Aster Lane", album_tracks());
  ASSERT_TRUE(outcome.ok()) << outcome.error().message();
  EXPECT_EQ(outcome->status, AlbumMetadataRefreshStatus::matched);

  // With the title search now empty, no candidate is left to outweigh the failed artist search, so
  // its 500 becomes the result.
  server.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[]})"));
  auto failed = match_album_to_release(services, "Night Songs", "Aster Lane", album_tracks());
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "MusicBrainz release search returned 500 Internal Server Error: broken");
}

TEST(AlbumMatch, AFailedLookupEndsTheMatching) {
  FakeHttpServer server;
  // rel-b has no scripted lookup and gets a 404. That error is the result even though rel-a would
  // match by itself.
  server.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[{"id":"rel-a","score":90},{"id":"rel-b","score":90}]})"));
  server.reply("GET", "/ws/2/release/rel-a" + kLookupSuffix,
               FakeReply::json(release_json("rel-a", "Night Songs", "Aster Lane")));
  auto services = services_for(server);
  auto outcome = match_album_to_release(services, "Night Songs", std::nullopt, album_tracks());
  ASSERT_FALSE(outcome.ok());
  EXPECT_EQ(outcome.error().message(), "MusicBrainz release lookup returned 404 Not Found: no scripted reply");
}

TEST(AlbumMatch, AReleaseIdEntersItsLookupAsOnePathSegment) {
  FakeHttpServer server;
  // Sent raw, the slash, ? and # would change the path or start a query or fragment; encoded they
  // become %2F, %3F and %23.
  server.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[{"id":"../x?y#z","score":90}]})"));
  auto services = services_for(server);
  (void)match_album_to_release(services, "Night Songs", std::nullopt, album_tracks());
  auto requests = server.requests();
  // One title search, since no artist is given, and one lookup. The lookup is unscripted, so only
  // its target matters and the result is discarded.
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[1].target, "/ws/2/release/..%2Fx%3Fy%23z" + kLookupSuffix);
}

}  // namespace
}  // namespace tamber::album_metadata
