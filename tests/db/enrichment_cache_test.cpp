/*
 * Checks the cached album, artist, image and cover rows by storing them, shifting their timestamps
 * and reading them back. A read has layers: the Result tells whether the query worked, and the
 * optional inside it whether a fresh row exists. For album and artist info the value is then
 * either data or a RememberedAbsence, meaning a lookup that found nothing and need not be repeated
 * yet. Ages are set inside the database, so no test has to wait.
 */
#include "db/enrichment_cache.h"

#include <gtest/gtest.h>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;

class EnrichmentCacheTest : public DbTest {
 protected:
  // Moves a row's fetched_at to the given SQLite modifier relative to now.
  void age(const std::string& table, const std::string& modifier) {
    // There is no WHERE, so the whole table is aged. The age counts from now and not from the
    // previous value, so calls do not add up.
    exec("UPDATE " + table + " SET fetched_at = datetime('now', '" + modifier + "')");
  }
};

TEST_F(EnrichmentCacheTest, AlbumInfoWindowIsNinetyDaysAndStrict) {
  ASSERT_TRUE(upsert_album_info(path_, "k", CachedAlbumInfo{"Desc", "https://x"}).ok());
  struct Case {
    const char* age;
    bool fresh;
  };
  // Exactly 90 days already counts as stale. The closing -89 case makes the same row fresh again,
  // which works only if the stale reads left it in place.
  for (const Case c : {Case{"-89 days", true}, Case{"-90 days", false}, Case{"-91 days", false},
                       Case{"-89 days", true}}) {
    age("album_info", c.age);
    auto r = load_cached_album_info(path_, "k");
    ASSERT_TRUE(r.ok());
    EXPECT_EQ(r->has_value(), c.fresh) << c.age;
  }
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM album_info"), "1");  // a stale row is not removed by reading
  ASSERT_TRUE(upsert_album_info(path_, "k", std::nullopt).ok());
  auto absent = load_cached_album_info(path_, "k");
  ASSERT_TRUE(absent.ok() && absent->has_value());
  // The row is present and fresh but holds no data, which differs from the empty optional after
  // the delete below.
  EXPECT_TRUE(std::holds_alternative<RememberedAbsence>(**absent));
  ASSERT_TRUE(delete_album_info(path_, "k").ok());
  // Deleting a key that is already gone succeeds, so callers need not check first.
  ASSERT_TRUE(delete_album_info(path_, "k").ok());
  EXPECT_FALSE(load_cached_album_info(path_, "k")->has_value());
}

TEST_F(EnrichmentCacheTest, ArtistAbsenceLastsSixHoursAndValuesNinetyDays) {
  ASSERT_TRUE(upsert_artist_info(path_, "a", std::nullopt).ok());
  age("artist_info", "-5 hours");
  EXPECT_TRUE(load_cached_artist_info(path_, "a")->has_value());
  age("artist_info", "-7 hours");
  EXPECT_FALSE(load_cached_artist_info(path_, "a")->has_value());

  ASSERT_TRUE(upsert_artist_info(path_, "a", CachedArtistInfo{std::nullopt, "https://src", std::nullopt}).ok());
  // At 80 days this row would be long stale under the six-hour limit, so storing a value over the
  // absence also moves it to the long window. One filled field is enough to count as a value.
  age("artist_info", "-80 days");
  auto r = load_cached_artist_info(path_, "a");
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_EQ(std::get<CachedArtistInfo>(**r).source_url, "https://src");
}

TEST_F(EnrichmentCacheTest, StoredGenderTextsAreReadLeniently) {
  struct Case {
    const char* text;
    std::optional<ArtistGender> gender;
  };
  // Case and outer spaces are ignored, including the no-break and em spaces, but the inside must
  // match: "non-binary" is known, "nonbinary" and "non binary" are not.
  for (const Case c : {Case{" Non-Binary ", ArtistGender::non_binary}, Case{"NOT APPLICABLE", ArtistGender::not_applicable},
                       Case{"female", ArtistGender::female}, Case{"nonbinary", std::nullopt}, Case{"", std::nullopt},
                       Case{"\u00a0male\u2003", ArtistGender::male}, Case{"non binary", std::nullopt}}) {
    EXPECT_EQ(parse_artist_gender(c.text), c.gender) << c.text;
  }
  // A row whose only value is an unknown gender text is fresh for 90 days but
  // reads as a remembered absence.
  exec("INSERT INTO artist_info (name, gender, fetched_at) VALUES ('b', 'nonbinary', datetime('now', '-30 days'))");
  // Thirty days is far past the six hours of an absence, so the window depends on the stored text
  // being there and not on whether it can be parsed.
  auto r = load_cached_artist_info(path_, "b");
  ASSERT_TRUE(r.ok() && r->has_value());
  EXPECT_TRUE(std::holds_alternative<RememberedAbsence>(**r));
}

TEST_F(EnrichmentCacheTest, ArtistImageUrlUpsertDropsTheCachedFile) {
  ASSERT_TRUE(upsert_artist_image_row(path_, "a", "https://img", std::filesystem::path("/cache/a.jpg"), "image/jpeg").ok());
  auto row = load_cached_artist_image(path_, "a");
  ASSERT_TRUE(row.ok() && row->has_value());
  EXPECT_EQ((*row)->file_path, "/cache/a.jpg");
  age("artist_images", "-29 days");
  ASSERT_TRUE(upsert_artist_image_url(path_, "a", "https://img2").ok());
  row = load_cached_artist_image(path_, "a");
  ASSERT_TRUE(row.ok() && row->has_value());
  // The file and its type belonged to the old address, so keeping them would pair the new URL with
  // the old picture.
  EXPECT_EQ(**row, (CachedArtistImage{"https://img2", std::nullopt, std::nullopt}));
  // Images expire sooner than artist info, which is still read at 80 days.
  age("artist_images", "-31 days");
  EXPECT_FALSE(load_cached_artist_image(path_, "a")->has_value());
}

TEST_F(EnrichmentCacheTest, CoverArtRows) {
  // Storing no cover still writes a row, marked by the source "missing" instead of by a
  // RememberedAbsence.
  ASSERT_TRUE(upsert_cover_art_row(path_, "/m/a.flac", std::nullopt, std::nullopt, std::nullopt).ok());
  EXPECT_EQ(**load_cached_cover_art(path_, "/m/a.flac"),
            (CachedCoverArt{std::nullopt, std::nullopt, std::nullopt, "missing"}));
  ASSERT_TRUE(upsert_cover_art_row(path_, "/m/a.flac", CoverArt{"data:image/png;base64,AA==", "embedded"},
                                   std::filesystem::path("/cache/c.png"), "image/png")
                  .ok());
  // With a file path given, the data URL is not kept; the next row has no file and so keeps it.
  EXPECT_EQ(**load_cached_cover_art(path_, "/m/a.flac"),
            (CachedCoverArt{std::nullopt, "/cache/c.png", "image/png", "embedded"}));
  ASSERT_TRUE(upsert_cover_art_row(path_, "/m/b.flac", CoverArt{"data:x", "sidecar"}, std::nullopt, std::nullopt).ok());
  EXPECT_EQ((*load_cached_cover_art(path_, "/m/b.flac"))->data_url, "data:x");
  // A blob stays a blob in a TEXT column, so the read meets a wrong type and must report an error,
  // not an empty cache.
  exec("UPDATE cover_art_cache SET source = X'00' WHERE track_path = '/m/b.flac'");
  EXPECT_FALSE(load_cached_cover_art(path_, "/m/b.flac").ok());  // source must be text
}

}  // namespace
}  // namespace tamber::db
