// The player frame every player command shares: commands that need a running
// mpv refuse without one, and a poisoned player lock refuses every player
// command.

#include "app/commands/detail/support.h"

#include <gtest/gtest.h>

#include <functional>

#include "../playback_fixture.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;

// With no mpv started, each command in the table must fail with the same error text. The commands
// run in the table's order against one shared state, and the queue file they leave behind is
// checked once after the loop.
TEST_F(PlaybackCommands, ConnectOnlyCommandsNeedARunningMpv) {
  const std::string a = tone("a.wav");
  // The name is there for SCOPED_TRACE. The lambdas capture by reference and run in the loop
  // below, not while the table is built.
  const std::vector<std::pair<const char*, std::function<Status()>>> commands = {
      {"clear_queue", [&] { return clear_queue(*state_); }},
      {"append_queue", [&] { return append_queue(*state_, {a}); }},
      {"insert_queue_at", [&] { return insert_queue_at(*state_, {a}, 0); }},
      {"move_queue_index", [&] { return move_queue_index(*state_, 0, 1); }},
      {"remove_queue_index", [&] { return remove_queue_index(*state_, 0); }},
      {"play_queue_index", [&] { return play_queue_index(*state_, 0); }},
      {"stop_playback", [&] { return stop_playback(*state_); }},
      {"pause_playback", [&] { return pause_playback(*state_); }},
      {"resume_playback", [&] { return resume_playback(*state_); }},
      {"seek_playback", [&] { return seek_playback(*state_, 3); }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    // append_queue and insert_queue_at were both given the same track, yet the file checked below
    // holds it once: a refused command does not add to what an earlier one wrote.
    EXPECT_EQ(text(run()), "No active playback session");
  }
  // The queue file was rewritten before the connection was refused.
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), a + "\n");

  // Nothing playable: no error and no contact at all.
  fs::remove(tree_.data_dir() / "mpv.m3u8");
  // The missing file is dropped, which leaves an empty list, and index 4 is not range-checked when
  // there is nothing to insert. The queue file was deleted first so that its absence proves
  // neither call wrote it.
  EXPECT_TRUE(append_queue(*state_, {"/missing.flac"}).ok());
  EXPECT_TRUE(insert_queue_at(*state_, {}, 4).ok());
  EXPECT_FALSE(fs::exists(tree_.data_dir() / "mpv.m3u8"));
  EXPECT_FALSE(mpv_running());
}

TEST_F(PlaybackCommands, APoisonedPlayerLockRefusesEveryPlayerCommand) {
  const std::string a = tone("a.wav");
  // Poisoning comes before the first command runs, so no command here ever gets the player lock.
  state_->player.poison_for_test();
  const std::vector<std::pair<const char*, std::function<Status()>>> commands = {
      {"play_queue", [&] { return play_queue(*state_, {a}); }},
      {"play_track", [&] { return play_track(*state_, a); }},
      {"append_queue", [&] { return append_queue(*state_, {a}); }},
      {"clear_queue", [&] { return clear_queue(*state_); }},
      {"play_queue_index", [&] { return play_queue_index(*state_, 0); }},
      {"seek_playback", [&] { return seek_playback(*state_, 1); }},
      {"get_playback_state",
       [&] {
         // This command returns a value, so the lambda drops the snapshot and keeps just the
         // error, which lets it share the table's Status signature.
         auto snapshot = get_playback_state(*state_);
         return snapshot.ok() ? ok_status() : Status(std::move(snapshot).error());
       }},
      {"set_repeat_mode", [&] { return set_repeat_mode(*state_, RepeatMode::all); }},
      {"apply_volume_leveling_for_track", [&] { return apply_volume_leveling_for_track(*state_, std::nullopt); }},
      {"sync_playback_session", [&] { return sync_playback_session(*state_, {}); }},
      {"update_now_playing_metadata", [&] {
         NowPlayingMetadata m;
         m.title = "T";
         return update_now_playing_metadata(*state_, m);
       }},
  };
  for (const auto& [name, run] : commands) {
    SCOPED_TRACE(name);
    EXPECT_EQ(text(run()), "Unable to acquire player state");
  }
  clear_now_playing_metadata(*state_);  // never fails
  // Data commands keep working.
  EXPECT_TRUE(save_playback_session(*state_, {}).ok());
  // play_queue and play_track are in the table too, so an empty pid registry shows they were
  // refused before registering an mpv process.
  EXPECT_FALSE(mpv::registered_mpv_pids().size());
}

}  // namespace
}  // namespace tamber::app
