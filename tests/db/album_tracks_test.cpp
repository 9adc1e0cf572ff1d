/*
 * Checks the reads behind album lookups and the export, using rows inserted into a temporary
 * SQLite database. The album tests cover matching, overrides and sort order through
 * load_album_tracks. The export tests call the loaders by database path, or run a query on an open
 * connection and hand its rows to a mapper. A value of the wrong type must fail the read and not
 * be converted.
 */
#include "db/album_tracks.h"

#include <gtest/gtest.h>

#include "db/export_reads.h"
#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;
using Paths = std::vector<std::string>;

class AlbumTracksTest : public DbTest {
 protected:
  // Reduces the loaded tracks to their paths in the order returned, so the comparisons check
  // sorting as well as matching.
  Paths paths(std::string_view album, std::optional<std::string_view> artist) {
    Paths out;
    for (const auto& t : must(load_album_tracks(path_, album, artist))) out.push_back(t.path);
    return out;
  }
};

TEST_F(AlbumTracksTest, MatchesTrimmedArgumentsAgainstExactStoredValues) {
  // For Album and Band the keys of disc and number are /m/1 (0,5), /m/2 (1,0), /m/6 (1,1), /m/3
  // (1,2) and /m/7 (1,3). /m/7 matches through its album artist although its artist is Solo. /m/4
  // and /m/5 stay out because a trailing blank or a different case in the stored album is a
  // mismatch.
  exec(R"sql(
    INSERT INTO tracks (path, title, artist, album, album_artist, disc_number, track_number) VALUES
      ('/m/3', 'c', 'Band', 'Album', NULL, 1, 2),
      ('/m/2', 'b', 'Band', 'Album', NULL, 1, NULL),
      ('/m/1', 'a', 'Band', 'Album', NULL, NULL, 5),
      ('/m/4', 'd', 'Band', 'Album ', NULL, 1, 1),
      ('/m/5', 'e', 'Band', 'album', NULL, 1, 1),
      ('/m/6', 'f', 'Other', 'Album', NULL, 1, 1),
      ('/m/7', 'g', 'Solo', 'Album', 'Band', 1, 3),
      ('/m/8', 'h', NULL, 'Loose', NULL, 1, 1),
      ('/m/9', 'i', 'File Artist', 'Album', 'Old AA', 2, 1);
    INSERT INTO track_metadata_overrides (track_path, artist) VALUES ('/m/6', 'Band');
    INSERT INTO track_metadata_overrides (track_path, album_artist) VALUES ('/m/9', 'New AA');
  )sql");
  // No disc and no number sort as 0; the override artist places /m/6 here.
  EXPECT_EQ(paths("  Album\t", "Band "), (Paths{"/m/1", "/m/2", "/m/6", "/m/3", "/m/7"}));
  EXPECT_EQ(paths("Loose", std::nullopt), (Paths{"/m/8"}));
  // A blank artist is treated like a missing one.
  EXPECT_EQ(paths("Loose", "  "), (Paths{"/m/8"}));
  EXPECT_EQ(paths("Album", "New AA"), (Paths{"/m/9"}));
  // The override replaces the stored album artist, so the old name no longer finds the track.
  EXPECT_EQ(paths("Album", "Old AA"), Paths{});
  EXPECT_EQ(paths("   ", "Band"), Paths{});
  // A blank album finds nothing, yet the database is opened first, so a bad path is still
  // reported. SQLite does not create missing folders.
  EXPECT_EQ(load_album_tracks(dir_.path() / "x" / "library.sqlite", " ", std::nullopt).error().message(),
            "unable to open database file");
}

TEST_F(AlbumTracksTest, ExportReadsKeepOrderPrecisionAndAbsentValues) {
  exec(R"sql(
    INSERT INTO tracks (path, title, play_count, is_favorite, rating, last_played_at, added_at) VALUES
      ('b', 'B', 0, 0, NULL, NULL, '2024-01-01 00:00:00'),
      ('B', 'B', 4, 1, 5, '2024-02-01T00:00:00Z', '2023-01-01 00:00:00');
    INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size,
      file_modified_at, analysis_version, analyzed_at) VALUES ('b', -14.3, -1, 0.5, 1000, 1700000000, 2, 'now');
  )sql");
  const auto states = must(load_track_app_states(path_));
  ASSERT_EQ(states.size(), 2u);
  // Rows come back by path in byte order, B before b, though b was inserted first. Timestamps pass
  // through as stored text in either format.
  EXPECT_EQ(states[0], (TrackAppStateExport{"B", true, 5, 4, "2024-02-01T00:00:00Z", "2023-01-01 00:00:00"}));
  // A NULL rating stays absent, while a play count of 0 stays 0.
  EXPECT_EQ(states[1], (TrackAppStateExport{"b", false, std::nullopt, 0, std::nullopt, "2024-01-01 00:00:00"}));

  const auto loud = must(load_all_track_loudness(path_));
  ASSERT_EQ(loud.size(), 1u);
  EXPECT_EQ(loud[0], (TrackLoudnessExport{"b", -14.3f, -1.0f, 0.5f, 1000, 1700000000, 2, "now"}));

  // One text value in a numeric column fails the whole load, even though the row for b is still
  // good.
  exec("INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('c', 'loud', 0, 0, 1, 1)");
  EXPECT_FALSE(load_all_track_loudness(path_).ok());
}

TEST_F(AlbumTracksTest, OverrideRowsMapAllEighteenColumns) {
  exec(R"sql(
    INSERT INTO track_metadata_overrides (track_path, title, bpm, source_tags, confidence, source, updated_at)
      VALUES ('/m/a', 'T', 127, NULL, 1, 'user', 'u1'), ('/m/b', NULL, NULL, '[]', 0.75, 'musicbrainz', 'u2'),
             ('/m/c', NULL, NULL, '["a", 1]', NULL, 'musicbrainz', 'u3');
    UPDATE track_metadata_overrides SET bpm = 127.6 WHERE track_path = '/m/b';
    INSERT INTO album_primary_genres (album, album_artist, primary_genre, updated_at) VALUES ('A', '', 'Jazz', 'u');
    INSERT INTO artist_info (name, description, gender, fetched_at) VALUES ('N', 'd', 'female', 'f');
  )sql");
  auto db = connect();
  // /m/b is kept out because its bpm would make the whole read fail. Both override queries name
  // the eighteen columns in the same order, so change them together with the mapper.
  auto stmt = must(db.query(
      "SELECT track_path, title, artist, album, album_artist, disc_number, track_number, bpm, genre, source_tags, "
      "year, recording_mbid, release_track_mbid, release_mbid, release_group_mbid, confidence, source, updated_at "
      "FROM track_metadata_overrides WHERE track_path != '/m/b' ORDER BY track_path"));
  const auto rows = must(stmt.all(map_override_row));
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0].title, "T");
  EXPECT_EQ(rows[0].bpm, 127);
  EXPECT_EQ(rows[0].source_tags, std::nullopt);
  EXPECT_EQ(rows[0].confidence, 1.0);  // a stored integer reads as a number
  EXPECT_EQ(rows[0].source, "user");
  // The number in ["a", 1] spoils the whole list, so not even "a" is kept. The NULL in the first
  // row reads as absent instead, which callers can tell from an empty list.
  EXPECT_EQ(rows[1].source_tags, std::vector<std::string>{});  // unreadable list: empty
  // A fractional BPM is not an integer: the row fails, exactly as stored.
  auto bad = must(db.query("SELECT track_path, title, artist, album, album_artist, disc_number, track_number, bpm, "
                           "genre, source_tags, year, recording_mbid, release_track_mbid, release_mbid, "
                           "release_group_mbid, confidence, source, updated_at FROM track_metadata_overrides "
                           "WHERE track_path = '/m/b'"));
  EXPECT_FALSE(bad.all(map_override_row).ok());

  auto genres = must(db.query("SELECT album, album_artist, primary_genre, updated_at FROM album_primary_genres"));
  EXPECT_EQ(must(genres.all(map_album_primary_genre_row)), (std::vector<AlbumPrimaryGenreExport>{{"A", "", "Jazz", "u"}}));
  auto info = must(db.query("SELECT name, description, source_url, gender, fetched_at FROM artist_info"));
  // The insert names no source_url, so the column is NULL and reads as absent.
  EXPECT_EQ(must(info.all(map_artist_info_row)),
            (std::vector<ArtistInfoExport>{{"N", "d", std::nullopt, "female", "f"}}));
}

}  // namespace
}  // namespace tamber::db
