// Transport and output against a real mpv, and the rules of the state snapshot.

#include "app/commands/transport_commands.h"

#include <gtest/gtest.h>

#include "mpv/filter_chain.h"
#include "playback_fixture.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::eventually;

// Each case gives build_playback_state a set of raw values, some left unreported, and compares the
// whole resulting state, so a field that a case does not mention is checked too.
TEST(PlaybackStateRules, UnreportedAndOutOfRangeValues) {
  struct Case {
    const char* name;
    RawPlaybackState raw;
    PlaybackState expected;
  };
  std::vector<Case> cases;
  {
    Case c{"nothing reported", {}, {}};
    c.expected.paused = true;
    c.expected.idle = true;
    c.expected.volume = 80;
    c.expected.audio_device = "auto";
    cases.push_back(c);
  }
  {
    // A position of -1 becomes no position, a time of -0.2 becomes 0.0 and a volume of 120 becomes
    // 100. Idle is not reported here, and with a path present the state counts as not idle, while
    // the case above has no path and counts as idle.
    Case c{"out of range", {}, {}};
    c.raw.playlist_pos = -1;
    c.raw.path = "/a.flac";
    c.raw.pause = false;
    c.raw.time_pos = -0.2;
    c.raw.duration = 3.5;
    c.raw.volume = 120;
    c.raw.mute = true;
    c.raw.audio_device = "pulse";
    c.expected = {std::string("/a.flac"), false, false, 0.0, 3.5, std::nullopt, 100, true, "pulse", {}};
    cases.push_back(c);
  }
  {
    // A reported idle holds even though a path is present. The unreported pause counts as paused,
    // and the volume of -4 becomes 0.
    Case c{"idle reported", {}, {}};
    c.raw.playlist_pos = 2;
    c.raw.path = "/a.flac";
    c.raw.idle_active = true;
    c.raw.volume = -4;
    c.expected = {std::string("/a.flac"), true, true, 0.0, 0.0, 2u, 0, false, "auto", {}};
    cases.push_back(c);
  }
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(build_playback_state(c.raw), c.expected);
  }
}

TEST_F(PlaybackCommands, TransportAndOutputSettersReachMpv) {
  // No mpv yet: the first poll starts it and reports it idle.
  auto idle = get_playback_state(*state_);
  ASSERT_TRUE(idle.ok()) << idle.error().message();
  EXPECT_TRUE(mpv_running());
  EXPECT_EQ(idle->path, std::nullopt);
  EXPECT_TRUE(idle->idle);
  EXPECT_EQ(idle->playlist_position, std::nullopt);
  ASSERT_FALSE(idle->audio_devices.empty());
  EXPECT_EQ(idle->audio_devices.front().name, "auto");

  // Write-only commands mpv refuses still succeed.
  EXPECT_EQ(text(seek_playback(*state_, 10)), "ok");
  EXPECT_EQ(text(pause_playback(*state_)), "ok");
  EXPECT_EQ(text(set_audio_device(*state_, "no-such-device")), "ok");

  const std::string a = tone("a.wav");
  ASSERT_EQ(text(play_track(*state_, a)), "ok");
  // An "ok" from play_track does not mean the file is open yet. The seeks below need it loaded, so
  // this polls until mpv reports the path and a duration.
  ASSERT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == a && !s->idle && s->duration_seconds > 2.5;
  }));
  EXPECT_EQ(get_playback_state(*state_)->playlist_position, 0u);

  // Pausing comes before the seeks so that playback cannot move the position: a playing track
  // would pass 1.9 without any seek, and could leave the first 0.1 seconds before a poll saw it
  // there.
  ASSERT_EQ(text(pause_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->paused; }));
  ASSERT_EQ(text(seek_playback(*state_, 2)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->position_seconds > 1.9; }));
  ASSERT_EQ(text(seek_playback(*state_, -5)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->position_seconds < 0.1; }));
  ASSERT_EQ(text(resume_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return !get_playback_state(*state_)->paused; }));

  ASSERT_EQ(text(set_playback_volume(*state_, 150)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->volume == 100; }));
  ASSERT_EQ(text(set_playback_volume(*state_, -3)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->volume == 0; }));
  ASSERT_EQ(text(set_playback_muted(*state_, true)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->muted; }));

  // mpv reports "no" back as false.
  const std::vector<std::tuple<RepeatMode, json, json>> repeat = {
      {RepeatMode::one, "inf", false}, {RepeatMode::all, false, "inf"}, {RepeatMode::off, false, false}};
  // The order matters: each mode has to switch off the loop the one before it set, so going from
  // one to all must clear loop-file as well as set loop-playlist.
  for (const auto& [mode, file, list] : repeat) {
    ASSERT_EQ(text(set_repeat_mode(*state_, mode)), "ok");
    EXPECT_TRUE(eventually([&] { return property("loop-file") == file && property("loop-playlist") == list; }))
        << property("loop-file") << " " << property("loop-playlist");
  }

  ASSERT_EQ(text(stop_playback(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->idle; }));
}

}  // namespace
}  // namespace tamber::app
