/*
 * Checks how an album's description is found, first the choice among search hits and the composed
 * sentence as plain functions, then the whole chain of requests against a fake HTTP server. The
 * fixture registers the search replies, each flow test adds the later replies it needs, and the
 * recorded targets show which requests were sent and in what order. The tests count on a reply
 * being served repeatedly and on a second reply for the same target replacing the first.
 */
#include "album/album_info_lookup.h"

#include <gtest/gtest.h>

#include "album_metadata/test_services.h"

namespace tamber::album {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Builds one search hit. The default title is the wanted one, so most cases differ in score and
// type alone.
json hit(std::string id, int score, std::string type, std::string title = "Night Songs") {
  return json{{"id", std::move(id)}, {"score", score}, {"primary-type", std::move(type)}, {"title", std::move(title)}};
}

TEST(AlbumInfoLookup, PickPrefersExactTitlesThenTypeThenScoreThenTheLaterHit) {
  // A score of 79 is refused and 80 accepted. An album at 85 beats an EP at 100, but an exact
  // title on a single at 85 beats an album called "Other" at 100. Two albums at 90 tie and the
  // later one wins, although its type is spelled "album", so case does not count in types. In the
  // last case a hit without a type loses at 100 to a typed one at 80.
  const std::vector<std::pair<json, std::optional<std::string>>> cases = {
      {json::array({hit("a", 79, "Album")}), std::nullopt},
      {json::array({hit("a", 80, "Album")}), "a"},
      {json::array({json{{"id", "a"}, {"score", 90.0}, {"title", "Night Songs"}}}), std::nullopt},
      {json::array({hit("ep", 100, "EP"), hit("album", 85, "Album")}), "album"},
      {json::array({hit("album", 100, "Album", "Other"), hit("single", 85, "Single")}), "single"},
      {json::array({hit("first", 90, "Album"), hit("second", 90, "album")}), "second"},
      {json::array({hit("high", 95, "Album"), hit("low", 90, "Album")}), "high"},
      {json::array({json{{"id", "untyped"}, {"score", 100}, {"title", "Night Songs"}}, hit("odd", 80, "Broadcast")}),
       "odd"},
  };
  // The wanted title has outer spaces and other capitals, so the cases also show that titles are
  // compared trimmed and without regard to case.
  for (const auto& [groups, expected] : cases) EXPECT_EQ(pick_release_group(groups, " NIGHT songs "), expected) << groups.dump();
}

TEST(AlbumInfoLookup, ComposedSentenceNamesKindArtistAndYear) {
  // The second credit has no name of its own, so the "B" in the sentence comes from its nested
  // artist.
  json credits = json::array({{{"name", "A"}, {"joinphrase", " & "}}, {{"artist", {{"name", "B"}}}}});
  auto element = [&](json extra) {
    json e{{"id", " rg-1 "}, {"title", " Night Songs "}, {"primary-type", "Album"}};
    // Keys in extra replace those of the valid base element, so each case spoils or adds just what
    // it is about.
    e.update(extra);
    return describe_release_group(e, "https://mb.example");
  };
  // "LIVE" appears as "live" before the type, and of the date only the year is used. The spaces
  // around id and title are gone from both the sentence and the URL.
  auto live = element({{"secondary-types", json::array({"LIVE"})}, {"artist-credit", credits},
                       {"first-release-date", "1971-03-14"}});
  ASSERT_TRUE(live);
  EXPECT_EQ(live->description, "Night Songs is a live album by A & B, first released in 1971.");
  EXPECT_EQ(live->source_url, "https://mb.example/release-group/rg-1");
  EXPECT_EQ(live->source, "musicbrainz");

  // "19" is too short to give a year, so the clause on the first release is left out.
  EXPECT_EQ(element({{"primary-type", "ep"}, {"first-release-date", "19"}})->description, "Night Songs is a EP.");
  EXPECT_EQ(element({{"primary-type", nullptr}, {"first-release-date", ""}})->description,
            "Night Songs is a release.");
  // A credit without a name yields no artist clause; its joinphrase alone is not printed.
  EXPECT_EQ(element({{"artist-credit", json::array({{{"joinphrase", "x"}}})}})->description,
            "Night Songs is a album.");
  // Without an id or a title that is more than spaces there is no description at all.
  EXPECT_FALSE(element({{"id", nullptr}}));
  EXPECT_FALSE(element({{"title", "  "}}));
}

class AlbumInfoLookupFlow : public ::testing::Test {
 protected:
  // These are compared with the recorded targets as plain strings, so they must be percent-encoded
  // exactly as the client sends them: %3A is the colon, %22 the quote and %20 the space.
  const std::string search_with_artist_ =
      "/ws/2/release-group/?query=releasegroup%3A%22Night%20Songs%22%20AND%20artist%3A%22Aster%20Lane%22&fmt=json&limit=5";
  const std::string search_title_ = "/ws/2/release-group/?query=releasegroup%3A%22Night%20Songs%22&fmt=json&limit=5";
  const std::string lookup_ = "/ws/2/release-group/rg-1?inc=url-rels&fmt=json";
  const std::string summary_ = "/wikipedia/api/rest_v1/page/summary/Night_Songs_%28album%29";

  // Both searches return the same hit, so a lookup with an artist and one without differ in their
  // first request alone.
  void SetUp() override {
    json element = hit("rg-1", 100, "Album");
    element["secondary-types"] = json::array({"Live"});
    element["first-release-date"] = "1971-03-14";
    element["artist-credit"] = json::array({{{"name", "A"}, {"joinphrase", " & "}}, {{"name", "B"}}});
    server_.reply("GET", search_with_artist_, FakeReply::json(json{{"release-groups", json::array({element})}}.dump()));
    server_.reply("GET", search_title_, FakeReply::json(json{{"release-groups", json::array({element})}}.dump()));
  }

  // Passes the value on as it is, which lets a test send relations that are not a list.
  void relations(json list) { server_.reply("GET", lookup_, FakeReply::json(json{{"relations", list}}.dump())); }

  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }

  // Passing nullopt selects the search by title alone.
  Result<std::optional<AlbumInfo>> lookup(std::optional<std::string> artist = "Aster Lane") {
    return lookup_album_info(album_metadata::testing::services_for(server_), "Night Songs", artist);
  }

  // GoogleTest builds a new fixture object for each test, so replies and recorded requests do not
  // carry over.
  FakeHttpServer server_;
};

TEST_F(AlbumInfoLookupFlow, AWikipediaRelationGivesTheSummaryWithoutAskingWikidata) {
  // The Wikidata relation comes first in the list, so the result shows that the kind of relation
  // decides, not its position.
  relations(json::array({{{"type", "wikidata"}, {"url", {{"resource", "https://www.wikidata.org/wiki/Q1"}}}},
                         {{"type", "wikipedia"}, {"url", {{"resource", "https://en.wikipedia.org/wiki/Night_Songs_(album)"}}}}}));
  server_.reply("GET", summary_,
                FakeReply::json(R"({"extract":"An album.","content_urls":{"desktop":{"page":"https://w/Night"}}})"));
  auto info = lookup();
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (AlbumInfo{"An album.", "https://w/Night", "wikipedia"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{search_with_artist_, lookup_, summary_}));
}

TEST_F(AlbumInfoLookupFlow, WikidataGivesTheTitleWhenThereIsNoWikipediaRelation) {
  relations(json::array({{{"type", "wikidata"}, {"url", {{"resource", "https://www.wikidata.org/wiki/Q42"}}}}}));
  // The sitelink title "Night Songs (album)" must lead to the same summary path as the Wikipedia
  // link does: spaces become underscores and the parentheses are encoded.
  server_.reply("GET", "/wikidata/wiki/Special:EntityData/Q42.json",
                FakeReply::json(R"j({"entities":{"Q42":{"sitelinks":{"enwiki":{"title":"Night Songs (album)"}}}}})j"));
  // With no extract the description stays empty, yet the page link still makes a result.
  server_.reply("GET", summary_, FakeReply::json(R"({"content_urls":{"desktop":{"page":"https://w/Night"}}})"));
  auto info = lookup(std::nullopt);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (AlbumInfo{std::nullopt, "https://w/Night", "wikipedia"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{search_title_, lookup_, "/wikidata/wiki/Special:EntityData/Q42.json",
                                                 summary_}));
}

TEST_F(AlbumInfoLookupFlow, WithoutAUsableRelationTheSentenceIsComposed) {
  const json wikipedia = {{"type", "wikipedia"}, {"url", {{"resource", "https://en.wikipedia.org/wiki/Night_Songs_(album)"}}}};
  // Relations that are not a list count as none, even when they hold a relation.
  const json cases[] = {
      json::array({{{"type", "wikidata"}, {"url", {{"resource", "https://www.wikidata.org/wiki/P31"}}}}}),
      json{{"0", wikipedia}},
      wikipedia,
      "wikipedia",
      nullptr,
  };
  // In the first case the Wikidata link ends in P31 rather than in a Q number, and no entity is
  // requested for it.
  for (const json& value : cases) {
    // Clearing the record makes the count below cover this case alone: the search and the
    // release-group lookup.
    server_.clear_requests();
    relations(value);
    auto info = lookup();
    ASSERT_TRUE(info.ok()) << value.dump() << ": " << info.error().message();
    EXPECT_EQ((*info)->description, "Night Songs is a live album by A & B, first released in 1971.") << value.dump();
    EXPECT_EQ((*info)->source_url, server_.url() + "/release-group/rg-1");
    EXPECT_EQ(targets().size(), 2u) << value.dump();
  }
}

// Breaks the chain from its last request back to its first. Each new failure comes before the ones
// already set up, so those need no repair between the steps.
TEST_F(AlbumInfoLookupFlow, EveryRequestFailureEndsTheLookup) {
  relations(json::array({{{"type", "wikipedia"}, {"url", {{"resource", "https://en.wikipedia.org/wiki/Night_Songs_(album)"}}}}}));
  server_.reply("GET", summary_, FakeReply::text(404, "missing"));
  auto summary = lookup();
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().message(), "Wikipedia summary non-2xx");

  server_.reply("GET", summary_, FakeReply::bytes("<html>", "text/html"));
  EXPECT_EQ(lookup().error().message(), "Wikipedia summary invalid JSON");
  server_.reply("GET", lookup_, FakeReply::text(503, "down"));
  EXPECT_EQ(lookup().error().message(), "MusicBrainz release-group lookup non-2xx");
  server_.reply("GET", search_with_artist_, FakeReply::text(500, "down"));
  EXPECT_EQ(lookup().error().message(), "MusicBrainz release-group search non-2xx");
  server_.reply("GET", search_with_artist_, FakeReply::text(200, "not json"));
  EXPECT_EQ(lookup().error().message(), "MusicBrainz release-group search invalid JSON");
}

TEST(AlbumInfoLookup, QuotesAndBackslashesAreEscapedThenEncoded) {
  FakeHttpServer server;
  auto services = album_metadata::testing::services_for(server);
  server.reply("GET", "/ws/2/release-group/?query=releasegroup%3A%22A%5C%22B%5C%5C%22&fmt=json&limit=5",
               FakeReply::json(R"({"release-groups":[]})"));
  auto info = lookup_album_info(services, "A\"B\\", std::nullopt);
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_FALSE(*info);
  EXPECT_EQ(server.requests().size(), 1u);
  // A blank title ends the lookup before any request, so the count below stays at one.
  EXPECT_FALSE(*lookup_album_info(services, "   ", std::nullopt));
  EXPECT_EQ(server.requests().size(), 1u);
}

}  // namespace
}  // namespace tamber::album
