/*
 * Tests how the result of a folder scan is merged into the tracks table, and how library roots and
 * hidden files are handled. A sync takes a root and the records found there: it updates known
 * paths in place, adds new ones, deletes vanished ones under the root, and drops rows in other
 * tables that hang on deleted paths. One test replays a long series of scans through the real sync
 * and a simple reference version and compares the two files. Others cover root matching, the
 * change report readers depend on, and rollback.
 */
#include "db/scan_sync.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <algorithm>
#include <functional>

#include "db/source_tags.h"

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;

// A fully tagged record, with album_artist and disc_number left at their defaults. Tests change
// single fields, so a difference found later comes from that change.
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
  // The condition is pasted into the SQL as it is, and the default 1 matches all rows. The count
  // comes back as text, so tests compare it with strings.
  std::string count(const std::string& table, const std::string& where = "1") {
    return scalar("SELECT COUNT(*) FROM " + table + " WHERE " + where);
  }
};

TEST_F(ScanSyncTest, RescanKeepsUserDataOfSurvivingTracksAndDropsVanishedOnes) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac"), scanned("/music/b.flac")}).ok());
  const std::string id_a = scalar("SELECT id FROM tracks WHERE path = '/music/a.flac'");
  // These four columns don't come from the file's tags, so a rescan must not touch them. The old
  // added_at would give away a row that was stamped again. Both tracks also get rows in other
  // tables, of which only those of a.flac may survive.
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
  // b.flac is missing from this scan of its root, which is how a vanished file shows up.
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {changed}).ok());

  // An unchanged id proves the row was updated in place; a delete followed by an insert would have
  // lost the user columns as well.
  EXPECT_EQ(scalar("SELECT id FROM tracks WHERE path = '/music/a.flac'"), id_a);
  EXPECT_EQ(scalar("SELECT play_count || ',' || is_favorite || ',' || rating || ',' || added_at || ',' || title "
                   "FROM tracks WHERE path = '/music/a.flac'"),
            "7,1,4,2020-01-01 00:00:00,New Title");
  // scalar shows a NULL column as the text "NULL".
  EXPECT_EQ(scalar("SELECT genre FROM tracks WHERE path = '/music/a.flac'"), "NULL");
  EXPECT_EQ(count("tracks"), "1");
  EXPECT_EQ(count("playlist_tracks"), "1");
  EXPECT_EQ(count("track_metadata_overrides"), "1");
  EXPECT_EQ(count("track_loudness"), "0");
}

// The plain form of a sync: every record through one upsert, in order, after
// a bulk delete of the vanished paths. The real one skips work it can prove
// changes nothing; the files must come out the same.
Status plain_sync(const std::filesystem::path& db_path, const std::string& root, const std::vector<Track>& tracks) {
  // One transaction spans the delete, the upserts and the orphan clean-up, as a reference for the
  // end state of a sync.
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  // A temporary table belongs to its connection and is not stored in the library file, so it can't
  // show up in the comparison.
  TAMBER_TRY_STATUS(db.execute_batch("CREATE TEMP TABLE IF NOT EXISTS scanned (path TEXT PRIMARY KEY); DELETE FROM scanned"));
  // A path may occur twice in one scan, and the primary key would refuse the second, so repeats
  // are ignored here.
  for (const auto& t : tracks) TAMBER_TRY_STATUS(db.execute("INSERT OR IGNORE INTO scanned (path) VALUES (?1)", t.path));
  if (!root.empty()) {
    // The prefix is compared with substr because LIKE would treat % and _ in a folder name as
    // wildcards and ignore ASCII case. The equality covers a root that is itself a track path. An
    // empty root skips the delete altogether.
    TAMBER_TRY_STATUS(db.execute("DELETE FROM tracks WHERE (path = ?1 OR substr(path, 1, length(?2)) = ?2) "
                                 "AND path NOT IN (SELECT path FROM scanned)",
                                 root, root_prefix(root)));
  }
  // added_at is set on insert but is absent from the update list, so existing rows keep theirs.
  // The WHERE clause uses IS NOT since <> yields NULL when one side is NULL, and a tag appearing
  // or disappearing would go unnoticed. A new tag column has to be added in all of these places
  // and in the bind call.
  TAMBER_ASSIGN_OR_RETURN(
      auto upsert,
      db.prepare("INSERT INTO tracks (path, title, artist, album, album_artist, duration_seconds, format, "
                 "sample_rate, bit_depth, disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, "
                 "year, added_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, ?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, "
                 "?16, CURRENT_TIMESTAMP) ON CONFLICT(path) DO UPDATE SET title = excluded.title, "
                 "artist = excluded.artist, album = excluded.album, album_artist = excluded.album_artist, "
                 "duration_seconds = excluded.duration_seconds, format = excluded.format, "
                 "sample_rate = excluded.sample_rate, bit_depth = excluded.bit_depth, "
                 "disc_number = excluded.disc_number, track_number = excluded.track_number, bpm = excluded.bpm, "
                 "genre = excluded.genre, source_tags = excluded.source_tags, "
                 "is_vinyl_rip = excluded.is_vinyl_rip, year = excluded.year "
                 "WHERE title IS NOT excluded.title OR artist IS NOT excluded.artist "
                 "OR album IS NOT excluded.album OR album_artist IS NOT excluded.album_artist "
                 "OR duration_seconds IS NOT excluded.duration_seconds OR format IS NOT excluded.format "
                 "OR sample_rate IS NOT excluded.sample_rate OR bit_depth IS NOT excluded.bit_depth "
                 "OR disc_number IS NOT excluded.disc_number OR track_number IS NOT excluded.track_number "
                 "OR bpm IS NOT excluded.bpm OR genre IS NOT excluded.genre "
                 "OR source_tags IS NOT excluded.source_tags OR is_vinyl_rip IS NOT excluded.is_vinyl_rip "
                 "OR year IS NOT excluded.year"));
  for (const auto& t : tracks) {
    // The argument order must match ?1 to ?16. The tags are stored as JSON text.
    TAMBER_TRY_STATUS(upsert.bind_all(t.path, t.title, t.artist, t.album, t.album_artist, t.duration_seconds,
                                      t.format, t.sample_rate, t.bit_depth, t.disc_number, t.track_number, t.bpm,
                                      t.genre, source_tags_to_json(t.source_tags), t.is_vinyl_rip, t.year));
    TAMBER_TRY_STATUS(upsert.run());
    // SQLite refuses new bindings on a statement that has been stepped but not reset.
    TAMBER_TRY_STATUS(upsert.reset());
  }
  // Runs after the deletes, since those create the orphans, and before the commit, so both become
  // visible together.
  TAMBER_TRY_STATUS(delete_orphan_rows(db));
  return tx.commit();
}

TEST_F(ScanSyncTest, SyncLeavesTheFileAsOneUpsertPerRecordWould) {
  // Two files taken through the same steps, one synced by the plain form.
  const std::filesystem::path plain = dir_.path() / "plain.sqlite";
  ASSERT_TRUE(init_database(plain).ok());
  // Writes a file's contents as text, so two databases can be compared with a single string
  // comparison that also shows where they differ.
  auto dump = [](const std::filesystem::path& file) {
    auto db = testing::must(open_database(file));
    std::string out;
    // Every column but added_at (a clock reading), each value with its
    // storage class; the sequence and the rows that hang on paths.
    for (const char* sql :
         {"SELECT id, path, title, artist, album, album_artist, duration_seconds, format, sample_rate, bit_depth, "
          "disc_number, track_number, bpm, genre, source_tags, is_vinyl_rip, year, play_count, last_played_at, "
          "is_favorite, rating, added_at IS NOT NULL FROM tracks ORDER BY id",
          "SELECT rowid, name, seq FROM sqlite_sequence", "SELECT * FROM playlist_tracks",
          "SELECT track_path FROM track_metadata_overrides"}) {
      auto stmt = testing::must(db.prepare(sql));
      const int columns = sqlite3_column_count(stmt.raw());
      EXPECT_TRUE(stmt.for_each([&](const Row& row) -> Status {
                        for (int c = 0; c < columns; ++c) {
                          // Without the class, the text '1999' and the number 1999 would look the
                          // same. It is read before the text call, because asking SQLite for text
                          // may convert the value and leave its reported type undefined.
                          out += std::to_string(static_cast<int>(row.column_type(c))) + ":";
                          const auto* text = sqlite3_column_text(stmt.raw(), c);
                          // A NULL value gives a null pointer. It still differs from an empty
                          // string through the class written in front.
                          out += text ? reinterpret_cast<const char*>(text) : "";
                          out += '|';
                        }
                        out += '\n';
                        return {};
                      }).ok());
      // Marks the end of each query, so rows of one table can't be taken for rows of the next.
      out += "--\n";
    }
    return out;
  };
  // Runs the same SQL on both files, so they still start the next scan from equal contents.
  auto poke = [&](const std::string& sql) {
    for (const auto& file : {path_, plain}) {
      auto db = testing::must(open_database(file));
      ASSERT_TRUE(db.execute_batch(sql).ok()) << sql;
    }
  };
  // The range is half open: album(0, 6) gives 0.flac to 5.flac.
  auto album = [](int from, int to, const std::string& title = "Song") {
    std::vector<Track> out;
    for (int i = from; i < to; ++i) out.push_back(scanned("/music/" + std::to_string(i) + ".flac", title));
    return out;
  };
  // Takes the list by value and returns the changed copy, so a step can be written as a single
  // expression.
  auto with = [](std::vector<Track> tracks, const std::function<void(std::vector<Track>&)>& change) {
    change(tracks);
    return tracks;
  };
  struct Step {
    std::string what;
    std::string root;
    std::vector<Track> tracks;
    std::string outside;  // SQL run on both files before the scan
  };
  // The steps build on each other, and their order matters. In "vanished, changed and new files"
  // the table holds 0 to 6 and the scan brings 1 to 8: 0 is deleted, 7 and 8 are added, and
  // indexes 2, 3 and 4 alter 3.flac, 4.flac and 5.flac. The sequence steps matter because an
  // upsert that ends in an update still draws an AUTOINCREMENT number. A sync that skips unchanged
  // rows has to account for those numbers, or later files would get different ids.
  const std::vector<Step> steps = {
      {"first import", "/music", album(0, 6), "INSERT INTO playlists (name) VALUES ('p')"},
      {"unchanged rescan", "/music", album(0, 6),
       "INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (1, '/music/5.flac', 0), "
       "(1, '/music/gone.flac', 1); UPDATE tracks SET play_count = 2, rating = 5 WHERE path = '/music/1.flac'"},
      {"a new file after rescans draws the numbers the rescans used", "/music", album(0, 7), ""},
      {"vanished, changed and new files", "/music",
       with(album(1, 9), [](auto& t) { t[2].title = "Retitled"; t[3].genre.reset(); t[4].source_tags = {"cd"}; }),
       ""},
      {"stored values of another storage class or edited outside", "/music", album(1, 9),
       "UPDATE tracks SET bpm = 120.5 WHERE path = '/music/1.flac'; "
       "UPDATE tracks SET title = CAST('Song' AS BLOB) WHERE path = '/music/2.flac'; "
       "UPDATE tracks SET year = '1999' WHERE path = '/music/3.flac'; "
       "UPDATE tracks SET is_vinyl_rip = 0, sample_rate = NULL WHERE path = '/music/4.flac'"},
      {"a lowered sequence", "/music", album(1, 10), "UPDATE sqlite_sequence SET seq = 2"},
      {"no sequence row", "/music", album(2, 11), "DELETE FROM sqlite_sequence"},
      {"a path scanned twice", "/music",
       with(album(2, 4), [](auto& t) {
         // new.flac comes twice with a repeat of the stored 2.flac in between. The last record of
         // a path wins, leaving the titles "Last" and "Twice".
         t.push_back(scanned("/music/new.flac", "First"));
         t.push_back(scanned("/music/2.flac", "Twice"));
         t.push_back(scanned("/music/new.flac", "Last"));
       }),
       ""},
      {"another root leaves these alone", "/other", {scanned("/other/a.flac"), scanned("/music/3.flac")}, ""},
      {"the empty root deletes nothing", "", {scanned("/elsewhere/b.flac")}, ""},
      {"an empty scan empties the root", "/music", {}, "INSERT INTO sqlite_sequence (name, seq) VALUES ('x', 1)"},
      {"a large import", "/music", album(0, 150), ""},
      {"a large rescan with scattered changes", "/music",
       with(album(3, 160), [](auto& t) {
         // Changes indexes 0, 7, 14 up to 154, so 23 of the 157 records are altered, with runs of
         // six untouched ones between them.
         for (std::size_t i = 0; i < t.size(); i += 7) t[i].title = "Changed";
       }),
       ""},
      {"a path scanned twice among records in stored order", "/music",
       with(album(3, 160),
            [&](auto& t) { t.insert(t.begin() + 10, scanned("/music/50.flac", "Other")); }),
       ""},
      {"records in another order than their rows", "/music",
       with(album(3, 160), [](auto& t) {
         // After the reversal the list runs from 159 down to 3, so index 20 is 139.flac. One real
         // change sits among records that only come in a different order.
         std::reverse(t.begin(), t.end());
         t[20].artist = "Moved";
       }),
       ""},
  };
  for (const auto& step : steps) {
    SCOPED_TRACE(step.what);
    // The outside edit comes first, so the scan has to notice it from the stored rows.
    if (!step.outside.empty()) poke(step.outside);
    ASSERT_TRUE(sync_scanned_tracks(path_, step.root, step.tracks).ok());
    ASSERT_TRUE(plain_sync(plain, step.root, step.tracks).ok());
    // Comparing after every step ties a difference to the scan that caused it, which the trace
    // then names.
    EXPECT_EQ(dump(path_), dump(plain));
  }
}

TEST_F(ScanSyncTest, StoresEveryTagColumnAndTheLastOfADuplicatedPath) {
  Track first = scanned("/music/a.flac", "First");
  Track last = scanned("/music/a.flac", "Last");
  // An empty tag list is stored as [], not as NULL, as the text below shows.
  last.source_tags.clear();
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {first, last}).ok());
  EXPECT_EQ(count("tracks"), "1");
  // A NULL in any listed column would turn the whole text into NULL, so this also shows that all
  // of them were filled. play_count starts at 0.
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
  // The paths come as near misses: Music and music differ in case, /music2 only begins like
  // /music, and /myxmusic and /50x would match /my_music and /50% if _ and % worked as wildcards.
  // The last one is a track whose path equals a root.
  const std::vector<std::string> all = {"/data/Music/a.flac", "/data/music/b.flac", "/music/c.flac",
                                        "/music2/d.flac",     "/my_music/e.flac",   "/myxmusic/f.flac",
                                        "/50%/g.flac",        "/50x/h.flac",        "/music"};
  // "/music" also owns the track of exactly that name. With trailing slashes the folder still
  // matches but the equality doesn't, so "/music///" leaves that track alone. The empty root owns
  // nothing and "/" owns everything.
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
    // Loading under "/" puts all the tracks in with one scan; the next one then finds nothing
    // under the root of the case.
    ASSERT_TRUE(sync_scanned_tracks(path_, "/", tracks).ok());
    ASSERT_TRUE(sync_scanned_tracks(path_, c.root, {}).ok()) << c.root;
    std::vector<std::string> gone;
    // Collected in the order of the full list, which is also the order the expected lists are
    // written in.
    for (const auto& p : all)
      if (count("tracks", "path = '" + p + "'") == "0") gone.push_back(p);
    EXPECT_EQ(gone, c.removed) << "root " << c.root;
    for (const auto& p : all) {
      const bool removed = std::find(gone.begin(), gone.end(), p) != gone.end();
      // The C++ check and the delete in the database must agree on ownership for each path and
      // root. A change to one rule needs the same change in the other.
      EXPECT_EQ(path_is_under_root(p, c.root), removed) << p << " under " << c.root;
    }
  }
}

TEST_F(ScanSyncTest, RootsAreKeptExactlyAndListedInByteOrder) {
  // The repeated root and the empty one are accepted without an error, but neither adds a row. In
  // byte order M (0x4D) comes before a (0x61) and m (0x6D).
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
  // Tracks are matched by folder, but the root's row is matched by its exact text, so both roots
  // are still listed. Only the next call, without the slash, removes one.
  EXPECT_EQ(count("library_roots"), "2");
  ASSERT_TRUE(delete_library_root(path_, "/music").ok());
  EXPECT_EQ(count("library_roots"), "1");
  EXPECT_EQ(count("track_metadata_overrides"), "0");
  // An empty root is accepted and removes nothing, so the track under /other stays.
  ASSERT_TRUE(delete_library_root(path_, "").ok());
  EXPECT_EQ(count("tracks"), "1");
}

TEST_F(ScanSyncTest, PurgeRemovesOnlyDotNamedFiles) {
  // Only the last part of the path counts: a dot at the start of a folder name, or inside any
  // name, does not hide the file.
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
  // ._a.flac and .x.flac go; b.flac stays although its folder is .git. The result counts tracks,
  // not the loudness row removed along with them.
  EXPECT_EQ(*removed, 2);
  EXPECT_EQ(count("tracks"), "2");
  EXPECT_EQ(count("track_loudness"), "0");
  // A second run finds nothing left and reports 0.
  EXPECT_EQ(*purge_hidden_tracks(path_), 0);
}

TEST_F(ScanSyncTest, UpdateTrackTagsRewritesOnlyKnownRows) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac")}).ok());
  // A count other than the default would reveal a row that was replaced instead of updated.
  exec("UPDATE tracks SET play_count = 3");
  Track retagged = scanned("/music/a.flac");
  retagged.bpm = 64;
  retagged.genre = "Soul";
  ASSERT_TRUE(update_track_tags(path_, {retagged, scanned("/music/unknown.flac")}).ok());
  // The three values run together as text: bpm 64, genre Soul and the untouched play count 3.
  EXPECT_EQ(scalar("SELECT bpm || genre || play_count FROM tracks"), "64Soul3");
  // Unlike a sync, a tag update never inserts, so the unknown path is passed over without an
  // error.
  EXPECT_EQ(count("tracks"), "1");
}

// What a sync says it changed is what a reader keeping the rows re-reads:
// anything beyond rewritten tag columns must show as more.
TEST_F(ScanSyncTest, ASyncSaysWhatItChanged) {
  const Track a = scanned("/music/a.flac"), b = scanned("/music/b.flac");
  Track retitled = b;
  retitled.title = "Other";
  struct Step {
    const char* what;
    std::vector<Track> tracks;
    std::string before;  // SQL run first
    std::vector<std::string> rewritten;
    bool more;
  };
  // Each step starts from the rows the previous one left. After "retitled" is stored, the same
  // scan finds only the genre edited from outside and rewrites a.flac. An orphan removal and a
  // path listed twice both set the flag, even where the track rows end up as they were.
  const std::vector<Step> steps = {
      {"first scan", {a, b}, "", {}, true},
      {"unchanged", {a, b}, "", {}, false},
      {"retitled", {a, retitled}, "", {b.path}, false},
      {"a row changed behind the scan", {a, retitled}, "UPDATE tracks SET genre = 'Pop' WHERE path = '/music/a.flac'",
       {a.path}, false},
      {"an orphan row removed", {a, retitled},
       "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('/music/gone.flac', -14, -1, 0, 1, 1)",
       {}, true},
      {"a path twice", {a, retitled, a}, "", {}, true},
      {"one gone", {a}, "", {}, true},
  };
  for (const auto& step : steps) {
    if (!step.before.empty()) exec(step.before);
    // A new object for each step keeps the paths of one sync out of the next one's report.
    ScanSyncChanges changes;
    ASSERT_TRUE(sync_scanned_tracks(path_, "/music", step.tracks, &changes).ok()) << step.what;
    EXPECT_EQ(changes.more, step.more) << step.what;
    // With the flag set, the list of rewritten paths is not checked, so the empty lists in those
    // steps say nothing about its contents. A reader can rely on the list alone only when the flag
    // is clear.
    if (!step.more) {
      EXPECT_EQ(changes.rewritten, step.rewritten) << step.what;
    }
  }
}

TEST_F(ScanSyncTest, FailedSyncLeavesTheLibraryAsItWas) {
  ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/a.flac")}).ok());
  // The trigger lets the sync fail on its insert, at a point where other changes may already have
  // been made.
  exec("CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.path = '/music/bad.flac' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
  // This scan doesn't list a.flac, so a successful sync would have deleted it. That it is still
  // there at the end shows that the failed insert took the delete back with it.
  auto st = sync_scanned_tracks(path_, "/music", {scanned("/music/bad.flac")});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "refused");
  EXPECT_EQ(count("tracks", "path = '/music/a.flac'"), "1");
}

}  // namespace
}  // namespace tamber::db
