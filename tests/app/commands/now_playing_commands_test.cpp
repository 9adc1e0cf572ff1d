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
  EXPECT_FALSE(fs::exists(tree_.data_dir() / "mpv.artwork"));

  ASSERT_EQ(text(play_track(*state_, tone("a.wav"))), "ok");
  ASSERT_TRUE(eventually([&] { return property("duration").is_number(); }));
  ASSERT_EQ(text(update_now_playing_metadata(*state_, m)), "ok");
  EXPECT_EQ(property("force-media-title"), "Song");
  std::optional<fs::path> artwork = (*state_->player.lock())->current_artwork;
  ASSERT_TRUE(artwork);
  EXPECT_EQ(artwork->extension(), ".png");
  EXPECT_TRUE(fs::exists(*artwork));

  clear_now_playing_metadata(*state_);
  EXPECT_FALSE(fs::exists(*artwork));
  EXPECT_EQ(property("force-media-title"), "");
}

}  // namespace
}  // namespace tamber::app
