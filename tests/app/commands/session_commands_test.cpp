// The saved playback session: storing, the backend upload slot and loading
// a session into a real mpv.

#include "app/commands/session_commands.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>

#include "playback_fixture.h"
#include "support/fake_http_server.h"
#include "support/ceiling.h"

namespace tamber::app {
namespace {

using testing::eventually;

// The four syncs share one state and their order matters: the first must run before anything has
// started mpv, and the last needs the player that the middle two left running.
TEST_F(PlaybackCommands, SessionSyncLoadsThePlayablePartAtTheSavedPlace) {
  const std::string a = tone("a.wav"), b = tone("b.wav"), c = tone("c.wav");

  // Nothing playable and no mpv: nothing is started.
  PlaybackSession gone;
  gone.queue_paths = {"/missing/1.wav", "/missing/2.wav"};
  EXPECT_EQ(text(sync_playback_session(*state_, gone)), "ok");
  EXPECT_FALSE(mpv_running());

  // The first file is missing: index 1 of the saved queue becomes the
  // second of the two playable entries, which is the saved queue's third.
  PlaybackSession session;
  session.queue_paths = {"/missing/1.wav", b, c};
  session.current_index = 1;
  session.position_seconds = 1.5;
  session.paused = true;
  session.repeat_mode = RepeatMode::all;
  ASSERT_EQ(text(sync_playback_session(*state_, session)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{b, c}));
  // mpv loads and seeks in its own time, so the state is polled. One predicate holds all the
  // conditions, which makes them true of the same snapshot. The session is paused, so the position
  // stays near 1.5, and 1.4 leaves room for an inexact seek.
  EXPECT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == c && s->playlist_position == 1u && s->paused && s->position_seconds > 1.4;
  })) << playback_state_response(*get_playback_state(*state_));
  // Repeating the whole queue maps to mpv's playlist loop. The file loop has to stay off, or mpv
  // would repeat one track and not reach the next.
  EXPECT_EQ(property("loop-playlist"), "inf");
  EXPECT_EQ(property("loop-file"), false);

  // An index beyond the end selects the last entry; no position, no seek.
  session.queue_paths = {a, b};
  session.current_index = 9;
  session.position_seconds = std::nan("");
  session.paused = false;
  ASSERT_EQ(text(sync_playback_session(*state_, session)), "ok");
  EXPECT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == b && !s->paused;
  }));

  // With mpv running, a session with nothing playable stops it.
  ASSERT_EQ(text(sync_playback_session(*state_, gone)), "ok");
  EXPECT_TRUE(eventually([&] { return get_playback_state(*state_)->idle; }));
}

TEST_F(PlaybackCommands, SaveStoresTheSessionAndOnlyBackendModeUploads) {
  // Atomic because an uploader can run on a thread other than the test's.
  std::atomic<int> uploads{0};
  set_session_uploader_for_test([&](const AppSettings&, const PlaybackSession& s) -> Result<PlaybackSession> {
    ++uploads;
    return s;
  });
  PlaybackSession session;
  session.queue_paths = {"/a.flac", "/b.flac"};
  session.base_queue_paths = {"/b.flac", "/a.flac"};
  session.current_index = 1;
  session.position_seconds = 12.25;
  session.repeat_mode = RepeatMode::one;
  session.shuffle_enabled = true;

  // The settings are left as the fixture made them, without backend mode, so this save has to end
  // at the local database.
  auto stored = save_playback_session(*state_, session);
  ASSERT_TRUE(stored.ok()) << stored.error().message();
  EXPECT_EQ(*stored, session);
  EXPECT_EQ(*db::load_playback_session(db_path_), session);
  // The slot is checked as well as the count, since a count of zero could also mean an upload that
  // has not begun yet.
  EXPECT_FALSE((*state_->playback_sync->lock())->in_flight);
  EXPECT_EQ(uploads.load(), 0);
}

TEST_F(PlaybackCommands, BackendSavesDuringAnUploadCollapseIntoOneMore) {
  settings([](AppSettings& s) {
    s.library_source = tamber::LibrarySource::tamber_backend;
    s.tamber_backend_url = "http://127.0.0.1:9";
  });
  std::mutex m;
  std::condition_variable cv;
  bool release = false;
  std::vector<std::uint64_t> uploaded;
  // Each upload records its index before it waits, so a size of 1 proves that the first one is
  // inside the uploader. Waiting on cv gives up m, which lets the test thread look at the list
  // meanwhile. Once release is true it stays true, and later uploads pass straight through.
  set_session_uploader_for_test([&](const AppSettings&, const PlaybackSession& s) -> Result<PlaybackSession> {
    std::unique_lock lock(m);
    uploaded.push_back(s.current_index);
    cv.notify_all();
    cv.wait(lock, [&] { return release; });
    PlaybackSession from_server = s;
    // The answer differs from what was sent, so that the final check can tell the server's session
    // from the one saved locally.
    from_server.position_seconds = 99;
    return from_server;
  });
  auto save = [&](std::uint64_t index) {
    PlaybackSession s;
    s.queue_paths = {"tamber-track:1", "tamber-track:2", "tamber-track:3", "tamber-track:4"};
    s.current_index = index;
    auto stored = save_playback_session(*state_, s);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    // The caller gets its own session back while an upload is still blocked: saving does not wait
    // for the server.
    EXPECT_EQ(stored->current_index, index);
  };
  save(0);
  {
    std::unique_lock lock(m);
    // Without this wait, save(1) could come before session 0 was picked up, and the list would not
    // have to start with 0.
    ASSERT_TRUE(cv.wait_for(lock, tamber::testing::kWaitCeiling, [&] { return uploaded.size() == 1; }));
  }
  // Upload 0 is still held, so these three saves share the single pending place: 1 is replaced by
  // 2 and 2 by 3. After the release only 3 is left to send, which gives {0, 3}.
  save(1);
  save(2);
  save(3);
  {
    std::lock_guard lock(m);
    release = true;
    cv.notify_all();
  }
  // The flag has to stay set from the held upload through the follow-up one, so this single wait
  // covers both.
  ASSERT_TRUE(eventually([&] { return !(*state_->playback_sync->lock())->in_flight; }));
  // This lock lasts to the end of the test and keeps the uploader away from the list while it is
  // read. For the refused save below, the two slot checks are therefore what shows that nothing
  // was queued.
  std::lock_guard lock(m);
  EXPECT_EQ(uploaded, (std::vector<std::uint64_t>{0, 3}));
  // The server's answer became the local session.
  auto local = db::load_playback_session(db_path_);
  EXPECT_EQ(local->current_index, 3u);
  EXPECT_EQ(local->position_seconds, 99);

  // A save whose local write fails queues nothing for the server.
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    // The trigger belongs to the database file, so it also stops writes made through other
    // connections. It fires on UPDATE, which means it relies on the session row that the saves
    // above have already created.
    ASSERT_TRUE(db->execute_batch("CREATE TRIGGER refuse_session BEFORE UPDATE ON settings "
                                  "WHEN NEW.key = 'playback_session' BEGIN SELECT RAISE(ABORT, 'disk full'); END")
                    .ok());
  }
  PlaybackSession refused;
  refused.current_index = 2;
  EXPECT_FALSE(save_playback_session(*state_, refused).ok());
  EXPECT_EQ(uploaded, (std::vector<std::uint64_t>{0, 3}));
  EXPECT_FALSE((*state_->playback_sync->lock())->pending.has_value());
  EXPECT_FALSE((*state_->playback_sync->lock())->in_flight);
}

TEST_F(PlaybackCommands, UploadsReachTheServerLatestFirstAndFailuresGoToStandardError) {
  tamber::testing::FakeHttpServer server;
  const std::string route = "/api/tamber/playback-session";
  // The first PUT is held under the name "put" until it is released, which keeps the slot busy
  // while the next two saves arrive.
  server.reply("PUT", route, tamber::testing::FakeReply::text(200, "").held_by("put"));
  settings([&](AppSettings& s) {
    s.library_source = tamber::LibrarySource::tamber_backend;
    s.tamber_backend_url = server.url();
    s.tamber_backend_username = "ann";
    s.tamber_backend_password = "pw";
  });
  auto save = [&](std::uint64_t index) {
    PlaybackSession s;
    s.queue_paths = {"tamber-track:1", "tamber-track:2", "tamber-track:3"};
    s.current_index = index;
    ASSERT_TRUE(save_playback_session(*state_, s).ok());
  };
  save(0);
  ASSERT_TRUE(server.wait_held("put"));
  save(1);
  save(2);
  server.release("put");
  ASSERT_TRUE(eventually([&] { return !(*state_->playback_sync->lock())->in_flight; }));
  // Three saves make two requests: 0 was already on its way, and 2 replaced 1 while waiting.
  const auto puts = server.requests_to("PUT", route);
  ASSERT_EQ(puts.size(), 2u);
  EXPECT_NE(puts[0].body.find(R"("currentIndex":0)"), std::string::npos);
  EXPECT_NE(puts[1].body.find(R"("currentIndex":2)"), std::string::npos);

  // A refusal is one line on standard error; an unreachable server none.
  server.reply("PUT", route, tamber::testing::FakeReply::text(500, "boom"));
  ::testing::internal::CaptureStderr();
  save(1);
  // The count includes the two earlier PUTs, so the refused one is the third.
  ASSERT_TRUE(server.wait_for_requests(3));
  // A request that has arrived is not yet a finished upload. The address is changed only after the
  // slot is free, so the refused upload runs wholly against the fake server.
  ASSERT_TRUE(eventually([&] { return !(*state_->playback_sync->lock())->in_flight; }));
  settings([](AppSettings& s) { s.tamber_backend_url = "http://127.0.0.1:1"; });
  save(2);
  ASSERT_TRUE(eventually([&] { return !(*state_->playback_sync->lock())->in_flight; }));
  // Comparing the whole captured text, not searching in it, is what proves that the unreachable
  // server added no line of its own.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Failed to sync playback session to Tamber backend: Tamber backend request to "
            "/api/tamber/playback-session failed with 500 Internal Server Error: boom\n");
}

}  // namespace
}  // namespace tamber::app
