/*
 * Tests how an artist name is turned into a description or a photo using MusicBrainz, Wikidata and
 * Wikipedia. The first tests call the pure helpers for gender, ranking and addresses. The
 * ArtistLookupFlow tests run whole lookups against a local fake server: a search yields an id, the
 * id yields relations, and those lead to the Wikidata entity or the Wikipedia summary. Recorded
 * request targets show which sources were asked and in what order.
 */
#include "artist/artist_lookup.h"

#include <gtest/gtest.h>

#include "album_metadata/test_services.h"

namespace tamber::artist {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// The score is raw JSON so that a test can pass 90.0 as well as 90. A missing type leaves the key
// out altogether, which ranks differently from an unfamiliar type.
json artist_hit(std::string id, json score, std::string name, std::optional<std::string> type = "Person") {
  json hit{{"id", std::move(id)}, {"score", std::move(score)}, {"name", std::move(name)}};
  if (type) hit["type"] = *type;
  return hit;
}

// Outer spaces and letter case are ignored. A hyphen or a space may join "non binary", but an
// underscore is not accepted.
TEST(ArtistLookup, GenderReadersAcceptTheirOwnSpellings) {
  const std::vector<std::tuple<std::string, std::optional<ArtistGender>>> musicbrainz = {
      {" Female ", ArtistGender::female}, {"MALE", ArtistGender::male},
      {"Non-Binary", ArtistGender::non_binary}, {"non binary", ArtistGender::non_binary},
      {"non_binary", std::nullopt},        {"Other", ArtistGender::other},
      {"not applicable", ArtistGender::not_applicable}, {"", std::nullopt},
  };
  for (const auto& [text, gender] : musicbrainz) EXPECT_EQ(parse_musicbrainz_gender(text), gender) << text;
}

TEST(ArtistLookup, HitsAreRankedByNameAliasTypeAndScore) {
  json by_alias = artist_hit("alias", 100, "Someone");
  by_alias["sort-name"] = "Aster Lane";
  json name_and_alias = artist_hit("both", 80, "Aster Lane", "Group");
  name_and_alias["aliases"] = json::array({{{"name", "aster-lane"}}});
  // A hit needs an integer score of at least 75: 74 fails, and so does 90.0. After that the
  // criteria apply in turn, each outweighing the later ones: a name match beats an alias match
  // with score 100, name plus alias at 80 beats name alone at 100, and a Person at 80 beats a
  // Group at 100. Any type, even "Other" at 75, beats none at 100. On a full tie the later hit
  // wins, hence "second".
  const std::vector<std::pair<json, std::optional<std::string>>> cases = {
      {json::array({artist_hit("a", 74, "Aster Lane")}), std::nullopt},
      {json::array({artist_hit("a", 75, "Aster Lane")}), "a"},
      {json::array({artist_hit("a", 90.0, "Aster Lane")}), std::nullopt},
      {json::array({by_alias, artist_hit("name", 75, "Aster Lane", "Choir")}), "name"},
      {json::array({artist_hit("name", 100, "Aster Lane"), name_and_alias}), "both"},
      {json::array({artist_hit("person", 80, "Aster Lane"), artist_hit("group", 100, "Aster Lane", "Group")}), "person"},
      {json::array({artist_hit("typed", 75, "Aster Lane", "Other"), artist_hit("untyped", 100, "Aster Lane", std::nullopt)}),
       "typed"},
      {json::array({artist_hit("first", 90, "Aster Lane"), artist_hit("second", 90, "aster lane")}), "second"},
      {json::array({artist_hit("x", 90, "Someone Else")}), std::nullopt},
  };
  for (const auto& [artists, expected] : cases) EXPECT_EQ(pick_artist_hit(artists, "Aster Lane"), expected) << artists.dump();
  // Case folding must reach beyond ASCII, here for an accented capital E.
  EXPECT_EQ(pick_artist_hit(json::array({artist_hit("e", 90, "\u00c9lan Vital")}), "\u00c9LAN VITAL"), "e");
  // A slash counts as a word gap, so "MO/LO" equals "mo lo". Names made only of punctuation must
  // not count as equal to each other, as the next check shows.
  EXPECT_EQ(pick_artist_hit(json::array({artist_hit("m", 90, "mo lo")}), "MO/LO"), "m");
  EXPECT_EQ(pick_artist_hit(json::array({artist_hit("m", 90, "!!")}), "?"), std::nullopt);
}

TEST(ArtistLookup, CommonsAddressesAndSummaryImages) {
  album_metadata::Endpoints e;
  e.commons = "https://commons.example";
  // A file page is rewritten to the configured Commons base with a width of 480. An address
  // already on that base passes unchanged, and one on another host gives nothing.
  EXPECT_EQ(commons_file_path_url(e, "https://commons.wikimedia.org/wiki/File:Aster Lane 2019.jpg"),
            "https://commons.example/wiki/Special:FilePath/Aster Lane 2019.jpg?width=480");
  EXPECT_EQ(commons_file_path_url(e, "https://commons.example/w/photo.jpg"), "https://commons.example/w/photo.jpg");
  EXPECT_EQ(commons_file_path_url(e, "https://elsewhere.example/photo.jpg"), std::nullopt);
  // The thumbnail is preferred, with the original picture used only when there is none.
  EXPECT_EQ(wikipedia_summary_image(json::parse(R"({"thumbnail":{"source":"t"},"originalimage":{"source":"o"}})")), "t");
  EXPECT_EQ(wikipedia_summary_image(json::parse(R"({"originalimage":{"source":"o"}})")), "o");
  EXPECT_EQ(wikipedia_summary_image(json::object()), std::nullopt);
}

// Replies are keyed by method and target, and setting one again replaces the earlier reply. Tests
// use this to change a single source between lookups while the others keep answering.
class ArtistLookupFlow : public ::testing::Test {
 protected:
  // Expects a name that is already percent-encoded. The query puts it in quotes, which appear as
  // %22.
  static std::string search(const std::string& encoded_name) {
    return "/ws/2/artist/?query=artist%3A%22" + encoded_name + "%22&fmt=json&limit=10";
  }
  const std::string lookup_ = "/ws/2/artist/mb-1?inc=url-rels&fmt=json";
  const std::string entity_ = "/wikidata/wiki/Special:EntityData/Q7.json";

  // Sets up the search and the lookup together: the hit's id "mb-1" is what leads the code to
  // lookup_.
  void found(json lookup_reply) {
    server_.reply("GET", search("Aster%20Lane"),
                  FakeReply::json(json{{"artists", json::array({artist_hit("mb-1", 100, "Aster Lane")})}}.dump()));
    server_.reply("GET", lookup_, FakeReply::json(lookup_reply.dump()));
  }
  static json rel(std::string type, std::string resource) {
    return json{{"type", std::move(type)}, {"url", {{"resource", std::move(resource)}}}};
  }
  std::string summary(const std::string& title) const { return "/wikipedia/api/rest_v1/page/summary/" + title; }
  // Targets are listed in the order they arrived, so comparing the list checks both the sequence
  // and the absence of extra requests.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : server_.requests()) out.push_back(r.target);
    return out;
  }
  album_metadata::MetadataServices services() { return album_metadata::testing::services_for(server_); }

  FakeHttpServer server_;
};

TEST_F(ArtistLookupFlow, AJointCreditIsSearchedWholeThenByNameAndAFailedSearchEndsIt) {
  server_.reply("GET", search("A%20%26%20B"), FakeReply::json(R"({"artists":[]})"));
  // The 503 ends the lookup with an error. "B" is never searched, as the two recorded targets
  // confirm.
  server_.reply("GET", search("A"), FakeReply::text(503, "busy"));
  auto info = lookup_artist_info(services(), "A & B");
  ASSERT_FALSE(info.ok());
  EXPECT_EQ(info.error().message(), "musicbrainz search returned non-2xx");
  EXPECT_EQ(targets(), (std::vector<std::string>{search("A%20%26%20B"), search("A")}));
  // A blank name is a successful lookup with an empty result, not an error.
  EXPECT_FALSE(*lookup_artist_info(services(), "  "));
}

TEST_F(ArtistLookupFlow, AFailedSummaryIsReportedAndTheNameIsTriedNext) {
  found(json{{"relations", json::array({rel("wikipedia", "https://en.wikipedia.org/wiki/Aster_Lane_(band)")})},
             {"gender", "Female"}});
  // The title from the relation is tried first, with its parentheses encoded in the request. Its
  // 404 is not fatal: the title made from the artist name comes next and supplies the text.
  server_.reply("GET", summary("Aster_Lane_%28band%29"), FakeReply::text(404, "nope"));
  server_.reply("GET", summary("Aster_Lane"),
                FakeReply::json(R"({"extract":"A band.","content_urls":{"desktop":{"page":"https://w/Aster"}}})"));
  ::testing::internal::CaptureStderr();
  auto info = lookup_artist_info(services(), " Aster Lane ");
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (ArtistInfo{"A band.", "https://w/Aster", ArtistGender::female, "wikipedia"}));
  // The report quotes the name untrimmed, as the caller gave it, and the title in its unencoded
  // form.
  EXPECT_EQ(err,
            "Artist info summary lookup failed for ' Aster Lane ' (Aster_Lane_(band)): "
            "wikipedia summary returned non-2xx: 404 Not Found\n");
}

TEST_F(ArtistLookupFlow, DisambiguationPagesAreSkippedAndWikidataDescribesWhatWikipediaCannot) {
  found(json{{"relations", json::array({rel("wikidata", "https://www.wikidata.org/wiki/Q7")})}});
  server_.reply("GET", entity_,
                FakeReply::json(R"({"entities":{"Q7":{"sitelinks":{"enwiki":{"title":"aster lane"}},)"
                                R"("descriptions":{"en":{"value":"a band"}}}}})"));
  // The type is recognised whatever its letter case, so the extract "many" is not used and the
  // entity's English description takes its place.
  server_.reply("GET", summary("aster_lane"), FakeReply::json(R"({"type":"Disambiguation","extract":"many"})"));
  auto info = lookup_artist_info(services(), "Aster Lane");
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (ArtistInfo{"a band", std::nullopt, std::nullopt, "wikidata"}));
  // The name equals the sitelink but for letter case: one summary request; the entity twice.
  EXPECT_EQ(targets(), (std::vector<std::string>{search("Aster%20Lane"), lookup_, entity_, summary("aster_lane"), entity_}));
}

TEST_F(ArtistLookupFlow, ASummaryWithoutExtractKeepsItsPageAndOnlyAGenderStillAnswers) {
  found(json{{"relations", json::array()}, {"gender", "non-binary"}});
  server_.reply("GET", summary("Aster_Lane"), FakeReply::json(R"({"title":"Aster Lane"})"));
  auto info = lookup_artist_info(services(), "Aster Lane");
  ASSERT_TRUE(info.ok()) << info.error().message();
  // The reply carries no page link, so one is built from the Wikipedia base and the title. The
  // gender comes from MusicBrainz, but the source is still "wikipedia" because that page was
  // found.
  EXPECT_EQ(**info, (ArtistInfo{std::nullopt, server_.url() + "/wikipedia/wiki/Aster_Lane", ArtistGender::non_binary,
                                "wikipedia"}));

  // With the summary failing, the gender is all that is left, and the source becomes
  // "musicbrainz".
  server_.reply("GET", summary("Aster_Lane"), FakeReply::text(500, "down"));
  ::testing::internal::CaptureStderr();
  info = lookup_artist_info(services(), "Aster Lane");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_EQ(**info, (ArtistInfo{std::nullopt, std::nullopt, ArtistGender::non_binary, "musicbrainz"}));

  // Without a gender there is nothing to report. The summary still answers 500 from the step
  // above, yet the result is empty and not an error.
  found(json{{"relations", json::array()}});
  ::testing::internal::CaptureStderr();
  info = lookup_artist_info(services(), "Aster Lane");
  (void)::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(*info);
}

TEST_F(ArtistLookupFlow, PhotosComeFromTheImageRelationThenWikidataThenTheSummary) {
  // The first image relation is on a foreign host and is passed over for the Commons one that
  // follows.
  found(json{{"relations", json::array({rel("image", "https://elsewhere.example/p.jpg"),
                                        rel("image", "https://commons.wikimedia.org/wiki/File:Aster Lane 2019.jpg"),
                                        rel("wikidata", "https://www.wikidata.org/wiki/Q7")})}});
  auto image = lookup_artist_image(services(), "Aster Lane");
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(**image, (ArtistImage{"https://commons.example/wiki/Special:FilePath/Aster Lane 2019.jpg?width=480",
                                  "musicbrainz"}));
  // Only the search and the lookup were sent: a usable image relation means Wikidata is not asked.
  EXPECT_EQ(targets().size(), 2u);

  // An address without a scheme still names its Commons file.
  found(json{{"relations", json::array({rel("image", "//commons.wikimedia.org/wiki/File:Proto.jpg")})}});
  image = lookup_artist_image(services(), "Aster Lane");
  ASSERT_TRUE(image.ok()) << image.error().message();
  EXPECT_EQ(**image, (ArtistImage{"https://commons.example/wiki/Special:FilePath/Proto.jpg?width=480", "musicbrainz"}));

  // Clears the recorded requests but not the replies, so the target list below starts afresh.
  server_.clear_requests();
  found(json{{"relations", json::array({rel("wikidata", "https://www.wikidata.org/wiki/Q7")})}});
  server_.reply("GET", entity_,
                FakeReply::json(R"({"entities":{"Q7":{"claims":{"P18":[{"mainsnak":{"datavalue":{"value":"Aster Lane 2019.jpg"}}}]}}}})"));
  image = lookup_artist_image(services(), "Aster Lane");
  // The bare file name from the entity's claim is percent-encoded when the address is built,
  // whereas the relation's address above kept its spaces.
  EXPECT_EQ(**image, (ArtistImage{"https://commons.example/wiki/Special:FilePath/Aster%20Lane%202019.jpg?width=480",
                                  "wikidata"}));

  server_.clear_requests();
  // This entity has no picture claim. It is requested once for the picture and again for the
  // title, which explains the repeated entry in the targets. A disambiguation page may still
  // supply a photo, unlike in the description lookup.
  server_.reply("GET", entity_, FakeReply::json(R"({"entities":{"Q7":{"sitelinks":{"enwiki":{"title":"Aster Lane"}}}}})"));
  server_.reply("GET", summary("Aster_Lane"),
                FakeReply::json(R"({"type":"disambiguation","thumbnail":{"source":"https://img/t.jpg"},"originalimage":{"source":"https://img/o.jpg"}})"));
  image = lookup_artist_image(services(), "Aster Lane");
  EXPECT_EQ(**image, (ArtistImage{"https://img/t.jpg", "wikipedia"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{search("Aster%20Lane"), lookup_, entity_, entity_, summary("Aster_Lane")}));

  // The summary's picture is answered as it stands, an address without a scheme too.
  server_.reply("GET", summary("Aster_Lane"), FakeReply::json(R"({"thumbnail":{"source":"//upload.example/t.jpg"}})"));
  EXPECT_EQ(**lookup_artist_image(services(), "Aster Lane"), (ArtistImage{"//upload.example/t.jpg", "wikipedia"}));
  server_.reply("GET", summary("Aster_Lane"), FakeReply::json(R"({"title":"Aster Lane"})"));
  // When no source has a picture the answer is empty, not an error.
  EXPECT_FALSE(*lookup_artist_image(services(), "Aster Lane"));
  // A failed Wikidata request, in contrast, ends the photo lookup with an error, even though the
  // summary could still be asked.
  server_.reply("GET", entity_, FakeReply::text(500, "down"));
  EXPECT_EQ(lookup_artist_image(services(), "Aster Lane").error().message(), "wikidata lookup returned non-2xx");
}

}  // namespace
}  // namespace tamber::artist
