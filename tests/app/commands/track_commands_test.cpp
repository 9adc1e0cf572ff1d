#include <gtest/gtest.h>

#include "library/tag_reader.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using testing::LibraryCommandsTest;

class TrackCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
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
  for (int bad : {0, 6, -1}) {
    EXPECT_EQ(call("set_track_rating", {{"path", song_}, {"rating", bad}}).error(),
              "Track rating must be between 1 and 5 stars");
  }
  EXPECT_EQ(call("set_track_rating", {{"path", "/nowhere.flac"}, {"rating", 3}}).error(), "Track not found");

  auto fav = ok("set_track_favorite", {{"path", song_}, {"favorite", true}});
  EXPECT_EQ(track(fav, song_)["is_favorite"], true);
  EXPECT_EQ(call("set_track_favorite", {{"path", "/nowhere.flac"}, {"favorite", true}}).error(), "Track not found");
}

TEST_F(TrackCommandsTest, RecordPlayCountsKnownPathsAndIgnoresOthers) {
  EXPECT_TRUE(ok("record_play", {{"path", song_}}).is_null());
  EXPECT_TRUE(ok("record_play", {{"path", "/nowhere.flac"}}).is_null());
  auto payload = ok("bootstrap_app");
  EXPECT_EQ(track(payload, song_)["play_count"], 1);
  EXPECT_NE(track(payload, song_)["last_played_at"], nullptr);
}

TEST_F(TrackCommandsTest, BpmIsStoredAsAnOverrideRaisedToOneAndAdjusted) {
  for (int low : {0, -12}) {
    auto saved = ok("save_track_bpm", {{"path", song_}, {"bpm", low}, {"mode", "tamber_only"}});
    EXPECT_EQ(track(saved, song_)["bpm"], 1);
  }
  ok("save_track_bpm", {{"path", song_}, {"bpm", 5}, {"mode", "tamber_only"}});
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
  ok("save_track_bpm", {{"path", song_}, {"bpm", 90}, {"mode", "tamber_only"}});
  auto written = ok("save_track_bpm", {{"path", song_}, {"bpm", 128}, {"mode", "write_to_files"}});
  EXPECT_EQ(track(written, song_)["bpm"], 128);
  EXPECT_EQ(read_track_tags(song_).bpm, 128);
  // No override is left: resetting keeps the file's new value.
  EXPECT_EQ(track(ok("adjust_track_bpm", {{"path", song_}, {"adjustment", "reset"}}), song_)["bpm"], 128);
}

TEST_F(TrackCommandsTest, WriteToFilesNeverTouchesAFileOutsideTheLibrary) {
  auto stranger = make_track("../elsewhere/stranger.flac", {{"title", "Stranger"}, {"BPM", "100"}});
  EXPECT_EQ(call("save_track_bpm", {{"path", stranger}, {"bpm", 140}, {"mode", "write_to_files"}}).error(),
            "Track not found");
  EXPECT_EQ(read_track_tags(stranger).bpm, 100);
}

TEST_F(TrackCommandsTest, BackendModeRefusesWhatNeedsTheServer) {
  set_backend_mode();
  EXPECT_EQ(call("set_track_rating", {{"path", "tamber-track:1"}, {"rating", 3}}).error(),
            "Tamber backend URL is not configured");
  EXPECT_EQ(call("adjust_track_bpm", {{"path", "tamber-track:1"}, {"adjustment", "half"}}).error(),
            "adjust_track_bpm is not available in this build");
}

}  // namespace
}  // namespace tamber::app
