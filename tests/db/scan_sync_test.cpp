#include "db/scan_sync.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;

Track scanned(std::string path, std::string title = "Song") {
  Track t;
  t.path = std::move(path);
  t.title = std::move(title);
  t.artist = "Artist";
  t.album = "Album";
  t.duration_seconds = 180;
  t.format = "FLAC";
  t.sample_rate = 44100;
  t.bit_depth = 16;
  t.track_number = 1;
  t.bpm = 120;
  t.genre = "Jazz";
  t.source_tags = {"vinyl"};
  t.is_vinyl_rip = true;
  t.year = 1999;
  return t;
}

class ScanSyncTest : public DbTest {
 protected:
  std::string count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
};

TEST_F(ScanSyncTest, RescanKeepsUserDataOfSurvivingTracksAndDropsVanishedOnes) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac"), scanned("/music/b.flac")}).ok());
  const std::string id_a = scalar("SELECT id FROM tracks WHERE path = '/music/a.flac'");
  exec("UPDATE tracks SET play_count = 7, is_favorite = 1, rating = 4, added_at = '2020-01-01 00:00:00' "
       "WHERE path = '/music/a.flac';"
       "INSERT INTO playlists (name) VALUES ('p');"
       "INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (1, '/music/a.flac', 0), "
       "(1, '/music/b.flac', 1);"
       "INSERT INTO track_metadata_overrides (track_path, bpm) VALUES ('/music/a.flac', 90), ('/music/b.flac', 91);"
       "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('/music/b.flac', -14, -1, 0, 1, 1);");

  Track changed = scanned("/music/a.flac", "New Title");
  changed.genre.reset();  // a tag removed from the file leaves the row too
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {changed}).ok());

  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE path = '/music/a.flac'"), id_a);
  EXPECT_EQ(scalar("SELECT play_count || ',' || is_favorite || ',' || rating || ',' || added_at || ',' || title "
                   "FROM tracks WHERE path = '/music/a.flac'"),
            "7,1,4,2020-01-01 00:00:00,New Title");
  EXPECT_EQ(scalar("SELECT genre FROM tracks WHERE path = '/music/a.flac'"), "NULL");
  EXPECT_EQ(count("tracks"), "1");
  EXPECT_EQ(count("playlist_tracks"), "1");
  EXPECT_EQ(count("track_metadata_overrides"), "1");
  EXPECT_EQ(count("track_loudness"), "0");
}

TEST_F(ScanSyncTest, StoresEveryTagColumnAndTheLastOfADuplicatedPath) {
  Track first = scanned("/music/a.flac", "First");
  Track last = scanned("/music/a.flac", "Last");
  last.source_tags.clear();
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {first, last}).ok());
  EXPECT_EQ(count("tracks"), "1");
  EXPECT_EQ(scalar("SELECT title || '|' || artist || '|' || album || '|' || duration_seconds || '|' || format || "
                   "'|' || sample_rate || '|' || bit_depth || '|' || track_number || '|' || bpm || '|' || genre || "
                   "'|' || source_tags || '|' || is_vinyl_rip || '|' || year || '|' || play_count FROM tracks"),
            "Last|Artist|Album|180|FLAC|44100|16|1|120|Jazz|[]|1|1999|0");
}

TEST_F(ScanSyncTest, RootsMatchExactlyByteForByte) {
  // Tracks of several folders; each case scans one root with an empty result
  // and checks which tracks that root owned.
  struct Case {
    std::string root;
    std::vector<std::string> removed;
  };
  const std::vector<std::string> all = {"/data/Music/a.flac", "/data/music/b.flac", "/music/c.flac",
                                        "/music2/d.flac",     "/my_music/e.flac",   "/myxmusic/f.flac",
                                        "/50%/g.flac",        "/50x/h.flac",        "/music"};
  const std::vector<Case> cases = {
      {"/data/Music", {"/data/Music/a.flac"}},
      {"/music", {"/music/c.flac", "/music"}},
      {"/music///", {"/music/c.flac"}},
      {"/my_music", {"/my_music/e.flac"}},
      {"/50%", {"/50%/g.flac"}},
      {"", {}},
      {"/", all},
  };
  for (const auto& c : cases) {
    exec("DELETE FROM tracks");
    std::vector<Track> tracks;
    for (const auto& p : all) tracks.push_back(scanned(p));
    ASSERT_TRUE(sync_scanned_tracks(path_, "/", tracks).ok());
    ASSERT_TRUE(sync_scanned_tracks(path_, c.root, {}).ok()) << c.root;
    std::vector<std::string> gone;
    for (const auto& p : all)
      if (count("tracks", "path = '" + p + "'") == "0") gone.push_back(p);
    EXPECT_EQ(gone, c.removed) << "root " << c.root;
    for (const auto& p : all) {
      const bool removed = std::find(gone.begin(), gone.end(), p) != gone.end();
      EXPECT_EQ(path_is_under_root(p, c.root), removed) << p << " under " << c.root;
    }
  }
}

TEST_F(ScanSyncTest, RootsAreKeptExactlyAndListedInByteOrder) {
  for (const char* root : {"/music", "/Music", "/a", "/music", ""}) ASSERT_TRUE(insert_library_root(path_, root).ok());
  auto roots = load_library_roots(path_);
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(*roots, (std::vector<std::string>{"/Music", "/a", "/music"}));
}

TEST_F(ScanSyncTest, DeletingARootRemovesItsTracksRowAndOrphans) {
  ASSERT_TRUE(insert_library_root(path_, "/music").ok());
  ASSERT_TRUE(insert_library_root(path_, "/other").ok());
  ASSERT_TRUE(sync_scanned_tracks(path_, "/", {scanned("/music/a.flac"), scanned("/other/b.flac")}).ok());
  exec("INSERT INTO track_metadata_overrides (track_path, bpm) VALUES ('/music/a.flac', 90)");
  ASSERT_TRUE(delete_library_root(path_, "/music/").ok());  // trailing slash: same tracks, other row text
  EXPECT_EQ(count("tracks"), "1");
  EXPECT_EQ(count("library_roots"), "2");
  ASSERT_TRUE(delete_library_root(path_, "/music").ok());
  EXPECT_EQ(count("library_roots"), "1");
  EXPECT_EQ(count("track_metadata_overrides"), "0");
  ASSERT_TRUE(delete_library_root(path_, "").ok());
  EXPECT_EQ(count("tracks"), "1");
}

TEST_F(ScanSyncTest, PurgeRemovesOnlyDotNamedFiles) {
  EXPECT_TRUE(has_hidden_file_name("/music/._a.flac"));
  EXPECT_FALSE(has_hidden_file_name("/music/.hidden/a.flac"));
  EXPECT_FALSE(has_hidden_file_name("/music/a.b/c.flac"));
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music",
                                  {scanned("/music/._a.flac"), scanned("/music/.git/b.flac"),
                                   scanned("/music/a.b/c.flac"), scanned("/music/.x.flac")})
                  .ok());
  exec("INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('/music/._a.flac', -14, -1, 0, 1, 1)");
  auto removed = purge_hidden_tracks(path_);
  ASSERT_TRUE(removed.ok());
  EXPECT_EQ(*removed, 2);
  EXPECT_EQ(count("tracks"), "2");
  EXPECT_EQ(count("track_loudness"), "0");
  EXPECT_EQ(*purge_hidden_tracks(path_), 0);
}

TEST_F(ScanSyncTest, UpdateTrackTagsRewritesOnlyKnownRows) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac")}).ok());
  exec("UPDATE tracks SET play_count = 3");
  Track retagged = scanned("/music/a.flac");
  retagged.bpm = 64;
  retagged.genre = "Soul";
  ASSERT_TRUE(update_track_tags(path_, {retagged, scanned("/music/unknown.flac")}).ok());
  EXPECT_EQ(scalar("SELECT bpm || genre || play_count FROM tracks"), "64Soul3");
  EXPECT_EQ(count("tracks"), "1");
}

TEST_F(ScanSyncTest, FailedSyncLeavesTheLibraryAsItWas) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac")}).ok());
  exec("CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.path = '/music/bad.flac' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  auto st = sync_scanned_tracks(path_, "/music", {scanned("/music/bad.flac")});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "refused");
  EXPECT_EQ(count("tracks", "path = '/music/a.flac'"), "1");
}

}  // namespace
}  // namespace tamber::db
