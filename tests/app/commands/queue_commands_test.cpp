// The queue commands against a real mpv and a real database.

#include "app/commands/queue_commands.h"

#include <gtest/gtest.h>

#include "playback_fixture.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::eventually;

TEST(QueueRules, MoveTargetAndQueueFileSafety) {
  EXPECT_EQ(playlist_move_target(0, 2), 3u);
  EXPECT_EQ(playlist_move_target(3, 1), 1u);
  EXPECT_EQ(playlist_move_target(2, 2), 2u);
  EXPECT_TRUE(is_queue_file_safe("/music/a b.flac"));
  EXPECT_FALSE(is_queue_file_safe("/music/a\nb.flac"));
  EXPECT_FALSE(is_queue_file_safe("/music/a.flac\r"));
}

TEST_F(PlaybackCommands, UnplayablePathsNeverReachTheQueue) {
  const std::string a = tone("a.wav");
  const std::string b = tone("b.wav");
  // A real file whose name holds a line break would split the queue file.
  const std::string broken = (tree_.root() / "music" / "two\nlines.wav").string();
  fs::copy_file(a, broken);

  EXPECT_EQ(text(play_queue(*state_, {"/missing/x.flac", broken})), "None of the requested tracks are available");
  EXPECT_EQ(text(play_queue(*state_, {})), "None of the requested tracks are available");
  EXPECT_FALSE(mpv_running());
  EXPECT_EQ(text(play_track(*state_, "/missing/x.flac")), "Audio file does not exist");
  EXPECT_EQ(text(play_track(*state_, "tamber-track:42")), "Audio file does not exist");
  EXPECT_FALSE(mpv_running());

  ASSERT_EQ(text(play_queue(*state_, {"/missing/x.flac", a, broken, b, a})), "ok");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), a + "\n" + b + "\n" + a + "\n");
  EXPECT_TRUE(eventually([&] { return playlist() == std::vector<std::string>{a, b, a}; }));
  EXPECT_EQ(property("pause"), false);

  ASSERT_EQ(text(append_queue(*state_, {broken, b})), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, b, a, b}));
}

// A relative path names a file below the working folder, as play_track
// finds it; mpv would read it in the queue file against the data folder and
// play nothing, so it goes there after the working folder, and one that is
// then too long to open is refused like a missing file.
TEST_F(PlaybackCommands, RelativePathsPlayFromTheWorkingFolder) {
  const std::string a = tone("a.wav");
  const fs::path before = fs::current_path();
  fs::current_path(tree_.root());
  ASSERT_EQ(text(play_queue(*state_, {"music/a.wav"})), "ok");
  EXPECT_TRUE(eventually([&] {
    auto s = get_playback_state(*state_);
    return s.ok() && s->path == a && !s->idle;
  }));

  std::string deep;
  while (deep.size() < 3900) deep += std::string(200, 'd') + "/";
  fs::create_directories(deep);
  const std::string far = deep + std::string(4080 - deep.size() - 4, 'f') + ".wav";
  fs::copy_file(a, far);
  ASSERT_TRUE(fs::exists(far));
  EXPECT_EQ(text(play_queue(*state_, {far})), "None of the requested tracks are available");
  // Removed from here, where each path is short enough to name.
  fs::remove_all(deep.substr(0, 200));
  fs::current_path(before);
}

TEST_F(PlaybackCommands, QueueEditsKeepMpvInStepWithTheInterfaceModel) {
  const std::string a = tone("a.wav"), b = tone("b.wav"), c = tone("c.wav"), d = tone("d.wav");
  ASSERT_EQ(text(play_queue(*state_, {a, b})), "ok");
  ASSERT_TRUE(eventually([&] { return playlist().size() == 2; }));
  ASSERT_EQ(text(append_queue(*state_, {c})), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, b, c}));
  ASSERT_EQ(text(insert_queue_at(*state_, {d}, 1)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{a, d, b, c}));

  // The moved entry lands at toIndex in both directions.
  ASSERT_EQ(text(move_queue_index(*state_, 0, 2)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{d, b, a, c}));
  ASSERT_EQ(text(move_queue_index(*state_, 3, 0)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{c, d, b, a}));

  ASSERT_EQ(text(remove_queue_index(*state_, 1)), "ok");
  EXPECT_EQ(playlist(), (std::vector<std::string>{c, b, a}));

  ASSERT_EQ(text(play_queue_index(*state_, 2)), "ok");
  EXPECT_TRUE(eventually([&] { return property("path") == a; }));
  EXPECT_EQ(property("pause"), false);

  // Indexes go to mpv unchecked; a request mpv refuses answers its error.
  EXPECT_EQ(text(remove_queue_index(*state_, 9)), "mpv IPC error: error running command");
  EXPECT_EQ(text(play_queue_index(*state_, 18446744073709551615ull)).rfind("mpv IPC error: ", 0), 0u);

  ASSERT_EQ(text(clear_queue(*state_)), "ok");
  EXPECT_TRUE(eventually([&] { return playlist().size() <= 1; }));
}

TEST_F(PlaybackCommands, BackendReferencesPlayFromTheirCopyOrStreamWithoutCredentials) {
  FakeHttpServer server;
  server.reply("GET", "/api/stream/b%20c?quality=streaming",
               FakeReply::bytes(testing::read_file(tone("stream.wav")), "audio/wav"));
  settings([&](AppSettings& s) {
    s.library_source = tamber::LibrarySource::tamber_backend;
    s.tamber_backend_url = server.url() + "/";
    s.tamber_backend_username = "ann";
    s.tamber_backend_password = "pw";
  });
  const std::string copy = tone("copy.wav");
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:7", copy, std::nullopt, AudioQuality::original,
                                                     std::nullopt, "2026-01-02T00:00:00Z"})
                  .ok());
  ASSERT_TRUE(db::upsert_offline_download(db_path_, {"tamber-track:8", "/gone/8.wav", std::nullopt,
                                                     AudioQuality::original, std::nullopt, "2026-01-01T00:00:00Z"})
                  .ok());
  const std::string stream = server.url() + "/api/stream/b%20c?quality=streaming";
  ASSERT_EQ(text(play_queue(*state_, {"tamber-track:7", "tamber-track:b c"})), "ok");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"), copy + "\n" + stream + "\n");
  ASSERT_TRUE(eventually([&] { return playlist() == std::vector<std::string>{copy, stream}; }));
  // mpv starts the list's first entry after the list is in place; a jump sent
  // before that start is undone by it.
  ASSERT_TRUE(eventually([&] { return property("path") == copy; }));
  ASSERT_EQ(text(play_queue_index(*state_, 1)), "ok");
  EXPECT_TRUE(eventually([&] { return property("path") == stream; }));
  ASSERT_TRUE(eventually([&] { return !server.requests_to("GET", "/api/stream/b%20c?quality=streaming").empty(); }));
  const auto fetched = server.requests_to("GET", "/api/stream/b%20c?quality=streaming");
  for (const auto& r : fetched) EXPECT_EQ(r.header("Authorization"), std::nullopt);

  // A copy whose file is gone streams; its row goes on the way.
  PlaybackSession restored;
  restored.queue_paths = {"tamber-track:7", "tamber-track:8"};
  ASSERT_EQ(text(sync_playback_session(*state_, restored)), "ok");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"),
            copy + "\n" + server.url() + "/api/stream/8?quality=streaming\n");
  auto rows = db::load_offline_downloads(db_path_);
  ASSERT_EQ(rows->size(), 1u);
  EXPECT_EQ(rows->front().track_path, "tamber-track:7");

  // What no stream URL can be made from fails before anything is loaded.
  EXPECT_EQ(text(play_queue(*state_, {"tamber-track:7", copy})), "Invalid backend track reference");
  EXPECT_EQ(text(play_queue(*state_, {"tamber-track: "})), "Invalid backend track reference");
  EXPECT_EQ(text(apply_volume_leveling_for_track(*state_, std::string("tamber-track: "))),
            "Invalid backend track reference");
  settings([](AppSettings& s) { s.tamber_backend_url.reset(); });
  EXPECT_EQ(text(append_queue(*state_, {"tamber-track:9"})), "Tamber backend URL is not configured");
  EXPECT_EQ(text(play_track(*state_, "tamber-track:9")), "Tamber backend URL is not configured");
  EXPECT_EQ(testing::read_file(tree_.data_dir() / "mpv.m3u8"),
            copy + "\n" + server.url() + "/api/stream/8?quality=streaming\n");
}

}  // namespace
}  // namespace tamber::app
