/*
 * Checks that LibraryCache answers with the same bytes a full read of the SQLite file gives, while
 * avoiding that full read when the change is known. The usual path is to change the file, ask the
 * cache for its answer and compare it with load_bootstrap_payload run on the same path. A write
 * the cache may attribute sits inside an Edit from begin_edit(), which is told what was touched
 * and goes out of scope before the next answer. The full_reads() counter separates the two ways of
 * answering, since equal bytes alone would also come from a cache that keeps nothing.
 */
#include "db/library_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <functional>
#include <random>
#include <thread>

#include <fmt/format.h>

#include "db/library_query.h"
#include "db/playlist_store.h"
#include "db/scan_sync.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "db/temp_db.h"
#include "db/track_edits.h"
#include "shared/answer_text.h"
#include "shared/text.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;

// Derives the remaining fields from the arguments so that a test controls sorting and genre
// through them. Track number 1 gives 91 BPM, Rock and 1991; number 2 gives 92 BPM, Jazz and 1992.
// The album artist is a copy of the artist, so sorting by album artist follows the artist argument
// until an override changes it.
Track scanned(const std::string& path, const std::string& title, const std::string& artist,
              const std::string& album, std::int64_t disc, std::int64_t number) {
  Track t;
  t.path = path;
  t.title = title;
  t.artist = artist;
  t.album = album;
  t.album_artist = artist;
  t.disc_number = disc;
  t.track_number = number;
  t.duration_seconds = 200;
  t.format = "flac";
  t.sample_rate = 44100;
  t.bit_depth = 16;
  t.bpm = 90 + number;
  t.genre = number % 2 ? "Rock" : "Jazz";
  t.year = 1990 + number;
  return t;
}

// Where two answers part, with some text of each around it.
std::string difference(const std::string& a, const std::string& b) {
  if (a == b) return "";
  // When one text is a prefix of the other the loop stops at the shorter length, so the position
  // reported is where the longer one goes on.
  std::size_t at = 0;
  while (at < a.size() && at < b.size() && a[at] == b[at]) ++at;
  // Starts up to 200 bytes before the split and shows at most 400. A split at byte 1000 prints
  // bytes 800 to 1199, one at byte 50 starts from 0. Since the start never exceeds either length,
  // substr cannot throw.
  const std::size_t from = at > 200 ? at - 200 : 0;
  return fmt::format("at byte {}:\n cached: ...{}\n fresh:  ...{}", at, a.substr(from, 400), b.substr(from, 400));
}

class LibraryCacheTest : public DbTest {
 protected:
  // The base set-up runs first because the cache is constructed on path_. Each test gets a new
  // cache, which is why some of them can expect full_reads() to be exactly 1.
  void SetUp() override {
    DbTest::SetUp();
    cache_ = std::make_unique<LibraryCache>(path_);
  }

  // Goes straight to the file and never through cache_, which makes it the reference for the
  // comparisons. Settings are loaded again on each call, here and in cached(), so both sides see
  // the same current settings.
  std::string fresh() { return bootstrap_payload_response(must(load_bootstrap_payload(path_, must(load_settings(path_))))); }
  std::string cached() { return must(cache_->bootstrap_json(must(load_settings(path_)))); }

  // A writer the process does not see: a plain connection of its own, as
  // another program holding the file would have.
  void outside(const std::string& sql) {
    sqlite3* raw = nullptr;
    ASSERT_EQ(sqlite3_open(path_.c_str(), &raw), SQLITE_OK);
    // Waits up to five seconds for a lock held by another connection instead of failing at once
    // with SQLITE_BUSY.
    sqlite3_busy_timeout(raw, 5000);
    char* message = nullptr;
    const int rc = sqlite3_exec(raw, sql.c_str(), nullptr, nullptr, &message);
    EXPECT_EQ(rc, SQLITE_OK) << (message ? message : "");
    // SQLite allocates the error text, so it must be released with sqlite3_free, which accepts the
    // null left by a successful call.
    sqlite3_free(message);
    sqlite3_close(raw);
  }

  // The list is the whole content of /music, not an addition: a track left out of a later call is
  // removed from the library. Returns void because ASSERT_TRUE needs a function it can return from
  // without a value.
  void scan(const std::vector<Track>& tracks) { ASSERT_TRUE(sync_scanned_tracks(path_, "/music", tracks).ok()); }

  std::unique_ptr<LibraryCache> cache_;
};

TEST_F(LibraryCacheTest, EditsReadOnlyTheirRowsAndMoveRowsWhoseSortKeyChanged) {
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1),
        scanned("/music/A/One/02.flac", "Second", "A", "One", 1, 2),
        scanned("/music/B/Two/01.flac", "Third", "B", "Two", 1, 1)});
  ASSERT_EQ(cached(), fresh());
  // Taken after the first answer, which had to read everything. The three edits below must leave
  // this number unchanged.
  const auto reads = cache_->full_reads();

  {
    // The braces end the edit before the cache is asked again; an answer requested while it is
    // still open would come before the edit has finished.
    auto edit = cache_->begin_edit();
    ASSERT_TRUE(update_track_rating(path_, "/music/A/One/02.flac", 4).ok());
    edit.touch_track("/music/A/One/02.flac");
  }
  EXPECT_EQ(cached(), fresh());

  // An album-artist override sorts the first track after artist B.
  {
    auto edit = cache_->begin_edit();
    TrackMetadataOverride o;
    o.track_path = "/music/A/One/01.flac";
    o.album_artist = "C";
    ASSERT_TRUE(write_metadata_overrides(path_, {o}).ok());
    edit.touch_track(o.track_path);
  }
  const std::string after_move = cached();
  EXPECT_EQ(after_move, fresh());
  // Compares byte positions in the JSON. The scan put First (artist A) ahead of Third (artist B);
  // with album artist C its row has to come after.
  EXPECT_LT(after_move.find("Third"), after_move.find("First"));

  // The primary genre reaches every track of the album through the join.
  {
    auto edit = cache_->begin_edit();
    // The album is named by the same title and artist in the write and in the touch, and no track
    // path is mentioned, so the cache itself has to find the rows that belong to it.
    ASSERT_TRUE(write_album_primary_genre(path_, "Two", std::string("B"), std::string("Dub")).ok());
    edit.touch_album("Two", "B");
  }
  EXPECT_EQ(cached(), fresh());
  EXPECT_EQ(cache_->full_reads(), reads);
}

TEST_F(LibraryCacheTest, ASmartPlaylistsPathsFollowEditsThatChangeWhatItSelects) {
  // Odd track numbers are Rock.
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1),
        scanned("/music/A/One/02.flac", "Second", "A", "One", 1, 2),
        scanned("/music/A/One/03.flac", "Third", "A", "One", 1, 3),
        scanned("/music/B/Two/01.flac", "Fourth", "B", "Two", 1, 1)});
  // The rule is in lower case while the tracks carry "Rock", so the selection also depends on
  // matching without regard to case.
  SavedPlaylistRule rock;
  rock.genre = "rock";
  ASSERT_TRUE(insert_playlist(path_, "Smart rock", {}, rock).ok());
  // Cuts the playlist's path array out of the JSON, up to the first closing bracket, which works
  // because none of the paths here contains one. If the playlist is not found the result is empty
  // and the comparison with the expected text fails.
  const auto paths_in = [](const std::string& answer) {
    const std::size_t at = answer.find("\"name\":\"Smart rock\",\"track_paths\":");
    return at == std::string::npos ? std::string() : answer.substr(at, answer.find(']', at) - at + 1);
  };
  ASSERT_EQ(cached(), fresh());
  const auto reads = cache_->full_reads();

  // The cases build on one another: each starts from the library the previous one left, so their
  // order is part of the expected paths.
  struct Case {
    const char* name;
    std::function<void(LibraryCache::Edit&)> change;
    const char* paths;
  };
  const std::vector<Case> cases = {
      {"an edit that leaves the selection alone",
       [&](LibraryCache::Edit& edit) {
         // A rating plays no part in the rule, so the tracks numbered 1 and 3 of album One and
         // number 1 of album Two stay selected.
         ASSERT_TRUE(update_track_rating(path_, "/music/A/One/03.flac", 4).ok());
         edit.touch_track("/music/A/One/03.flac");
       },
       R"(["/music/A/One/01.flac","/music/A/One/03.flac","/music/B/Two/01.flac"])"},
      {"an override that brings a track in",
       [&](LibraryCache::Edit& edit) {
         TrackMetadataOverride o;
         o.track_path = "/music/A/One/02.flac";
         // Track 2 was scanned as Jazz. Its path must appear between 01 and 03, in library order,
         // not at the end of the list.
         o.genre = "Rock";
         ASSERT_TRUE(write_metadata_overrides(path_, {o}).ok());
         edit.touch_track(o.track_path);
       },
       R"(["/music/A/One/01.flac","/music/A/One/02.flac","/music/A/One/03.flac","/music/B/Two/01.flac"])"},
      {"an override that takes one out",
       [&](LibraryCache::Edit& edit) {
         TrackMetadataOverride o;
         o.track_path = "/music/A/One/01.flac";
         o.genre = "Jazz";
         ASSERT_TRUE(write_metadata_overrides(path_, {o}).ok());
         edit.touch_track(o.track_path);
       },
       R"(["/music/A/One/02.flac","/music/A/One/03.flac","/music/B/Two/01.flac"])"},
      {"an override that moves a selected track",
       [&](LibraryCache::Edit& edit) {
         TrackMetadataOverride o;
         o.track_path = "/music/A/One/03.flac";
         // The genre stays Rock, so the set of paths is the same, but album artist C sorts after B
         // and moves 03 behind the track of album Two.
         o.album_artist = "C";
         ASSERT_TRUE(write_metadata_overrides(path_, {o}).ok());
         edit.touch_track(o.track_path);
       },
       R"(["/music/A/One/02.flac","/music/B/Two/01.flac","/music/A/One/03.flac"])"},
  };
  // Each answer in pieces is held across the next edit, as a shell still
  // sending it would: the paths spliced into it must not change under it.
  std::optional<AnswerText> held;
  // The text as it was when the pieces were made, kept as a separate copy so that a later change
  // in the shared rows would show up as a difference.
  std::string held_bytes;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    {
      auto edit = cache_->begin_edit();
      c.change(edit);
    }
    AnswerText pieces = must(cache_->bootstrap_answer(must(load_settings(path_))));
    const std::string answer = pieces.join();
    EXPECT_EQ(difference(answer, fresh()), "");
    EXPECT_EQ(cached(), answer);
    EXPECT_EQ(paths_in(answer), fmt::format("\"name\":\"Smart rock\",\"track_paths\":{}", c.paths));
    // Empty on the first case. From the second on, the pieces of the previous case are joined
    // again after a further edit and must still give their old bytes.
    if (held) {
      EXPECT_EQ(held->join(), held_bytes);
    }
    held = std::move(pieces);
    held_bytes = answer;
  }
  // All four edits, including those that changed the playlist's selection, were answered from the
  // kept rows.
  EXPECT_EQ(cache_->full_reads(), reads);
}

// Each case makes a change the cache cannot trace to known rows, and must cost exactly one full
// read: none would risk a stale answer, and two would mean the first was not kept.
TEST_F(LibraryCacheTest, ChangesItCannotAttributeReadEverything) {
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1),
        scanned("/music/A/One/02.flac", "Second", "A", "One", 1, 2)});
  ASSERT_EQ(cached(), fresh());

  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"another program writes the file", [&] { outside("UPDATE tracks SET title = 'Outside' WHERE id = 1"); }},
      {"a write of this process outside any edit",
       [&] { ASSERT_TRUE(update_track_favorite(path_, "/music/A/One/01.flac", true).ok()); }},
      {"an edit that does not say what it touched",
       [&] {
         // The edit ends without any touch call although a row was written, so the cache has no
         // path to reread.
         auto edit = cache_->begin_edit();
         ASSERT_TRUE(update_track_rating(path_, "/music/A/One/01.flac", 2).ok());
       }},
      {"another thread writes during an edit",
       [&] {
         auto edit = cache_->begin_edit();
         ASSERT_TRUE(update_track_rating(path_, "/music/A/One/02.flac", 5).ok());
         // The join comes before the edit ends, so the foreign write certainly falls within it.
         // The edit names only 02 while the play count of 01 changed as well.
         std::thread([&] { ASSERT_TRUE(increment_play_count(path_, "/music/A/One/01.flac").ok()); }).join();
         edit.touch_track("/music/A/One/02.flac");
       }},
      {"an outside write before an edit begins",
       [&] {
         // This changes track 2 before the edit starts. Trusting the edit's own touch of 01 would
         // leave the old artist of 02 in the answer.
         outside("UPDATE tracks SET artist = 'Z' WHERE id = 2");
         auto edit = cache_->begin_edit();
         ASSERT_TRUE(update_track_rating(path_, "/music/A/One/01.flac", 1).ok());
         edit.touch_track("/music/A/One/01.flac");
       }},
      {"a touched track that a scan removed",
       [&] {
         // Scanning with 01 alone removes 02 from the library, so the path touched below no longer
         // has a row to read.
         auto edit = cache_->begin_edit();
         ASSERT_TRUE(sync_scanned_tracks(path_, "/music", {scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1)})
                         .ok());
         edit.touch_track("/music/A/One/02.flac");
       }},
      {"a touched track that appeared",
       [&] {
         auto edit = cache_->begin_edit();
         // Here the touched path has a row the cache never held. The previous case already removed
         // 02, so this scan only adds 03.
         scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1),
               scanned("/music/A/One/03.flac", "Third", "A", "One", 1, 3)});
         edit.touch_track("/music/A/One/03.flac");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Read anew for each case, because the case before has already raised the counter by one.
    const auto reads = cache_->full_reads();
    c.change();
    EXPECT_EQ(cached(), fresh());
    EXPECT_EQ(cache_->full_reads(), reads + 1);
  }
}

TEST_F(LibraryCacheTest, EveryAnswerRemovesRowsNamingNoLibraryTrack) {
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1),
        scanned("/music/A/One/02.flac", "Second", "A", "One", 1, 2)});
  must(insert_playlist(path_, "Mix", {"/music/A/One/01.flac"}, std::nullopt));
  ASSERT_EQ(cached(), fresh());
  const std::string gone = "/music/gone.flac";
  // Adds up the rows in three tables whose path has no entry in tracks. The scalar arrives as
  // text, which is why it is compared with "0".
  const auto orphans = [&] {
    return scalar("SELECT (SELECT COUNT(*) FROM playlist_tracks WHERE track_path NOT IN (SELECT path FROM tracks)) + "
                  "(SELECT COUNT(*) FROM track_metadata_overrides WHERE track_path NOT IN (SELECT path FROM tracks)) "
                  "+ (SELECT COUNT(*) FROM track_loudness WHERE track_path NOT IN (SELECT path FROM tracks))");
  };
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"an edit of a library track, then one of a path the library lacks",
       [&] {
         {
           // The inner braces close this edit before the second one begins, so the path the
           // library lacks is touched by an edit of its own. The check after it shows that the
           // first edit left nothing to remove.
           auto edit = cache_->begin_edit();
           ASSERT_TRUE(update_track_rating(path_, "/music/A/One/01.flac", 3).ok());
           edit.touch_track("/music/A/One/01.flac");
         }
         ASSERT_EQ(orphans(), "0");
         auto edit = cache_->begin_edit();
         ASSERT_TRUE(write_bpm_override(path_, gone, 99).ok());
         edit.touch_track(gone);
       }},
      {"a playlist edit",
       [&] {
         auto edit = cache_->begin_edit();
         // Playlist 1 is "Mix", the only one inserted in this test. Position 1 follows its single
         // existing track.
         exec("INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (1, '" + gone + "', 1)");
         edit.touch_playlists();
       }},
      {"another program",
       [&] {
         outside("INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
                 "file_modified_at) VALUES ('" + gone + "', -9, -1, -5, 1, 1)");
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    c.change();
    // Makes sure the change really left a stray row; without this the check for "0" after the
    // answer could pass with nothing to remove.
    ASSERT_NE(orphans(), "0");
    // Stored first so that the stray rows are counted before fresh() runs, because a fresh read
    // removes them too and would hide a cache that had not.
    const std::string answer = cached();
    EXPECT_EQ(orphans(), "0");
    EXPECT_EQ(answer, fresh());
  }
}

TEST_F(LibraryCacheTest, AnUnreadableRowFailsAsTheFreshReadDoesAndRecovers) {
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1)});
  ASSERT_EQ(cached(), fresh());
  // SQLite keeps text that does not look like a number as text even in a numeric column, so the
  // row is stored but cannot be read as a sample rate.
  outside("UPDATE tracks SET sample_rate = 'fast' WHERE id = 1");
  // The results are kept whole instead of going through must(), since both are expected to fail
  // and their messages are compared.
  auto fresh_read = load_bootstrap_payload(path_, must(load_settings(path_)));
  auto cached_read = cache_->bootstrap_json(must(load_settings(path_)));
  ASSERT_FALSE(fresh_read.ok());
  ASSERT_FALSE(cached_read.ok());
  EXPECT_EQ(cached_read.error().message(), fresh_read.error().message());
  // Repairing the row from outside must be enough: the failed read may not leave the cache stuck
  // on its error or on the answer from before it.
  outside("UPDATE tracks SET sample_rate = 48000 WHERE id = 1");
  EXPECT_EQ(cached(), fresh());
}

// Rows keep their path and title where their JSON has them as they are;
// texts written escaped or replaced (quotes, bytes that are not UTF-8) are
// kept apart, and the records handed out come from the file for those.
TEST_F(LibraryCacheTest, TextsTheJsonCannotCarryAsTheyAreKeepOrderAndRecords) {
  // Both tracks have the same title, disc and number, so only their paths decide which comes
  // first. The quotes force the JSON to hold the title in escaped form.
  scan({scanned("/music/A/One/01.flac", "Say \"Hi\"", "A", "One", 1, 1),
        scanned("/music/A/One/02.flac", "Say \"Hi\"", "A", "One", 1, 1)});
  // The same bytes as the hex literal in the insert below, with FF between "b" and ".flac". That
  // byte never occurs in valid UTF-8, so the JSON text cannot serve as the path.
  const std::string odd_path = "/m/b\xFF.flac";
  outside("INSERT INTO tracks (path, title, artist, album) VALUES "
          "(CAST(X'2F6D2F62FF2E666C6163' AS TEXT), CAST(X'4E6FFF' AS TEXT), 'A', 'One')");
  const AppSettings settings = must(load_settings(path_));
  // Compares the records as well as the JSON: a path or title replaced in the JSON has to come
  // back with its original bytes in the records.
  auto same_as_fresh = [&] {
    EXPECT_EQ(difference(cached(), fresh()), "");
    EXPECT_EQ(must(cache_->bootstrap_payload(settings)), must(load_bootstrap_payload(path_, settings)));
  };
  same_as_fresh();
  const auto edit_title = [&](const std::string& path, const std::string& title) {
    auto edit = cache_->begin_edit();
    TrackMetadataOverride o;
    o.track_path = path;
    o.title = title;
    ASSERT_TRUE(write_metadata_overrides(path_, {o}).ok());
    edit.touch_track(path);
  };
  // Rows ordered by title, then by path, and moved by edits either way.
  edit_title("/music/A/One/02.flac", "Aardvark");
  // "Aardvark" sorts before the quoted title, so 02 has just moved ahead of 01, which its path had
  // kept in front until then.
  same_as_fresh();
  edit_title("/music/A/One/01.flac", "\\back\\slash");
  same_as_fresh();
  // The literal is split because a hex escape takes as many hex digits as follow, and the "c" of
  // "control" is one.
  edit_title(odd_path, "\x01" "control");
  same_as_fresh();
  {
    auto edit = cache_->begin_edit();
    ASSERT_TRUE(update_track_rating(path_, odd_path, 2).ok());
    edit.touch_track(odd_path);
  }
  same_as_fresh();
  // The one read is the first answer's. The outside insert came before it, and the later edits,
  // including those of the odd path, were answered from kept rows.
  EXPECT_EQ(cache_->full_reads(), 1u);
}

TEST_F(LibraryCacheTest, StartUpReadFillsTheCache) {
  scan({scanned("/music/A/One/01.flac", "First", "A", "One", 1, 1)});
  // Returns the settings and fills the cache in the same read, so the answer requested afterwards
  // must not raise the counter to 2.
  auto settings = cache_->load_for_start_up();
  ASSERT_TRUE(settings.ok());
  EXPECT_EQ(*settings, must(load_settings(path_)));
  EXPECT_EQ(cache_->full_reads(), 1u);
  EXPECT_EQ(cached(), fresh());
  EXPECT_EQ(cache_->full_reads(), 1u);
}

// A library large enough to be read on several threads: rows written in
// blocks out of order, counts and the index kept in order, the same answer.
TEST_F(LibraryCacheTest, ALargeLibraryReadOnSeveralThreadsAnswersTheSame) {
  // Builds 20000 rows from i = 0 to 19999 with missing values and case variants mixed in. For i =
  // 5 this gives /music/5/5/5.flac, title "Tïtle 5", album "ALBUM 5", disc 2 and track 5, while i
  // = 394 gives "Album 5". Rows whose id is a multiple of 7 also get a new title and album through
  // an override.
  outside(R"sql(
    WITH RECURSIVE n(i) AS (SELECT 0 UNION ALL SELECT i + 1 FROM n WHERE i + 1 < 20000)
    INSERT INTO tracks (path, title, artist, album, album_artist, disc_number, track_number, genre, year)
    SELECT '/music/' || (i % 97) || '/' || (i % 389) || '/' || i || '.flac', 'Tïtle ' || (i % 13),
           CASE WHEN i % 11 = 0 THEN NULL ELSE 'Artist ' || (i % 97) END,
           CASE WHEN i % 17 = 0 THEN NULL WHEN i % 5 = 0 THEN 'ALBUM ' || (i % 389) ELSE 'Album ' || (i % 389) END,
           CASE WHEN i % 3 = 0 THEN NULL ELSE 'Artist ' || (i % 97) END, i % 2 + 1, i % 12, 'Rock', 1990 + i % 30
    FROM n;
    INSERT INTO track_metadata_overrides (track_path, title, album)
    SELECT path, 'Better ' || id, 'Album ' || (id % 7) FROM tracks WHERE id % 7 = 0;
  )sql");
  const std::string first = cached();
  EXPECT_EQ(difference(first, fresh()), "");
  {
    // A single edit after the large read shows that a row can still be found and replaced in what
    // the threads assembled. The path is the one generated for i = 5.
    auto edit = cache_->begin_edit();
    ASSERT_TRUE(update_track_rating(path_, "/music/5/5/5.flac", 3).ok());
    edit.touch_track("/music/5/5/5.flac");
  }
  EXPECT_EQ(difference(cached(), fresh()), "");
  EXPECT_EQ(cache_->full_reads(), 1u);
}

// The cache sorts rows itself by UTF-8 byte order; a file kept in UTF-16
// orders some texts otherwise (U+FF5E before U+1F600 in UTF-8, after it in
// UTF-16), and its answer must still be the query's order.
TEST_F(LibraryCacheTest, AUtf16FileKeepsTheQueryOrder) {
  // SQLite fixes the text encoding when a database is created, so the file from the set-up has to
  // go, together with the side files that belong to it.
  for (const char* suffix : {"", "-wal", "-shm", "-journal"}) std::filesystem::remove(path_.string() + suffix);
  outside("PRAGMA encoding = 'UTF-16le'; CREATE TABLE t(x); DROP TABLE t;");
  ASSERT_TRUE(init_database(path_).ok());
  outside("INSERT INTO tracks (path, title, artist) VALUES "
          "('/m/1.flac', 'One', '\xEF\xBD\x9E'), ('/m/2.flac', 'Two', '\xF0\x9F\x98\x80'), "
          "('/m/3.flac', 'Three', 'A')");
  const std::string answer = cached();
  EXPECT_EQ(difference(answer, fresh()), "");
  // In little-endian UTF-16 the emoji starts with byte 3D and U+FF5E with 5E, so track 2 comes
  // first. In UTF-8 they start with F0 and EF, which would put track 1 first.
  EXPECT_LT(answer.find("\"/m/2.flac\""), answer.find("\"/m/1.flac\""));
}

// Random sequences of every kind of change, each followed by a comparison of
// the cached answer with a fresh read.
TEST_F(LibraryCacheTest, RandomChangesNeverChangeAnAnswer) {
  // The fixed seed makes a run repeatable, so the operation number in a failure's trace can be
  // reached again.
  std::mt19937 rng(20261216);
  // Gives 0 to n - 1. Zero is not allowed as n because of the remainder, hence the checks for an
  // empty library before picking from it.
  auto pick = [&](int n) { return static_cast<int>(rng() % static_cast<unsigned>(n)); };
  // Spellings that differ only in case, an empty name and a non-ASCII one exercise sorting and
  // album matching; the albums below add a trailing blank.
  static const char* kArtists[] = {"Abba", "ABBA", "Björk", "", "Zed"};
  static const char* kAlbums[] = {"Night Songs", "night songs ", "Ωmega", "Blue"};

  // What the next scan will report. Changes written directly to the file are not copied back here,
  // so the two may drift apart between scans.
  std::vector<Track> library;
  auto rescan = [&] {
    ASSERT_TRUE(sync_scanned_tracks(path_, "/music", library).ok());
  };
  auto make_track = [&](int i) {
    // The running number is part of the path, so two tracks never share one even when the random
    // folders and numbers coincide.
    Track t = scanned(fmt::format("/music/{}/{}/{:02} t{}.flac", pick(3), pick(3), pick(20), i),
                      fmt::format("Song {}", pick(8)), kArtists[pick(5)], kAlbums[pick(4)], pick(3), pick(6));
    if (pick(4) == 0) t.album_artist = std::nullopt;
    if (pick(5) == 0) t.disc_number = std::nullopt;
    if (pick(6) == 0) t.source_tags = {"Vinyl Rip"};
    return t;
  };
  for (int i = 0; i < 30; ++i) library.push_back(make_track(i));
  rescan();
  // Continues after the 30 initial tracks to keep later paths unique.
  int next_track = 30;

  auto some_path = [&]() -> std::string {
    // About one pick in twelve names a path that is not in the library, so edits of missing tracks
    // are covered as well.
    if (library.empty() || pick(12) == 0) return "/music/not/in/library.flac";
    return library[static_cast<std::size_t>(pick(static_cast<int>(library.size())))].path;
  };
  auto some_paths = [&] {
    std::vector<std::string> paths;
    // One to four paths, possibly with repeats.
    for (int n = pick(4) + 1; n > 0; --n) paths.push_back(some_path());
    return paths;
  };
  auto opt_text = [&](const char* const* choices, int n) -> std::optional<std::string> {
    if (pick(3) == 0) return std::nullopt;
    return std::string(choices[pick(n)]);
  };

  // The last answer in pieces, as a shell keeps it, with its bytes then: the
  // rows it lies in must not change under it, whatever edits and packings
  // come after.
  std::optional<AnswerText> held;
  std::string held_bytes;
  // Has to exceed 1200 / 4 = 300 at the end. Only even-numbered operations ask for pieces, so at
  // most 600 can count.
  int pieced_answers = 0;
  constexpr int kOperations = 1200;
  for (int op = 0; op < kOperations; ++op) {
    // Kinds 0 to 13 have a case of their own; 14 falls to the default.
    const int kind = pick(15);
    SCOPED_TRACE(fmt::format("operation {} of kind {}", op, kind));
    switch (kind) {
      case 0: {  // rating
        auto edit = cache_->begin_edit();
        const std::string p = some_path();
        (void)update_track_rating(path_, p, pick(3) ? std::optional<std::int64_t>(pick(5) + 1) : std::nullopt);
        // Touched whether or not the write succeeded. The path may be missing from the library,
        // and naming a row that did not change must do no harm.
        edit.touch_track(p);
        break;
      }
      case 1: {  // favourite and plays
        auto edit = cache_->begin_edit();
        const std::string p = some_path();
        (void)update_track_favorite(path_, p, pick(2) == 0);
        (void)increment_play_count(path_, p);
        edit.touch_track(p);
        break;
      }
      case 2: {  // BPM
        auto edit = cache_->begin_edit();
        const std::string p = some_path();
        if (pick(2))
          (void)write_bpm_override(path_, p, pick(4) ? std::optional<std::int64_t>(60 + pick(120)) : std::nullopt);
        else
          (void)apply_bpm_adjustment(path_, p, pick(2) ? TrackBpmAdjustment::double_ : TrackBpmAdjustment::reset);
        edit.touch_track(p);
        break;
      }
      case 3: {  // a match that may move the row
        auto edit = cache_->begin_edit();
        TrackMetadataOverride o;
        o.track_path = some_path();
        // By byte order "Aa" sorts before the "Song" titles and "zz" after them, so an override
        // can move a row in either direction.
        static const char* kTitles[] = {"Aa", "zz", "Song 3"};
        o.title = opt_text(kTitles, 3);
        o.artist = opt_text(kArtists, 5);
        o.album = opt_text(kAlbums, 4);
        o.album_artist = opt_text(kArtists, 5);
        if (pick(2)) o.track_number = pick(9);
        (void)write_metadata_overrides(path_, {o});
        edit.touch_track(o.track_path);
        break;
      }
      case 4: {  // album primary genre
        if (library.empty()) break;
        const Track& t = library[static_cast<std::size_t>(pick(static_cast<int>(library.size())))];
        auto edit = cache_->begin_edit();
        const std::string album = t.album.value_or("Blue");
        const std::optional<std::string> artist = pick(3) ? t.album_artist : std::optional<std::string>("Zed");
        (void)write_album_primary_genre(path_, album, artist,
                                        pick(3) ? std::optional<std::string>("Dub") : std::nullopt);
        // Named by its trimmed texts, with an empty string for no artist: an album written as
        // "night songs " is touched as "night songs".
        edit.touch_album(std::string(trim_unicode_white_space(album)),
                         artist ? std::string(trim_unicode_white_space(*artist)) : std::string());
        break;
      }
      case 5: {  // album genre and source tags
        auto edit = cache_->begin_edit();
        const auto paths = some_paths();
        if (pick(2)) {
          // A genre edit also drops the album's primary genre.
          (void)write_album_genre_overrides(path_, "Blue", std::nullopt, paths,
                                            pick(3) ? std::optional<std::string>("Drum & Bass") : std::nullopt);
          // Needed besides the track paths, because the dropped primary genre may belong to tracks
          // of "Blue" that are not among them.
          edit.touch_album("Blue", "");
        } else
          (void)write_album_source_tag_overrides(path_, paths,
                                                 pick(2) ? std::vector<std::string>{"vinyl-rip"}
                                                         : std::vector<std::string>{});
        edit.touch_tracks(paths);
        break;
      }
      case 6: {  // playlists
        auto edit = cache_->begin_edit();
        // New smart playlists, new lists and deletions each come up about a third of the time.
        if (pick(3) == 0) {
          SavedPlaylistRule rule;
          // A search of a title that matches may give, or a genre.
          if (pick(2)) rule.search = "aa";
          else rule.genre = "rock";
          (void)insert_playlist(path_, fmt::format("Smart {}", op), {}, rule);
        } else if (pick(2)) {
          (void)insert_playlist(path_, fmt::format("List {}", op), some_paths(), std::nullopt);
        } else {
          auto lists = must(load_playlists(path_));
          if (!lists.empty()) (void)delete_playlist_rows(path_, lists[static_cast<std::size_t>(pick(
                                                                    static_cast<int>(lists.size())))].id);
        }
        edit.touch_playlists();
        break;
      }
      case 7: {  // a scan that adds, changes and removes tracks
        // Removal and addition each happen half the time, and one remaining track gets a new
        // title. No edit is opened, so the cache sees a write it was not told about.
        if (pick(2) && !library.empty()) library.erase(library.begin() + pick(static_cast<int>(library.size())));
        if (pick(2)) library.push_back(make_track(next_track++));
        if (!library.empty()) library[static_cast<std::size_t>(pick(static_cast<int>(library.size())))].title =
            fmt::format("Rescanned {}", op);
        rescan();
        break;
      }
      case 8: {  // maintenance
        if (pick(2)) {
          (void)purge_hidden_tracks(path_);
        } else {
          exec("DELETE FROM track_metadata_overrides WHERE rowid IN (SELECT rowid FROM track_metadata_overrides "
               "LIMIT 1)");
        }
        break;
      }
      case 9: {  // another program
        const int which = pick(3);
        if (which == 0)
          outside(fmt::format("UPDATE tracks SET rating = {} WHERE id = (SELECT id FROM tracks LIMIT 1 OFFSET {})",
                              pick(5) + 1, pick(10)));
        else if (which == 1)
          outside(fmt::format("UPDATE tracks SET album = 'Outside {}' WHERE id % 7 = {}", op, pick(7)));
        else if (pick(2))
          outside(fmt::format("INSERT OR REPLACE INTO track_loudness (track_path, integrated_lufs, true_peak_db, "
                              "target_gain_db, file_size, file_modified_at) VALUES ('{}', -9, -1, -5, 1, 1)",
                              some_path()));
        else
          outside(fmt::format("INSERT OR REPLACE INTO album_primary_genres (album, album_artist, primary_genre, "
                              "updated_at) VALUES ('Blue', '{}', 'Ska', CURRENT_TIMESTAMP)",
                              kArtists[pick(5)]));
        break;
      }
      case 10: {  // a write of another thread during an edit
        auto edit = cache_->begin_edit();
        const std::string p = some_path();
        (void)update_track_rating(path_, p, 3);
        // The thread draws from the shared generator too. Joining at once keeps the two threads
        // from using it at the same time and puts the write inside the edit.
        std::thread([&] { (void)write_bpm_override(path_, some_path(), 200); }).join();
        edit.touch_track(p);
        break;
      }
      case 11: {  // the session around the library
        auto edit = cache_->begin_edit();
        PlaybackSession session;
        session.queue_paths = some_paths();
        (void)upsert_playback_session(path_, session);
        // States that the write changed no library rows, which differs from saying nothing, as an
        // edit without any touch does.
        edit.touch_nothing();
        break;
      }
      case 12: {  // an edit that failed before writing
        auto edit = cache_->begin_edit();
        (void)update_track_rating(path_, some_path(), 9);
        break;
      }
      case 13: {  // several edits before one answer
        // One to three edits, each closed before the next opens, so the touches of several edits
        // have to add up until the next answer.
        for (int n = pick(3) + 1; n > 0; --n) {
          auto edit = cache_->begin_edit();
          const std::string p = some_path();
          (void)update_track_rating(path_, p, pick(5) + 1);
          edit.touch_track(p);
        }
        break;
      }
      default:
        // Drops the kept rows about one time in four, so a later answer has to rebuild them in
        // full.
        if (pick(4) == 0) cache_->invalidate();
        break;
    }
    if (kind == 13 && pick(2)) continue;  // answered with the next operation
    // Answers in pieces and joined into one buffer in turns.
    std::string answer;
    if (op % 2) {
      answer = cached();
    } else {
      AnswerText pieces = must(cache_->bootstrap_answer(must(load_settings(path_))));
      answer = pieces.join();
      pieced_answers += pieces.pieced() ? 1 : 0;
      // The held pieces have outlived at least one further operation by now. They are checked
      // before being replaced by the new ones.
      if (held) {
        ASSERT_EQ(held->join(), held_bytes);
      }
      held = std::move(pieces);
      held_bytes = answer;
    }
    // Every answer leaves no row naming a missing track, as a fresh read
    // does (which would hide any left behind).
    ASSERT_EQ(scalar("SELECT (SELECT COUNT(*) FROM playlist_tracks WHERE track_path NOT IN (SELECT path FROM tracks)) "
                     "+ (SELECT COUNT(*) FROM track_metadata_overrides WHERE track_path NOT IN (SELECT path FROM "
                     "tracks)) + (SELECT COUNT(*) FROM track_loudness WHERE track_path NOT IN (SELECT path FROM "
                     "tracks))"),
              "0");
    ASSERT_EQ(difference(answer, fresh()), "");
    // Comparing the records takes two more complete payloads, so it is done for one operation in
    // forty.
    if (op % 40 == 0) {
      const AppSettings settings = must(load_settings(path_));
      ASSERT_EQ(must(cache_->bootstrap_payload(settings)), must(load_bootstrap_payload(path_, settings)));
    }
  }
  // The comparisons above hold for a cache that always reads everything too:
  // most answers must have come from the kept rows.
  EXPECT_LT(cache_->full_reads(), static_cast<std::uint64_t>(kOperations) * 2 / 3);
  // And most answers in pieces held the kept rows spliced, not copied.
  EXPECT_GT(pieced_answers, kOperations / 4);
}

}  // namespace
}  // namespace tamber::db
