/*
 * Covers saved playlist rules from the text helpers up to the database. Genre keys and vibe labels
 * are checked first as pure functions, then apply_playlist_rule filters a hand-made pool through
 * them, and last load_rule_candidates builds such candidates from real tables. Results are
 * compared as ordered path lists, so the order of the pool matters as well as its members.
 */
#include "db/smart_rules.h"

#include <gtest/gtest.h>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;

// Two spellings are the same genre when their keys are equal. Case is folded, and hyphens,
// underscores and runs of whitespace become one space. An & turns into "and", which is dropped at
// either end but kept when it is all there is: "& Rock" gives "rock", "&" gives "and". R&B and
// drum and bass also gather their variant spellings under one key. Text made only of separators
// has no key.
TEST(GenreKey, Normalizes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"R&B", "r&b"},
      {"RnB", "r&b"},
      {"r & b", "r&b"},
      {"R and B", "r&b"},
      {"Drum & Bass", "drum and bass"},
      {"Drum-n-Bass", "drum and bass"},
      {"drum_and_base", "drum and bass"},
      {"Hip\xe2\x80\x93Hop", "hip hop"},        // en dash
      {"hip\xe2\x80\x94hop", "hip hop"},        // em dash
      {"hip\xe2\x80\x91hop", "hip hop"},        // non-breaking hyphen
      {"hip\xe2\x80\x92hop", "hip\xe2\x80\x92hop"},  // figure dash passes through
      {"hip_hop", "hip hop"},
      {"Rock & Roll", "rock and roll"},
      {"& Rock", "rock"},
      {"Rock &", "rock"},
      {"&", "and"},
      {"and and", "and"},
      {"  Post\xe2\x80\x83  Rock ", "post rock"},  // em space inside
      {"Dr. Rock's", "dr. rock's"},
      {"ΜΟΥΣΙΚΗΣ", "μουσικησ"},  // each character alone: no final sigma
      {"-", std::nullopt},
      {" _ \xe2\x80\x94 ", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_genre_key(in), out) << in;
}

// Each band starts at its lower edge and ends just below the next: 89 is still slowdown, 90 is
// cruise. Zero and negative tempos get no label, and 400 is still chaos.
TEST(VibeBands, EdgesAreLowerInclusive) {
  const std::vector<std::pair<std::int64_t, std::optional<std::string_view>>> cases = {
      {-5, std::nullopt}, {0, std::nullopt}, {1, "slowdown"}, {89, "slowdown"}, {90, "cruise"}, {109, "cruise"},
      {110, "groove"},    {119, "groove"},   {120, "lift"},   {129, "lift"},    {130, "energy"}, {144, "energy"},
      {145, "chaos"},     {400, "chaos"},
  };
  for (const auto& [bpm, label] : cases) EXPECT_EQ(vibe_label(bpm), label) << bpm;
}

RuleCandidate candidate(std::string path, std::optional<std::string> title, std::optional<std::string> artist = {},
                        std::optional<std::string> album = {}, std::optional<std::string> genre = {},
                        std::optional<std::string> primary = {}, std::optional<std::int64_t> year = {},
                        std::optional<std::int64_t> bpm = {}) {
  // Filled by position, and neighbouring fields share the type optional string, so swapping two of
  // them would compile without complaint.
  return {std::move(path), std::move(title), std::move(artist), std::move(album), std::move(genre),
          std::move(primary), year, bpm};
}

TEST(ApplyRule, EachFilterKeepsTheCandidatesItShould) {
  const std::vector<RuleCandidate> pool = {
      candidate("lovely", "Lovely Day", "Bill"),
      candidate("glove", "x", "GLOVE"),
      candidate("beloved", "x", "y", "Beloved"),
      candidate("none", std::nullopt),
      candidate("queen", "a", "Queen", {}, "Rock; Hip-Hop", {}, 1990, 90),
      candidate("queen-lower", "b", "queen", {}, "Rock; Hip-Hop", "Jazz", 1999, 89),
      candidate("queen-space", "c", "Queen ", {}, "Pop/R&B", {}, 2000, 145),
      candidate("queen-bowie", "d", "Queen & Bowie", {}, ",,", {}, std::nullopt, 0),
  };
  auto run = [&](SavedPlaylistRule rule) { return apply_playlist_rule(pool, rule); };
  using V = std::vector<std::string>;
  SavedPlaylistRule r;
  // The search text is trimmed, ignores case and matches inside a word in title, artist or album.
  // The candidate with no title simply does not match.
  r.search = "  LOVE ";
  EXPECT_EQ(run(r), (V{"lovely", "glove", "beloved"}));

  r = {};
  // Only the rule's side is trimmed. The stored artist must then match exactly, which leaves out
  // "queen", "Queen " with its space, and "Queen & Bowie".
  r.artist = " Queen ";
  EXPECT_EQ(run(r), (V{"queen"}));

  // A candidate's genre text is split, here at the semicolon and below at the slash, and each
  // piece is compared by its key. A primary genre replaces that list instead of adding to it.
  for (const char* g : {"hip hop", "HIP-HOP", "Rock"}) {
    r = {};
    r.genre = g;
    EXPECT_EQ(run(r), (V{"queen"})) << g;  // queen-lower's album is Jazz
  }
  r.genre = "jazz";
  EXPECT_EQ(run(r), (V{"queen-lower"}));
  r.genre = "rnb";
  EXPECT_EQ(run(r), (V{"queen-space"}));
  r.genre = "-";  // no key: not in force
  EXPECT_EQ(run(r).size(), pool.size());

  r = {};
  r.vibe = "cruise";
  EXPECT_EQ(run(r), (V{"queen"}));
  // An unknown vibe matches nothing, unlike a genre without a key, which switches its filter off.
  // Vibe names are trimmed but case counts.
  r.vibe = "Chaos";
  EXPECT_EQ(run(r), V{});
  r.vibe = " chaos ";
  EXPECT_EQ(run(r), (V{"queen-space"}));

  r = {};
  // Both bounds are inclusive and either may stand alone. Once one is set, candidates without a
  // year drop out.
  r.year_from = 1990;
  r.year_to = 1999;
  EXPECT_EQ(run(r), (V{"queen", "queen-lower"}));
  r.year_from.reset();
  EXPECT_EQ(run(r), (V{"queen", "queen-lower"}));
  r.year_to.reset();
  r.year_from = 2000;
  EXPECT_EQ(run(r), (V{"queen-space"}));

  // Filters combine.
  r = {};
  // "a" alone would also keep "Lovely Day", but that candidate has no genre; queen passes all
  // three filters.
  r.search = "a";
  r.genre = "rock";
  r.year_to = 1995;
  EXPECT_EQ(run(r), (V{"queen"}));
  EXPECT_EQ(apply_playlist_rule({}, r), V{});
}

class CandidateQueryTest : public DbTest {};

TEST_F(CandidateQueryTest, ReadsEffectiveValuesInLibraryOrder) {
  // Inserted in reverse of the expected order: artist A comes first, then track 1 before track 2.
  // The override replaces title, genre and year of /m/2, while its tempo still comes from the
  // track row.
  exec(R"sql(
    INSERT INTO tracks (path, title, artist, album, album_artist, genre, year, bpm, track_number) VALUES
      ('/m/2', 'Two', 'B', 'Al', 'B', 'Rock', 1990, 89.6, 2),
      ('/m/1', 'One', 'B', 'Al', 'B', 'Rock', 1990, 120, 1),
      ('/m/0', 'Zero', 'A', 'Other', NULL, NULL, NULL, NULL, 1);
    INSERT INTO track_metadata_overrides (track_path, title, genre, year) VALUES ('/m/2', 'Deux', 'Pop', 2001);
    INSERT INTO album_primary_genres (album, album_artist, primary_genre) VALUES ('Al', 'B', 'Jazz');
  )sql");
  auto db = connect();
  const auto c = must(load_rule_candidates(db));
  ASSERT_EQ(c.size(), 3u);
  EXPECT_EQ(c[0].path, "/m/0");
  EXPECT_EQ(c[1].path, "/m/1");
  EXPECT_EQ(c[2].path, "/m/2");
  EXPECT_EQ(c[2].title, "Deux");
  EXPECT_EQ(c[2].genre, "Pop");
  EXPECT_EQ(c[2].primary_genre, "Jazz");
  EXPECT_EQ(c[2].year, 2001);
  // 89.6 becomes 90, which moves the track from slowdown to cruise.
  EXPECT_EQ(c[2].bpm, 90);  // rounded by the query
  EXPECT_EQ(c[0].bpm, std::nullopt);
}

}  // namespace
}  // namespace tamber::db
