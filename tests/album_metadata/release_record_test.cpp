/*
 * Feeds hand-built MusicBrainz release JSON to the parser and checks the record it yields, or that
 * it yields none. The cases pin the fallbacks: a missing value may come from the recording, from
 * another field or from the entry's count, while a value that is present but unusable can block
 * the fallback. Small helpers add the parts a valid release needs, so that a case varies one
 * field.
 */
#include "album_metadata/release_record.h"

#include <gtest/gtest.h>

namespace tamber::album_metadata {
namespace {

using nlohmann::json;

json release_with_tracks(json tracks) {
  return json{{"id", "r1"}, {"title", "Night Songs"}, {"media", json::array({json{{"tracks", std::move(tracks)}}})}};
}

TEST(ReleaseRecord, UnusableDocumentsYieldNoRecord) {
  // In order: a blank title, a numeric id, no media, tracks without a usable title, and a document
  // that is not an object.
  const std::vector<json> cases = {
      json{{"id", "r1"}, {"title", "   "}, {"media", json::array({json{{"tracks", json::array({{{"title", "x"}}})}}})}},
      json{{"id", 7}, {"title", "T"}, {"media", json::array({json{{"tracks", json::array({{{"title", "x"}}})}}})}},
      json{{"id", "r1"}, {"title", "T"}},
      release_with_tracks(json::array({{{"title", " "}}, {{"title", 3}}})),
      json::array(),
  };
  for (const auto& doc : cases) EXPECT_FALSE(parse_musicbrainz_release(doc).has_value()) << doc.dump();
}

TEST(ReleaseRecord, YearComesFromDateElseFirstReleaseDate) {
  auto year = [](json extra) {
    json doc = release_with_tracks(json::array({{{"title", "x"}}}));
    doc.update(extra);
    return parse_musicbrainz_release(doc)->year;
  };
  EXPECT_EQ(year({{"date", "2011-05-03"}}), 2011);
  EXPECT_EQ(year({{"first-release-date", "1999-10"}}), 1999);
  // An empty date still counts as present, so the 1999 beside it is not used.
  EXPECT_EQ(year({{"date", ""}, {"first-release-date", "1999"}}), std::nullopt);
  EXPECT_EQ(year({{"date", "0000"}}), 0);
  EXPECT_EQ(year({{"date", "199"}}), std::nullopt);
  EXPECT_EQ(year({{"date", "c. 1999"}}), std::nullopt);
}

TEST(ReleaseRecord, PositionsFallBackToTheirCount) {
  json doc{{"id", "r1"},
           {"title", "T"},
           {"release-group", {{"id", "rg"}}},
           {"media", json::array({
                         json{{"position", 1}, {"tracks", json::array({{{"title", "a"}}})}},
                         json{{"tracks", json::array({
                                  {{"title", " "}},
                                  {{"title", "no position"}},
                                  {{"title", "text"}, {"position", "7"}},
                                  {{"title", "side"}, {"position", "A1"}},
                                  {{"title", "fraction"}, {"position", 1.5}},
                                  {{"title", "negative"}, {"position", -1}},
                                  {{"title", "plus"}, {"position", "+3"}},
                              })}},
                     })}};
  auto release = parse_musicbrainz_release(doc);
  ASSERT_TRUE(release);
  EXPECT_EQ(release->release_group_id, "rg");
  std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> got;
  for (const auto& t : release->tracks) got.emplace_back(t.disc, t.position, t.title);
  // A blank title drops the track but keeps its place in the count, so "no position" gets 2 and
  // not 1. "7" and "+3" are read as numbers, A1 and 1.5 fall back to the count (4 and 5), and -1
  // is kept. The medium without a position becomes disc 2.
  const std::vector<std::tuple<std::int64_t, std::int64_t, std::string>> expected = {
      {1, 1, "a"},        {2, 2, "no position"}, {2, 7, "text"}, {2, 4, "side"},
      {2, 5, "fraction"}, {2, -1, "negative"},   {2, 3, "plus"}};
  EXPECT_EQ(got, expected);
}

TEST(ReleaseRecord, LengthsRoundToSecondsAndFallBackToTheRecording) {
  auto length = [](json track) {
    track["title"] = "x";
    return parse_musicbrainz_release(release_with_tracks(json::array({track})))->tracks.at(0).length_seconds;
  };
  EXPECT_EQ(length({{"length", 499}}), 0u);
  EXPECT_EQ(length({{"length", 500}}), 1u);
  EXPECT_EQ(length({{"length", 999}}), 1u);
  // Zero means unknown, although 499 ms above does round to a known 0 seconds.
  EXPECT_EQ(length({{"length", 0}}), std::nullopt);
  EXPECT_EQ(length({{"length", nullptr}, {"recording", {{"length", 700}}}}), 1u);
  // The negative length yields nothing, and being a number it also stops the recording's 700 from
  // being used.
  EXPECT_EQ(length({{"length", -5}, {"recording", {{"length", 700}}}}), std::nullopt);
  EXPECT_EQ(length({{"length", 1500.0}}), std::nullopt);
  // 9223372036854775807 ms rounds up to the next second; adding 500 before the division would
  // overflow a signed 64-bit value.
  EXPECT_EQ(length({{"length", INT64_MAX}}), 9223372036854776u);
}

TEST(ReleaseRecord, TrackTitleArtistAndIdsFallBackToTheRecording) {
  json track{{"id", "t1"},
             {"recording", {{"id", "rec1"}, {"title", "Recorded"}, {"artist-credit", json::array({{{"name", "R"}}})}}}};
  auto release = parse_musicbrainz_release(release_with_tracks(json::array({track})));
  ASSERT_TRUE(release);
  const auto& t = release->tracks.at(0);
  EXPECT_EQ(t.title, "Recorded");
  EXPECT_EQ(t.artist, "R");
  EXPECT_EQ(t.recording_id, "rec1");
  EXPECT_EQ(t.track_id, "t1");

  // A blank title does not fall back to "Recorded" as the absent one did, so the only track is
  // lost and the release with it.
  track["title"] = "  ";
  EXPECT_FALSE(parse_musicbrainz_release(release_with_tracks(json::array({track}))).has_value());
}

TEST(ReleaseRecord, ArtistCreditsJoinNamesAndPhrases) {
  // A name missing from the entry comes from its artist object. One entry with no name at all
  // voids the whole credit, even after a good "A". A trailing phrase loses its last space, giving
  // "A &".
  const std::vector<std::pair<json, std::optional<std::string>>> cases = {
      {json::array({{{"name", "A"}, {"joinphrase", " & "}}, {{"name", "B"}, {"joinphrase", ""}}}), "A & B"},
      {json::array({{{"artist", {{"name", "A"}}}}}), "A"},
      {json::array({{{"name", "A"}, {"joinphrase", " & "}}, {{"joinphrase", "x"}}}), std::nullopt},
      {json::array(), std::nullopt},
      {json::array({{{"name", "  "}}}), std::nullopt},
      {json::array({{{"name", "A"}, {"joinphrase", " & "}}}), "A &"},
      {json(nullptr), std::nullopt},
  };
  for (const auto& [credit, expected] : cases) EXPECT_EQ(join_artist_credit(credit), expected) << credit.dump();
}

}  // namespace
}  // namespace tamber::album_metadata
