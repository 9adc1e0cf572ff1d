/*
 * Checks the edits a user makes to tracks in the library, first the BPM arithmetic by itself and
 * then the functions that write to a database. The fixture tests call a function with the database
 * path and read the outcome back through SQL on another connection, as text with "NULL" for null.
 * Genre, BPM, source tags and matched metadata land in track_metadata_overrides and leave the
 * scanned values alone, while rating, favourite and play count change the tracks row itself. An
 * album's primary genre has a table of its own, which genre overrides for that album also clear.
 */
#include "db/track_edits.h"

#include <gtest/gtest.h>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;

// Seeds one track with an odd BPM, one with none and one with an even BPM, so that rounding, a
// missing base and an override that differs from the scanned value can each be shown.
class TrackEditsTest : public DbTest {
 protected:
  void SetUp() override {
    // The base step sets path_ and creates the tables, so it has to run before the insert.
    DbTest::SetUp();
    exec("INSERT INTO tracks (path, title, bpm) VALUES ('/m/a.flac', 'A', 101), ('/m/b.flac', 'B', NULL), "
         "('/m/c.flac', 'C', 70)");
  }
  // The column text goes into the statement unquoted, so it may also be an expression that joins
  // several columns. "NULL" comes back only when a row was read, which lets tests tell a cleared
  // override from an absent one.
  std::string override_of(const std::string& column, const std::string& path) {
    return scalar("SELECT " + column + " FROM track_metadata_overrides WHERE track_path = '" + path + "'");
  }
};

TEST(AdjustedBpm, FollowsTheRoundingAndFloorRules) {
  using A = TrackBpmAdjustment;
  struct Case {
    std::optional<std::int64_t> base;
    A adjustment;
    std::optional<std::int64_t> expected;
  };
  // Halves round up: 101 gives 50.5 and so 51, and 3 gives 2. Results below 1 are raised to 1, as
  // with 0 halved or -5 doubled, and doubling INT64_MAX stays at INT64_MAX where plain arithmetic
  // would overflow. Reset gives no value, with or without a base.
  const Case cases[] = {
      {101, A::half, 51}, {3, A::half, 2},      {1, A::half, 1},   {0, A::half, 1},
      {64, A::double_, 128}, {0, A::double_, 1}, {-5, A::double_, 1},
      {INT64_MAX, A::double_, INT64_MAX},        {120, A::reset, std::nullopt},
      {std::nullopt, A::reset, std::nullopt},
  };
  for (const auto& c : cases) {
    auto r = adjusted_bpm(c.base, c.adjustment);
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(*r, c.expected) << (c.base ? *c.base : -1) << " " << to_text(c.adjustment);
  }
  // Halving and doubling need a number to start from, so here a missing base is an error, unlike
  // with reset.
  EXPECT_EQ(adjusted_bpm(std::nullopt, A::half).error().message(), "No BPM available for this track");
  EXPECT_EQ(adjusted_bpm(std::nullopt, A::double_).error().message(), "No BPM available for this track");
}

TEST_F(TrackEditsTest, BpmAdjustmentsUseTheOverrideAsBase) {
  // No override exists yet, so the scanned 101 is the base.
  ASSERT_TRUE(apply_bpm_adjustment(path_, "/m/a.flac", TrackBpmAdjustment::half).ok());
  EXPECT_EQ(override_of("bpm", "/m/a.flac"), "51");
  EXPECT_EQ(override_of("source", "/m/a.flac"), "user");
  // The scanned value is 70 and the override 140. Halving has to give 70; a result of 35 would
  // mean that the scanned value had been used.
  ASSERT_TRUE(write_bpm_override(path_, "/m/c.flac", 140).ok());
  ASSERT_TRUE(apply_bpm_adjustment(path_, "/m/c.flac", TrackBpmAdjustment::half).ok());
  EXPECT_EQ(override_of("bpm", "/m/c.flac"), "70");
  ASSERT_TRUE(apply_bpm_adjustment(path_, "/m/c.flac", TrackBpmAdjustment::reset).ok());
  EXPECT_EQ(override_of("bpm", "/m/c.flac"), "NULL");

  // This track has a BPM in neither place, so doubling fails, yet a reset succeeds because it
  // needs no base. The track itself must still exist, as the unknown path shows.
  EXPECT_EQ(apply_bpm_adjustment(path_, "/m/b.flac", TrackBpmAdjustment::double_).error().message(),
            "No BPM available for this track");
  EXPECT_TRUE(apply_bpm_adjustment(path_, "/m/b.flac", TrackBpmAdjustment::reset).ok());
  EXPECT_EQ(apply_bpm_adjustment(path_, "/m/none.flac", TrackBpmAdjustment::reset).error().message(),
            "Query returned no rows");
}

TEST_F(TrackEditsTest, BpmOverrideNeverGoesBelowOneAndClearingKeepsTheRow) {
  // The genre goes in first so that the row holds something besides the BPM, which clearing the
  // BPM must not take away.
  ASSERT_TRUE(write_album_genre_overrides(path_, "Al", std::nullopt, {"/m/a.flac"}, "Jazz").ok());
  ASSERT_TRUE(write_bpm_override(path_, "/m/a.flac", -3).ok());
  EXPECT_EQ(override_of("bpm", "/m/a.flac"), "1");
  ASSERT_TRUE(write_bpm_override(path_, "/m/a.flac", std::nullopt).ok());
  // In SQLite, joining with a null gives null, so the joined text is NULL once the BPM is gone.
  // The genre read by itself then shows that the row survived.
  EXPECT_EQ(override_of("bpm || '|' || genre", "/m/a.flac"), "NULL");
  EXPECT_EQ(override_of("genre", "/m/a.flac"), "Jazz");
}

TEST_F(TrackEditsTest, RatingsFavouritesAndPlays) {
  // 0 and 6 lie just outside the accepted range of 1 to 5.
  for (std::int64_t bad : {0, 6}) {
    EXPECT_EQ(update_track_rating(path_, "/m/a.flac", bad).error().message(),
              "Track rating must be between 1 and 5 stars");
  }
  EXPECT_EQ(update_track_rating(path_, "/m/none.flac", 5).error().message(), "Track not found");
  ASSERT_TRUE(update_track_rating(path_, "/m/a.flac", 5).ok());
  EXPECT_EQ(scalar("SELECT rating FROM tracks WHERE path = '/m/a.flac'"), "5");
  ASSERT_TRUE(update_track_rating(path_, "/m/a.flac", std::nullopt).ok());
  EXPECT_EQ(scalar("SELECT rating FROM tracks WHERE path = '/m/a.flac'"), "NULL");

  EXPECT_EQ(update_track_favorite(path_, "/m/none.flac", true).error().message(), "Track not found");
  ASSERT_TRUE(update_track_favorite(path_, "/m/a.flac", true).ok());
  EXPECT_EQ(scalar("SELECT is_favorite FROM tracks WHERE path = '/m/a.flac'"), "1");

  ASSERT_TRUE(increment_play_count(path_, "/m/a.flac").ok());
  ASSERT_TRUE(increment_play_count(path_, "/m/a.flac").ok());
  // Counting a play of an unknown path succeeds, whereas rating it or marking it as a favourite
  // reports an error.
  ASSERT_TRUE(increment_play_count(path_, "/m/none.flac").ok());
  // The text joins a count of 2 with a 1 for "last_played_at is set", which gives "21".
  EXPECT_EQ(scalar("SELECT play_count || (last_played_at IS NOT NULL) FROM tracks WHERE path = '/m/a.flac'"), "21");
}

TEST_F(TrackEditsTest, AlbumGenreAndPrimaryGenre) {
  EXPECT_EQ(write_album_primary_genre(path_, "   ", std::nullopt, "Jazz").error().message(), "Album name is required");
  ASSERT_TRUE(write_album_primary_genre(path_, " Blue ", std::nullopt, " Jazz ").ok());
  // Names and genre are stored trimmed, and a missing artist is stored as empty text. A null
  // artist would have turned the whole joined value into NULL.
  EXPECT_EQ(scalar("SELECT album || '|' || album_artist || '|' || primary_genre FROM album_primary_genres"),
            "Blue||Jazz");
  // A blank genre deletes the album's row.
  ASSERT_TRUE(write_album_primary_genre(path_, "Blue", std::nullopt, "  ").ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM album_primary_genres"), "0");

  ASSERT_TRUE(write_album_primary_genre(path_, "Blue", std::string("Miles"), "Jazz").ok());
  // The padded album and artist still match the row written just before, which this call removes.
  // The genre loses its leading U+3000, a wide space outside ASCII.
  ASSERT_TRUE(write_album_genre_overrides(path_, " Blue", std::string("Miles "), {"/m/a.flac", "/m/b.flac"},
                                          "\u3000Jazz ")
                  .ok());
  EXPECT_EQ(override_of("genre", "/m/a.flac"), "Jazz");
  EXPECT_EQ(override_of("genre", "/m/b.flac"), "Jazz");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM album_primary_genres"), "0");

  // Only overrides still holding the written value are cleared.
  ASSERT_TRUE(write_album_genre_overrides(path_, "Blue", std::nullopt, {"/m/b.flac"}, "jazz").ok());
  // The comparison respects case: "Jazz" on the first track is cleared, "jazz" on the second
  // stays.
  ASSERT_TRUE(clear_genre_overrides_matching(path_, {"/m/a.flac", "/m/b.flac"}, "Jazz").ok());
  EXPECT_EQ(override_of("genre", "/m/a.flac"), "NULL");
  EXPECT_EQ(override_of("genre", "/m/b.flac"), "jazz");
  ASSERT_TRUE(write_album_genre_overrides(path_, "Blue", std::nullopt, {"/m/b.flac"}, std::nullopt).ok());
  EXPECT_EQ(override_of("genre", "/m/b.flac"), "NULL");
}

TEST_F(TrackEditsTest, SourceTagOverrides) {
  ASSERT_TRUE(write_album_source_tag_overrides(path_, {"/m/a.flac"}, {}).ok());
  // An empty list is stored as "[]", an override that says "no tags", which differs from NULL,
  // meaning no override.
  EXPECT_EQ(override_of("source_tags", "/m/a.flac"), "[]");
  ASSERT_TRUE(write_album_source_tag_overrides(path_, {"/m/b.flac"}, {"vinyl", "cd"}).ok());
  // The empty list is a value to match here, so it clears the "[]" of the first track and leaves
  // the other list.
  ASSERT_TRUE(clear_source_tag_overrides_matching(path_, {"/m/a.flac", "/m/b.flac"}, {}).ok());
  EXPECT_EQ(override_of("source_tags", "/m/a.flac"), "NULL");
  EXPECT_EQ(override_of("source_tags", "/m/b.flac"), "[\"vinyl\",\"cd\"]");
}

TEST_F(TrackEditsTest, MusicBrainzMatchKeepsTheUsersOwnEdits) {
  ASSERT_TRUE(write_bpm_override(path_, "/m/a.flac", 99).ok());
  ASSERT_TRUE(write_album_genre_overrides(path_, "Al", std::nullopt, {"/m/a.flac"}, "Jazz").ok());
  TrackMetadataOverride match;
  match.track_path = "/m/a.flac";
  match.title = "Matched";
  match.year = 1959;
  match.release_mbid = "rel";
  match.confidence = 0.93;
  // The first path already has a row with the user's edits, the second has none. The match fills
  // in its own fields on the first and keeps "user" as the source; only the new row is marked
  // "musicbrainz".
  TrackMetadataOverride fresh = match;
  fresh.track_path = "/m/c.flac";
  ASSERT_TRUE(write_metadata_overrides(path_, {match, fresh}).ok());
  EXPECT_EQ(override_of("title || '|' || year || '|' || release_mbid || '|' || bpm || '|' || genre || '|' || source",
                        "/m/a.flac"),
            "Matched|1959|rel|99|Jazz|user");
  EXPECT_EQ(override_of("source", "/m/c.flac"), "musicbrainz");
  // No database can be opened at this path, so success shows that an empty list does not need one.
  EXPECT_TRUE(write_metadata_overrides("/nonexistent/dir/library.sqlite", {}).ok());
}

TEST_F(TrackEditsTest, FailedAlbumWriteLeavesNothingBehind) {
  // The trigger refuses the second track of the list, so a row already inserted for the first one
  // has to be rolled back with it.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON track_metadata_overrides WHEN NEW.track_path = '/m/c.flac' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto st = write_album_source_tag_overrides(path_, {"/m/a.flac", "/m/c.flac"}, {"vinyl"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_metadata_overrides"), "0");
}

}  // namespace
}  // namespace tamber::db
