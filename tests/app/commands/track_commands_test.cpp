/*
 * Runs the commands that rate, favourite, play and set the BPM of a track against a scanned
 * library, and reads the track back out of the payload each change answers. Set-up makes one
 * tagged file and scans it, so a test that adds another file scans again before using its path.
 * The cases cover value limits, unknown paths, BPM overrides against the file's own tag, agreement
 * between the kept library and the database, and refusals in backend mode.
 */
#include <gtest/gtest.h>

#include "app/secrets.h"
#include "db/library_query.h"
#include "library/tag_reader.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using testing::LibraryCommandsTest;

class TrackCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    // The BPM of 120 in the tag is what a reset has to bring back, and it shows whether a command
    // wrote to the file.
    song_ = make_track("song.flac", {{"title", "Song"}, {"artist", "X"}, {"BPM", "120"}});
    scan();
  }
  std::string song_;
};

TEST_F(TrackCommandsTest, RatingAndFavouriteAnswerTheChangedPayload) {
  auto rated = ok("set_track_rating", {{"path", song_}, {"rating", 4}});
  EXPECT_EQ(track(rated, song_)["rating"], 4);
  auto cleared = ok("set_track_rating", {{"path", song_}, {"rating", nullptr}});
  EXPECT_EQ(track(cleared, song_)["rating"], nullptr);
  // Zero is refused like any other value outside 1 to 5; it does not mean "no rating", which is
  // what null is for.
  for (int bad : {0, 6, -1}) {
    EXPECT_EQ(call("set_track_rating", {{"path", song_}, {"rating", bad}}).error(),
              "Track rating must be between 1 and 5 stars");
  }
  EXPECT_EQ(call("set_track_rating", {{"path", "/nowhere.flac"}, {"rating", 3}}).error(), "Track not found");

  auto fav = ok("set_track_favorite", {{"path", song_}, {"favorite", true}});
  EXPECT_EQ(track(fav, song_)["is_favorite"], true);
  EXPECT_EQ(call("set_track_favorite", {{"path", "/nowhere.flac"}, {"favorite", true}}).error(), "Track not found");
}

// Answers come from the library the state keeps; every one must still be what
// a fresh read of the database gives, whoever wrote to it.
TEST_F(TrackCommandsTest, AnswersFromTheKeptLibraryMatchAFreshRead) {
  const std::string other = make_track("other.flac", {{"title", "Other"}, {"artist", "A"}});
  scan();
  auto fresh = [&] { return fresh_answer(); };
  // The answer first, then the fresh read it must equal.
  auto same_as_fresh = [&](const std::string& command, const nlohmann::json& args) {
    // Held in a variable because the order in which function arguments are evaluated is
    // unspecified: with both calls inside the macro, the fresh read could run first.
    const auto answer = ok(command, args);
    EXPECT_EQ(answer, fresh()) << command;
  };
  same_as_fresh("set_track_rating", {{"path", song_}, {"rating", 5}});
  // The play answers null, so its effect is first compared in the next answer, which would differ
  // from the database if the kept library had missed it.
  EXPECT_EQ(ok("record_play", {{"path", other}}), nullptr);
  same_as_fresh("set_track_favorite", {{"path", song_}, {"favorite", true}});
  same_as_fresh("create_playlist", {{"name", "Mix"}, {"trackPaths", {song_}}, {"rule", nullptr}});
  // Another program changes the file between two commands.
  {
    // This write goes past the commands, so the kept library has to notice it unaided. The block
    // destroys the handle before the next command runs.
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("UPDATE tracks SET title = 'Renamed', artist = 'Z' WHERE path = ?1", other).ok());
  }
  const auto started = ok("bootstrap_app_state");
  EXPECT_EQ(started["bootstrap"], fresh());
  // Equality with the fresh read would also hold if both were stale, so the new title is checked
  // by itself.
  EXPECT_EQ(track(started["bootstrap"], other)["title"], "Renamed");
  same_as_fresh("save_track_bpm", {{"path", other}, {"bpm", 97}, {"mode", "tamber_only"}});
  // No file made here has an album tag, so the genre matches no scanned track and the answer must
  // still equal the fresh read.
  same_as_fresh("set_album_primary_genre", {{"album", "Nope"}, {"albumArtist", nullptr}, {"primaryGenre", "Dub"}});
}

TEST_F(TrackCommandsTest, RecordPlayCountsKnownPathsAndIgnoresOthers) {
  EXPECT_TRUE(ok("record_play", {{"path", song_}}).is_null());
  // Unlike rating and favourite, a play of an unknown path is not an error; it answers the same
  // null.
  EXPECT_TRUE(ok("record_play", {{"path", "/nowhere.flac"}}).is_null());
  auto payload = ok("bootstrap_app");
  EXPECT_EQ(track(payload, song_)["play_count"], 1);
  EXPECT_NE(track(payload, song_)["last_played_at"], nullptr);
}

TEST_F(TrackCommandsTest, BpmIsStoredAsAnOverrideRaisedToOneAndAdjusted) {
  // Values below 1 are stored as 1 and not refused.
  for (int low : {0, -12}) {
    auto saved = ok("save_track_bpm", {{"path", song_}, {"bpm", low}, {"mode", "tamber_only"}});
    EXPECT_EQ(track(saved, song_)["bpm"], 1);
  }
  ok("save_track_bpm", {{"path", song_}, {"bpm", 5}, {"mode", "tamber_only"}});
  // Half of 5 is 2.5, which rounds up to 3. Doubling then starts from the stored 3 and gives 6,
  // not the original 5.
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", song_}, {"adjustment", "half"}}), song_)["bpm"], 3);
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", song_}, {"adjustment", "double"}}), song_)["bpm"], 6);
  // Reset brings the file's own value back; the file was never written.
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", song_}, {"adjustment", "reset"}}), song_)["bpm"], 120);
  EXPECT_EQ(read_track_tags(song_).bpm, 120);
}

TEST_F(TrackCommandsTest, AdjustingATrackWithoutBpmFailsButResetSucceeds) {
  auto plain = make_track("plain.flac", {{"title", "Plain"}});
  scan();
  EXPECT_EQ(call("adjust_track_bpm", {{"path", plain}, {"adjustment", "half"}}).error(),
            "No BPM available for this track");
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", plain}, {"adjustment", "reset"}}), plain)["bpm"], nullptr);
}

TEST_F(TrackCommandsTest, WriteToFilesPutsTheBpmIntoTheFileAndClearsTheOverride) {
  // An override has to exist before the file is written: if it were left in place, the next answer
  // would show 90 and not 128.
  ok("save_track_bpm", {{"path", song_}, {"bpm", 90}, {"mode", "tamber_only"}});
  auto written = ok("save_track_bpm", {{"path", song_}, {"bpm", 128}, {"mode", "write_to_files"}});
  EXPECT_EQ(track(written, song_)["bpm"], 128);
  EXPECT_EQ(read_track_tags(song_).bpm, 128);
  // No override is left: resetting keeps the file's new value.
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", song_}, {"adjustment", "reset"}}), song_)["bpm"], 128);
}

TEST_F(TrackCommandsTest, WriteToFilesNeverTouchesAFileOutsideTheLibrary) {
  // The path climbs out of the folder other test files are made in, and no scan follows, so the
  // library has no such track. The tag must still read 100 after the refusal.
  auto stranger = make_track("../elsewhere/stranger.flac", {{"title", "Stranger"}, {"BPM", "100"}});
  EXPECT_EQ(call("save_track_bpm", {{"path", stranger}, {"bpm", 140}, {"mode", "write_to_files"}}).error(),
            "Track not found");
  EXPECT_EQ(read_track_tags(stranger).bpm, 100);
}

TEST_F(TrackCommandsTest, BackendModeRefusesWhatNeedsTheServer) {
  set_backend_mode();
  // Both commands fail for the same reason, the missing URL, but rating answers it bare while
  // adjusting wraps it in advice and puts it after "Details:".
  EXPECT_EQ(call("set_track_rating", {{"path", "tamber-track:1"}, {"rating", 3}}).error(),
            "Tamber backend URL is not configured");
  EXPECT_EQ(call("adjust_track_bpm", {{"path", "tamber-track:1"}, {"adjustment", "half"}}).error(),
            "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
            "again. Details: Tamber backend URL is not configured");
}

}  // namespace
}  // namespace tamber::app
