/*
 * Checks how loudness results are written and read back. Rows go in through the store's upsert, or
 * through raw SQL where a test needs a value the upsert would not write. They come back through
 * the store's loaders or the fixture's typed scalar reads, which bypass the store. The tests pin
 * down exact float storage, whole-batch rollback, byte-ordered freshness rows, and gain lookups
 * that tell a missing row from an unreadable one.
 */
#include "db/loudness_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <string>

#include "db/database.h"
#include "db/temp_db.h"

namespace tamber::db {
namespace {

namespace fs = std::filesystem;

// The read helper returns a value, so it can't use ASSERT, which needs a void function. It records
// the failure with EXPECT and returns T{}, so the caller's own comparison still runs afterwards.
class LoudnessStoreTest : public testing::DbTest {
 protected:
  // Typed reads: the stored single-precision values are compared exactly.
  template <class T>
  T scalar(const std::string& query) {
    auto db = connect();
    auto stmt = db.prepare(query);
    EXPECT_TRUE(stmt.ok()) << stmt.error().message();
    if (!stmt.ok()) return T{};
    auto v = stmt->single([](const Row& row) { return row.get<T>(0); });
    EXPECT_TRUE(v.ok()) << v.error().message();
    return v.ok() ? *v : T{};
  }

  // Only the path and the gain vary. The other fields are fixed, so a test can check them against
  // the literals here.
  static TrackLoudnessRow row(std::string path, float gain) {
    return TrackLoudnessRow{std::move(path), -14.3f, -0.7f, gain, 1000, 1700000000, 2};
  }
};

TEST_F(LoudnessStoreTest, EmptyUpsertNeverOpensTheDatabase) {
  const fs::path absent = dir_.path() / "absent" / "library.sqlite";
  // The parent folder doesn't exist, so an attempt to open the file would fail. Success here means
  // the empty list returned before that point.
  EXPECT_TRUE(upsert_track_loudness(absent, {}).ok());
  EXPECT_FALSE(fs::exists(absent.parent_path()));
  // A list with rows does open it, and fails on the missing folder.
  EXPECT_FALSE(upsert_track_loudness(absent, {row("/m/a.flac", 1.0f)}).ok());
}

TEST_F(LoudnessStoreTest, UpsertStoresExactSinglePrecisionValuesAndReplacesOnConflict) {
  ASSERT_TRUE(upsert_track_loudness(path_, {row("/m/a.flac", -6.25f), row("/m/b.flac", 0.1f)}).ok());
  // -14.3f widens to about -14.3000002, which is not the double -14.3. Comparing with the widened
  // float catches any detour through rounded decimal text.
  EXPECT_EQ(scalar<double>("SELECT integrated_lufs FROM track_loudness WHERE track_path = '/m/a.flac'"),
            static_cast<double>(-14.3f));
  // The star unwraps the Result; the optional inside says whether a row was found.
  EXPECT_EQ(*load_track_gain(path_, "/m/a.flac"), std::optional<float>(-6.25f));
  EXPECT_EQ(*load_track_gain(path_, "/m/b.flac"), std::optional<float>(0.1f));

  // Both rows are backdated, so the next upsert must move the stamp of a.flac and leave that of
  // b.flac. Without this, a rewrite within the same second could look like no change.
  exec("UPDATE track_loudness SET analyzed_at = '2000-01-01 00:00:00'");
  // Fractions such as .5 are exact in binary, so the text form checked below has no rounding
  // digits.
  TrackLoudnessRow replaced{"/m/a.flac", -20.5f, -3.0f, 0.5f, 2222, 1800000000, 2};
  ASSERT_TRUE(upsert_track_loudness(path_, {replaced}).ok());
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM track_loudness"), 2);
  // The text also shows the storage class: a REAL prints as -3.0, an INTEGER would print as -3. A
  // NULL in any column would make the whole expression NULL.
  EXPECT_EQ(scalar<std::string>(
                "SELECT integrated_lufs || ' ' || true_peak_db || ' ' || target_gain_db || ' ' || "
                "file_size || ' ' || file_modified_at || ' ' || analysis_version "
                "FROM track_loudness WHERE track_path = '/m/a.flac'"),
            "-20.5 -3.0 0.5 2222 1800000000 2");
  EXPECT_NE(scalar<std::string>("SELECT analyzed_at FROM track_loudness WHERE track_path = '/m/a.flac'"),
            "2000-01-01 00:00:00");
  EXPECT_EQ(scalar<std::string>("SELECT analyzed_at FROM track_loudness WHERE track_path = '/m/b.flac'"),
            "2000-01-01 00:00:00");
}

TEST_F(LoudnessStoreTest, UpsertIsAllOrNothing) {
  ASSERT_TRUE(upsert_track_loudness(path_, {row("/m/kept.flac", 1.0f)}).ok());
  // SQLite stores a NaN as NULL, which the NOT NULL column refuses.
  TrackLoudnessRow bad = row("/m/bad.flac", std::nanf(""));
  // The bad row comes last, after one insert and one replacement. Both must be undone: the count
  // stays 1 and kept.flac still reads 1.0, not -3.0.
  auto r = upsert_track_loudness(path_, {row("/m/new.flac", 1.5f), row("/m/kept.flac", -3.0f), bad});
  ASSERT_FALSE(r.ok());
  EXPECT_NE(r.error().message().find("NOT NULL"), std::string::npos) << r.error().message();
  EXPECT_EQ(scalar<int64_t>("SELECT COUNT(*) FROM track_loudness"), 1);
  EXPECT_EQ(*load_track_gain(path_, "/m/kept.flac"), std::optional<float>(1.0f));
}

TEST_F(LoudnessStoreTest, FreshnessListsEveryTrackInByteOrderWithItsStoredColumns) {
  // The insert order b, B, a differs from the expected byte order, where B (0x42) comes before a
  // (0x61) and b (0x62).
  exec("INSERT INTO tracks (path, title) VALUES ('/m/b.flac', 'b'), ('/m/B.flac', 'B'), ('/m/a.flac', 'a');"
      "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
      "file_modified_at) VALUES ('/m/b.flac', -14, -1, -6, 500, 42);"
      // A result of a track that left the library is no job.
      "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
      "file_modified_at, analysis_version) VALUES ('/gone.flac', -14, -1, -6, 1, 1, 2);");
  auto rows = load_loudness_freshness(path_);
  ASSERT_TRUE(rows.ok()) << rows.error().message();
  // A row written without the version column reads back as version 1.
  const std::vector<LoudnessFreshnessRow> expected = {
      {"/m/B.flac", std::nullopt, std::nullopt, std::nullopt},
      {"/m/a.flac", std::nullopt, std::nullopt, std::nullopt},
      {"/m/b.flac", 500, 42, 1},
  };
  EXPECT_EQ(*rows, expected);

  // SQLite keeps text that isn't a number as text in a numeric column. One such value fails the
  // whole load; the row is not skipped or given an empty size.
  exec("UPDATE track_loudness SET file_size = 'big' WHERE track_path = '/m/b.flac'");
  EXPECT_FALSE(load_loudness_freshness(path_).ok());
}

TEST_F(LoudnessStoreTest, GainLookupsReadTheirOwnTableAndRefuseNonNumbers) {
  EXPECT_EQ(*load_track_gain(path_, "/m/none.flac"), std::nullopt);
  EXPECT_EQ(*load_backend_track_gain(path_, "tamber-track:7"), std::nullopt);
  // The same key now exists in track_loudness, yet the backend lookup must still find nothing.
  ASSERT_TRUE(upsert_track_loudness(path_, {row("tamber-track:7", 1.0f)}).ok());
  EXPECT_EQ(*load_backend_track_gain(path_, "tamber-track:7"), std::nullopt);

  exec("INSERT INTO backend_track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, "
      "source_fingerprint) VALUES ('tamber-track:7', -14, -1, -6.123456789, 'fp'), "
      "('tamber-track:8', -14, -1, 3, 'fp'), ('tamber-track:9', -14, -1, 'loud', 'fp')");
  // The column holds a double, and the lookup narrows it to float, so the expected value takes the
  // same cast.
  EXPECT_EQ(*load_backend_track_gain(path_, "tamber-track:7"),
            std::optional<float>(static_cast<float>(-6.123456789)));
  EXPECT_EQ(*load_backend_track_gain(path_, "tamber-track:8"), std::optional<float>(3.0f));
  // Text in the gain column is an error, not nullopt, so a caller can tell a broken row from an
  // absent one.
  EXPECT_FALSE(load_backend_track_gain(path_, "tamber-track:9").ok());
}

}  // namespace
}  // namespace tamber::db
