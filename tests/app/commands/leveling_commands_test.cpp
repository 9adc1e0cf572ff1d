// Volume leveling: the gain of the started track reaches the controller.

#include "app/commands/leveling_commands.h"

#include <gtest/gtest.h>

#include "mpv/filter_chain.h"
#include "playback_fixture.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::eventually;

TEST_F(PlaybackCommands, LevelingGainComesFromTheLoudnessRowsOfTheStartedTrack) {
  const std::string loud = tone("loud.wav"), quiet = tone("quiet.wav"), plain = tone("plain.wav");
  store_gain(loud, -6.5f);
  store_gain(quiet, 30.0f);  // clamped
  settings([](AppSettings& s) { s.volume_leveling_enabled = true; });

  ASSERT_EQ(text(play_queue(*state_, {"/missing.wav", loud, quiet})), "ok");
  EXPECT_EQ(leveling().gain, -6.5f);
  EXPECT_TRUE(leveling().enabled);
  EXPECT_TRUE(eventually([&] { return property("af").dump().find("tamber_gain") != std::string::npos; }))
      << property("af");

  ASSERT_EQ(text(play_track(*state_, plain)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_TRUE(leveling().enabled);

  // play_queue_index takes the track from the saved session's queue.
  PlaybackSession saved;
  saved.queue_paths = {loud, quiet};
  ASSERT_TRUE(db::upsert_playback_session(db_path_, saved).ok());
  ASSERT_EQ(text(play_queue(*state_, {loud, quiet})), "ok");
  ASSERT_EQ(text(play_queue_index(*state_, 1)), "ok");
  EXPECT_EQ(leveling().gain, 24.0f);
  // Beyond the saved queue no track is handed over, and both requests still go.
  (void)play_queue_index(*state_, 7);
  EXPECT_EQ(leveling().gain, std::nullopt);

  // The interface names the current track: applied. Another track: nothing changes.
  ASSERT_EQ(text(play_queue(*state_, {quiet, loud})), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == quiet; }));
  ASSERT_EQ(text(play_track(*state_, plain)), "ok");  // clears the gain
  ASSERT_TRUE(eventually([&] { return property("path") == plain; }));
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, loud)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  ASSERT_EQ(text(play_queue(*state_, {plain, loud})), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == plain; }));
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 3.0f, true).ok());
  }
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, plain)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  ASSERT_EQ(text(play_queue_index(*state_, 1)), "ok");
  ASSERT_TRUE(eventually([&] { return property("path") == loud; }));
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, std::nullopt, true).ok());
  }
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, loud)), "ok");
  EXPECT_EQ(leveling().gain, -6.5f);

  // A null path clears the gain at once.
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, std::nullopt)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);

  // Leveling off: nothing is looked up and the flag follows.
  settings([](AppSettings& s) { s.volume_leveling_enabled = false; });
  ASSERT_EQ(text(play_queue(*state_, {loud})), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(leveling().enabled);
}

TEST_F(PlaybackCommands, LevelingForATrackWithoutMpvOnlyClearsOnNull) {
  settings([](AppSettings& s) { s.volume_leveling_enabled = true; });
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 5.0f, true).ok());
  }
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("/a.wav"))), "ok");
  EXPECT_EQ(leveling().gain, 5.0f);
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::nullopt)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(mpv_running());

  // In backend mode play_queue_index drops the gain and the flag before it
  // reaches for mpv.
  settings([](AppSettings& s) { s.library_source = tamber::LibrarySource::tamber_backend; });
  {
    auto player = state_->player.lock();
    ASSERT_TRUE(mpv::set_volume_leveling_gain(**player, 5.0f, true).ok());
  }
  EXPECT_EQ(text(play_queue_index(*state_, 0)), "No active playback session");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(leveling().enabled);
}

TEST_F(PlaybackCommands, AServerTrackTakesTheServersGainWhileItPlays) {
  FakeHttpServer server;
  const std::string gain_route = "/api/tamber/desktop/track-gain/a%2Fb";
  server.reply("GET", "/api/stream/a%2Fb?quality=streaming",
               FakeReply::bytes(testing::read_file(tone("stream.wav")), "audio/wav"));
  server.reply("GET", gain_route,
               {FakeReply::json(R"({"gain_db":-6.5})"), FakeReply::text(404, ""), FakeReply::text(500, "boom")});
  settings([&](AppSettings& s) {
    s.library_source = tamber::LibrarySource::tamber_backend;
    s.tamber_backend_url = server.url();
    s.tamber_backend_username = "ann";
    s.tamber_backend_password = "pw";
    s.volume_leveling_enabled = true;
  });

  // play_queue levels by the stream URL, which has no stored gain: the server is not asked.
  ASSERT_EQ(text(play_queue(*state_, {"tamber-track:a/b"})), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_TRUE(server.requests_to("GET", gain_route).empty());
  ASSERT_TRUE(eventually([&] { return property("path") == server.url() + "/api/stream/a%2Fb?quality=streaming"; }));

  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:a/b"))), "ok");
  EXPECT_EQ(leveling().gain, -6.5f);
  EXPECT_TRUE(leveling().enabled);
  // A jump by index finds no gain for a server queue: leveling is off until the page names the track.
  ASSERT_EQ(text(play_queue_index(*state_, 0)), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_FALSE(leveling().enabled);
  EXPECT_EQ(server.requests_to("GET", gain_route).size(), 1u);
  // 404: the server holds no gain.
  ASSERT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:a/b"))), "ok");
  EXPECT_EQ(leveling().gain, std::nullopt);
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track:a/b"))),
            "Tamber backend request to " + gain_route + " failed with 500 Internal Server Error: boom");
  EXPECT_EQ(server.requests_to("GET", gain_route).size(), 3u);
}

}  // namespace
}  // namespace tamber::app
