// Now playing: the interface's title and artwork reach the player.

#include "app/commands/now_playing_commands.h"

#include <gtest/gtest.h>
#include "playback_fixture.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;
using testing::eventually;

TEST_F(PlaybackCommands, NowPlayingTitleAndArtworkFollowTheInterface) {
  NowPlayingMetadata m;
  m.title = "Song";
  // A 1x1 PNG.
  m.artwork_data_url =
      "data:image/PNG;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  // No mpv: nothing is written.
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m)), "ok");
  // The file would lie beside the socket in the data directory.
  EXPECT_FALSE(fs::exists(tree_.data_dir() / "mpv.artwork"));

  ASSERT_EQ(text(play_track(*state_, tone("a.wav"))), "ok");
  // The duration turns into a number once mpv has loaded the file, so the update that follows
  // meets a player with a current track.
  ASSERT_TRUE(eventually([&] { return property("duration").is_number(); }));
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m)), "ok");
  EXPECT_EQ(property("force-media-title"), "Song");
  // Copied out while the player is locked, and the lock ends with the statement. The path is
  // needed again after the clear, to check that the file itself was deleted.
  std::optional<fs::path> artwork = (*state_->player.lock())->current_artwork;
  ASSERT_TRUE(artwork);
  // The data URL spells its type image/PNG, so the type is matched without regard to case and the
  // extension is written in lower case.
  EXPECT_EQ(artwork->extension(), ".png");
  EXPECT_TRUE(fs::exists(*artwork));

  clear_now_playing_metadata(*state_);
  EXPECT_FALSE(fs::exists(*artwork));
  EXPECT_EQ(property("force-media-title"), "");
}

// Keeps shows and clears in one list, so the tests can check their order as well as their number.
struct RecordingDisplay final : MediaDisplay {
  std::vector<std::optional<MediaDisplayTrack>> shown;  // none: a clear
  void show(MediaDisplayTrack track) override { shown.emplace_back(std::move(track)); }
  void clear() override { shown.emplace_back(std::nullopt); }
};

TEST_F(PlaybackCommands, MediaDisplayGetsEveryUpdateWithTheCoverFileMadeCurrent) {
  RecordingDisplay display;
  NowPlayingMetadata m;
  m.title = "Song";
  m.artist = "Artist";
  m.duration_seconds = 3;
  m.artwork_data_url =
      "data:image/png;base64,iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg==";
  ASSERT_EQ(text(play_track(*state_, tone("a.wav"))), "ok");
  ASSERT_TRUE(eventually([&] { return property("duration").is_number(); }));
  // The display is an optional last argument; the test above leaves it out and only mpv is
  // updated.
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m, &display)), "ok");
  ASSERT_EQ(display.shown.size(), 1u);
  ASSERT_TRUE(display.shown[0]);
  EXPECT_EQ(display.shown[0]->title, "Song");
  EXPECT_EQ(display.shown[0]->artist, "Artist");
  EXPECT_EQ(display.shown[0]->duration_seconds, 3);
  // The display must get the very file the controller holds as current, not a second copy.
  EXPECT_EQ(display.shown[0]->artwork, (*state_->player.lock())->current_artwork);
  ASSERT_TRUE(display.shown[0]->artwork);
  EXPECT_FALSE(display.shown[0]->keep_artwork);

  // The next track before its cover is known: mpv keeps its title, the
  // display shows the new one and no file.
  m.title = "Other";
  // No cover but preserve_artwork set: this is how the interface says that the new cover is still
  // to come, and it reaches the display as keep_artwork.
  m.artwork_data_url.reset();
  m.preserve_artwork = true;
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m, &display)), "ok");
  EXPECT_EQ(property("force-media-title"), "Song");
  ASSERT_EQ(display.shown.size(), 2u);
  EXPECT_EQ(display.shown[1]->title, "Other");
  EXPECT_FALSE(display.shown[1]->artwork);
  EXPECT_TRUE(display.shown[1]->keep_artwork);

  // A refused update shows nothing.
  m.title = std::string("Bad\0title", 9);
  // The length of 9 keeps the embedded NUL (3 + 1 + 5 characters); without it the title would end
  // at "Bad" and be accepted. The count staying at 2 shows the refusal comes before the display is
  // called.
  EXPECT_NE(text(update_now_playing_metadata(*state_, m, &display)), "ok");
  EXPECT_EQ(display.shown.size(), 2u);

  clear_now_playing_metadata(*state_, &display);
  ASSERT_EQ(display.shown.size(), 3u);
  // An empty entry is a clear, so clearing reaches the display as clear() and not as a track
  // without a title.
  EXPECT_FALSE(display.shown[2]);
}

}  // namespace
}  // namespace tamber::app
