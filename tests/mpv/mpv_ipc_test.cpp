/*
 * Exercises the mpv IPC functions at three levels: command text and repeat values without a
 * process, exchanges with a scripted fake mpv, and a transport run against the real player. A
 * fake-based test stores a reply table through set_fake_replies, sends requests over a raw
 * connection, then compares values, error texts or the command lines the fake logged. The table
 * can be replaced while the fake runs, so several replies can be tried on one connection. Tests
 * that start mpv depend on MpvTest for private folders and environment variables, which must be in
 * place before the launch.
 */
#include "mpv/mpv_ipc.h"

#include <gtest/gtest.h>

#include "mpv/mpv_controller.h"
#include "mpv_test_support.h"
#include "platform/ipc_socket.h"

namespace tamber::mpv {
namespace {

using testing::MpvTest;
using testing::read_file;

TEST(MpvCommandLine, IsCompactJsonWithTypedArguments) {
  // Argument types survive into JSON: the bool is written as a bare false, not as the text
  // "false".
  EXPECT_EQ(serialize_mpv_command({"set_property", {std::string("pause"), false}}),
            R"({"command":["set_property","pause",false]})");
  // The double keeps its decimal point, so 12.0 does not turn into the integer 12.
  EXPECT_EQ(serialize_mpv_command({"seek", {12.0, std::string("absolute+exact")}}),
            R"({"command":["seek",12.0,"absolute+exact"]})");
  // Explicit int64 values select the integer form; compare 12.0 above, which is written with a
  // fraction.
  EXPECT_EQ(serialize_mpv_command({"playlist-move", {std::int64_t{3}, std::int64_t{0}}}),
            R"({"command":["playlist-move",3,0]})");
  // EmptyArray stands for an argument that is itself an empty list, giving [] inside the command.
  // An empty argument list, as in the last case, adds no element after the name.
  EXPECT_EQ(serialize_mpv_command({"set_property", {std::string("af"), EmptyArray{}}}),
            R"({"command":["set_property","af",[]]})");
  // The path holds two quotes and one backslash. Each gets a backslash in front in the JSON text,
  // while forward slashes stay as they are.
  EXPECT_EQ(serialize_mpv_command({"loadfile", {std::string("/m/a \"b\"\\c.flac")}}),
            R"({"command":["loadfile","/m/a \"b\"\\c.flac"]})");
  EXPECT_EQ(serialize_mpv_command({"playlist-clear", {}}), R"({"command":["playlist-clear"]})");
}

// Both properties get a value in each mode, because mpv keeps them separately. Going from all to
// one must set the playlist loop back to "no" as well as the file loop to "inf".
TEST(RepeatMapping, MapsEachModeToBothLoopProperties) {
  struct Case {
    RepeatMode mode;
    std::string_view file, playlist;
  } cases[] = {{RepeatMode::off, "no", "no"}, {RepeatMode::one, "inf", "no"}, {RepeatMode::all, "no", "inf"}};
  for (const auto& c : cases) {
    auto v = repeat_mode_loop_values(c.mode);
    EXPECT_EQ(v.loop_file, c.file);
    EXPECT_EQ(v.loop_playlist, c.playlist);
  }
}

// Holds one controller for the fake mpv. The process starts at the first connect(), not in SetUp,
// which leaves a test room to change the environment the child will inherit.
class MpvIpcFakeTest : public MpvTest {
 protected:
  // Launches the fake and returns a fresh raw connection to it.
  MpvConnection connect() {
    // Runs once per launch; the connection made here closes at the end of the block. EXPECT is
    // used because ASSERT cannot return from a function that has a return value.
    if (!controller_.child) {
      auto first = ensure_mpv_connection(controller_);
      EXPECT_TRUE(first.ok()) << first.error().full_text();
    }
    // Drops what the launch itself made the fake log, so later comparisons of fake_lines() see the
    // test's own commands.
    clear_fake_lines();
    auto socket = platform::IpcSocket::connect(controller_.pipe_name);
    EXPECT_TRUE(socket.ok());
    return MpvConnection(std::move(socket).value());
  }
  // The base goes first: it creates the data folder and sets FAKE_MPV_DIR, which the fake needs
  // once it is launched.
  void SetUp() override {
    MpvTest::SetUp();
    controller_ = fake_controller();
  }
  // The reverse of SetUp: mpv is shut down while the base's widened waits still apply, then the
  // base restores them.
  void TearDown() override {
    shutdown_mpv(controller_);
    MpvTest::TearDown();
  }
  MpvController controller_;
};

TEST_F(MpvIpcFakeTest, RequestRepliesAndErrors) {
  // Keys are a command name, alone or with its property. A key without arguments matches whatever
  // arguments follow, as with the removal of entry 9 below. `duration` has no entry, which gives
  // the unavailable answer used further down.
  set_fake_replies({
      {"get_property volume", {{"data", 80}, {"error", "success"}}},
      {"get_property pause", {{"data", "yes"}, {"error", "success"}}},
      {"get_property path", {{"data", "/m/a.flac"}}},
      {"playlist-clear", {{"error", "success"}}},
      {"playlist-remove", {{"error", "invalid parameter"}}},
      {"get_property idle-active", {{"data", true}, {"error", 7}}},
  });
  auto c = connect();

  // The table holds the JSON integer 80; the getter accepts it and returns the double 80.0.
  auto volume = get_f64_property(c, "volume");
  ASSERT_TRUE(volume.ok());
  EXPECT_EQ(*volume, std::optional<double>(80.0));

  // A property without a value is no error: the outer result is ok and the inner optional is
  // empty. Callers have to test both layers.
  auto duration = get_f64_property(c, "duration");  // "property unavailable"
  ASSERT_TRUE(duration.ok());
  EXPECT_FALSE(duration->has_value());

  // The text "yes" is not converted to true. A value of the wrong JSON type fails with the
  // property's name, unlike an unavailable one.
  auto pause = get_bool_property(c, "pause");
  ASSERT_FALSE(pause.ok());
  EXPECT_EQ(pause.error().message(), "Unable to parse mpv property `pause`");

  auto path = get_string_property(c, "path");  // no `error` key at all: success
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, std::optional<std::string>("/m/a.flac"));

  auto idle = get_bool_property(c, "idle-active");  // `error` not text: success
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(*idle, std::optional<bool>(true));

  // Success without `data` comes back as JSON null, so callers need no separate case for commands
  // that return nothing.
  auto cleared = mpv_request(c, {"playlist-clear", {}});
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());

  // The error text from mpv is passed on behind a fixed prefix.
  auto removed = mpv_request(c, {"playlist-remove", {std::int64_t{9}}});
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().message(), "mpv IPC error: invalid parameter");
}

// Commands carry no request number, as the logged lines show, so a reply can be matched to its
// request only by order. Three writes leave three unread replies, and the volume request has to
// pass over these and the events between them.
TEST_F(MpvIpcFakeTest, RequestSkipsEventsAndRepliesOwedToEarlierWrites) {
  // Set before connect() launches the child, which takes its environment at start. MpvTest::SetUp
  // removes the variable again for the next test.
  setenv("FAKE_MPV_INTERLEAVE", "1", 1);
  shutdown_mpv(controller_);
  // The replies owed to the writes carry text. If one were taken for the volume, reading it as a
  // number would fail instead of giving 55.5.
  set_fake_replies({{"get_property volume", {{"data", 55.5}, {"error", "success"}}},
                    {"set_property", {{"data", "not ours"}, {"error", "success"}}}});
  auto c = connect();
  ASSERT_TRUE(write_mpv_command(c, {"set_property", {std::string("pause"), true}}).ok());
  // One call sends two commands, loop-file before loop-playlist, and so adds two of the three owed
  // replies.
  ASSERT_TRUE(set_mpv_repeat_mode(c, RepeatMode::one).ok());
  auto volume = get_f64_property(c, "volume");
  ASSERT_TRUE(volume.ok()) << volume.error().full_text();
  EXPECT_EQ(*volume, std::optional<double>(55.5));
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{
                              R"({"command":["set_property","pause",true]})",
                              R"({"command":["set_property","loop-file","inf"]})",
                              R"({"command":["set_property","loop-playlist","no"]})",
                              R"({"command":["get_property","volume"]})",
                          }));
}

TEST_F(MpvIpcFakeTest, AudioDeviceListGainsSystemDefaultOnlyWhenMissing) {
  auto c = connect();
  // The extra braces around the name and description object make a JSON array with one device. It
  // has no "auto" entry, so the expected list gains one at the front.
  set_fake_replies({{"get_property audio-device-list",
                     {{"error", "success"},
                      {"data", {{{"name", "pulse"}, {"description", "PulseAudio"}}}}}}});
  auto devices = get_audio_devices(c);
  ASSERT_TRUE(devices.ok()) << devices.error().full_text();
  EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"auto", "System default"}, {"pulse", "PulseAudio"}}));

  // Here "auto" comes last. The list must come back unchanged, with the entry's place and mpv's
  // own description kept.
  set_fake_replies({{"get_property audio-device-list",
                     {{"error", "success"},
                      {"data",
                       {{{"name", "a"}, {"description", "A"}},
                        {{"name", "b"}, {"description", "B"}},
                        {{"name", "auto"}, {"description", "Autoselect device"}}}}}}});
  devices = get_audio_devices(c);
  ASSERT_TRUE(devices.ok());
  EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"a", "A"}, {"b", "B"}, {"auto", "Autoselect device"}}));

  // Text where a list is expected is a parse error, not an empty device list.
  set_fake_replies({{"get_property audio-device-list", {{"error", "success"}, {"data", "pulse"}}}});
  devices = get_audio_devices(c);
  ASSERT_FALSE(devices.ok());
  EXPECT_EQ(devices.error().message(), "Unable to parse mpv property `audio-device-list`");
}

TEST_F(MpvIpcFakeTest, BrokenRepliesHaveTheirOwnTexts) {
  auto c = connect();
  set_fake_replies({{"get_property path", "not an object but fine"}});
  // A reply that is JSON but no object counts as success without data.
  auto path = get_string_property(c, "path");
  ASSERT_TRUE(path.ok());
  EXPECT_FALSE(path->has_value());

  // raw_line makes the fake send the text as it stands. White space alone counts as empty; a
  // cut-off object and a bare word count as undecodable, which is a different message.
  struct Case {
    const char* line;
    const char* message;
  } cases[] = {
      {"", "mpv returned an empty IPC response"},
      {" \t\r", "mpv returned an empty IPC response"},
      {"{\"error\":\"success\",", "Unable to decode mpv IPC response"},
      {"success", "Unable to decode mpv IPC response"},
  };
  // One connection serves all the cases, so a bad line must be consumed whole. A leftover would be
  // read as the answer to the next request.
  for (const auto& k : cases) {
    set_fake_replies({{"playlist-clear", {{"raw_line", k.line}}}});
    auto reply = mpv_request(c, {"playlist-clear", {}});
    ASSERT_FALSE(reply.ok()) << k.line;
    EXPECT_EQ(reply.error().message(), k.message) << k.line;
  }

  // A reply far longer than one read buffer arrives whole.
  const std::string long_path(20000, 'x');
  set_fake_replies({{"get_property path", {{"error", "success"}, {"data", long_path}}}});
  path = get_string_property(c, "path");
  ASSERT_TRUE(path.ok()) << path.error().full_text();
  EXPECT_EQ(*path, std::optional<std::string>(long_path));

  // The peer goes away: the stream ends before a reply.
  shutdown_mpv(controller_);
  // What fails depends on when the closed socket is noticed: the read may find the end of the
  // stream or report an error, and otherwise an error with a single link in its chain is accepted.
  auto gone = mpv_request(c, {"get_property", {std::string("path")}});
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().message() == "mpv returned an empty IPC response" ||
              gone.error().message() == "Unable to read mpv IPC response" ||
              gone.error().chain().size() == 1)
      << gone.error().full_text();
}

TEST_F(MpvTest, QueueFileIsOnePathPerLine) {
  auto controller = fake_controller();
  // mpv reads relative lines against the queue file's folder: they are
  // written after the working folder instead.
  const std::string here = std::filesystem::current_path().string();
  // The two relative names gain the working folder, while the URL has a scheme and is kept
  // unchanged. The last line ends with a newline too.
  ASSERT_TRUE(write_queue_file(controller, {"a", "b", "https://host/x?a=b"}).ok());
  EXPECT_EQ(read_file(controller.queue_file), here + "/a\n" + here + "/b\nhttps://host/x?a=b\n");
  // The second write replaces the first list instead of adding to it. The space and the non-ASCII
  // letter are written as they are, without percent encoding.
  ASSERT_TRUE(write_queue_file(controller, {"/music/ü x.flac"}).ok());
  EXPECT_EQ(read_file(controller.queue_file), "/music/ü x.flac\n");
  EXPECT_EQ(controller.queue_file, data_dir() / "mpv.m3u8");

  // The parent folder does not exist and is not created by the write, so the call fails with the
  // full path in its message.
  auto unwritable = controller_with(std::nullopt);
  unwritable.queue_file = root() / "missing" / "mpv.m3u8";
  auto st = write_queue_file(unwritable, {"a"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Failed to write playlist at " + unwritable.queue_file.string());
}

}  // namespace
}  // namespace tamber::mpv

namespace tamber::mpv {
namespace {

// Asks mpv for its playlist and reduces the entries to base names, so tests can compare order
// without the temporary folder. A failed request is recorded and gives an empty list.
std::vector<std::string> playlist_files(MpvConnection& c) {
  std::vector<std::string> files;
  auto list = mpv_request(c, {"get_property", {std::string("playlist")}});
  EXPECT_TRUE(list.ok());
  if (list.ok())
    for (const auto& e : *list) files.push_back(std::filesystem::path(e.value("filename", "")).filename());
  return files;
}

// Walks one real player through loading, inserting, moving, seeking, looping and stopping. The
// steps build on each other: playlist indices below assume the order left by the step before.
TEST_F(MpvTest, RealMpvTransportPropertiesDevicesAndRepeat) {
  auto c = real_controller();
  std::vector<std::string> paths;
  for (const char* name : {"a.wav", "b.wav", "c.wav", "d.wav"}) paths.push_back(make_tone(name, 8).string());
  auto conn = ensure_mpv_connection(c);
  ASSERT_TRUE(conn.ok()) << conn.error().full_text();

  auto duration = get_f64_property(*conn, "duration");  // nothing loaded yet
  ASSERT_TRUE(duration.ok());
  EXPECT_FALSE(duration->has_value());

  // The list must be on disk before loadlist names it, since mpv reads the file itself.
  ASSERT_TRUE(write_queue_file(c, {paths[0], paths[1]}).ok());
  ASSERT_TRUE(write_mpv_command(*conn, {"loadlist", {c.queue_file.string(), std::string("replace")}}).ok());
  ASSERT_TRUE(write_mpv_command(*conn, {"set_property", {std::string("pause"), false}}).ok());
  // write_mpv_command does not wait for the file to load, so the path is polled until the first
  // entry is current.
  ASSERT_TRUE(testing::eventually([&] {
    auto p = get_string_property(*conn, "path");
    return p.ok() && *p == std::optional<std::string>(paths[0]);
  }));
  EXPECT_EQ(testing::ok_or_fail(get_bool_property(*conn, "pause")), std::optional<bool>(false));
  EXPECT_EQ(testing::ok_or_fail(get_bool_property(*conn, "idle-active")), std::optional<bool>(false));
  // The test configuration sets speed=4, so an 8 s tone would end after about 2 s. Pausing keeps
  // the first entry current during the playlist steps.
  ASSERT_TRUE(write_mpv_command(*conn, {"set_property", {std::string("pause"), true}}).ok());
  EXPECT_EQ(playlist_files(*conn), (std::vector<std::string>{"a.wav", "b.wav"}));

  // Insert before the second entry; then past the end (an append).
  ASSERT_TRUE(write_queue_file(c, {paths[2], paths[3]}).ok());
  // Inserting at 1 turns a, b into a, c, d, b: the new entries keep their own order and the old
  // second entry moves to index 3.
  ASSERT_TRUE(loadlist_insert_at(*conn, c, 1).ok());
  EXPECT_EQ(playlist_files(*conn), (std::vector<std::string>{"a.wav", "c.wav", "d.wav", "b.wav"}));
  // The same queue file is reused. The playlist check above has already shown that its former
  // contents were loaded, so overwriting them is harmless.
  ASSERT_TRUE(write_queue_file(c, {paths[1]}).ok());
  ASSERT_TRUE(loadlist_insert_at(*conn, c, 99).ok());
  EXPECT_EQ(playlist_files(*conn), (std::vector<std::string>{"a.wav", "c.wav", "d.wav", "b.wav", "b.wav"}));
  // Indices start at 0. Removing 4 drops the second b, and moving 3 to 1 then turns a, c, d, b
  // into a, b, c, d.
  ASSERT_TRUE(mpv_request(*conn, {"playlist-remove", {std::int64_t{4}}}).ok());
  ASSERT_TRUE(mpv_request(*conn, {"playlist-move", {std::int64_t{3}, std::int64_t{1}}}).ok());
  EXPECT_EQ(playlist_files(*conn), (std::vector<std::string>{"a.wav", "b.wav", "c.wav", "d.wav"}));

  // mpv refuses a seek until playback of the new file is initialised.
  ASSERT_TRUE(testing::eventually([&] { return mpv_request(*conn, {"seek", {1.0, std::string("absolute+exact")}}).ok(); }));
  EXPECT_EQ(testing::ok_or_fail(get_bool_property(*conn, "pause")), std::optional<bool>(true));
  ASSERT_TRUE(write_mpv_command(*conn, {"set_property", {std::string("volume"), 42.0}}).ok());
  ASSERT_TRUE(write_mpv_command(*conn, {"set_property", {std::string("mute"), true}}).ok());
  // No polling is needed: the writes went out earlier on the same connection, and this request
  // skips the replies owed to them.
  EXPECT_EQ(testing::ok_or_fail(get_f64_property(*conn, "volume")), std::optional<double>(42.0));
  EXPECT_EQ(testing::ok_or_fail(get_bool_property(*conn, "mute")), std::optional<bool>(true));
  auto sought = std::chrono::steady_clock::now();
  ASSERT_TRUE(testing::eventually([&] {
    auto pos = get_f64_property(*conn, "time-pos");
    if (pos.ok() && pos->has_value() && std::abs(**pos - 1.0) < 0.05) return true;
    // Under load mpv can drop a seek it accepted while still starting the
    // file (seen once: paused at 0.24 s for the whole wait): ask again.
    if (std::chrono::steady_clock::now() - sought > std::chrono::seconds(2)) {
      (void)mpv_request(*conn, {"seek", {1.0, std::string("absolute+exact")}});
      // Restarting the clock gives the new seek its own two seconds. Without it, each later poll,
      // about 10 ms apart, would send another seek.
      sought = std::chrono::steady_clock::now();
    }
    return false;
  })) << testing::ok_or_fail(get_f64_property(*conn, "time-pos")).value_or(-1.0) << " in "
      << testing::ok_or_fail(get_string_property(*conn, "path")).value_or("no file");
  // Duration is in media time, so it stays near 8 s despite the fourfold speed.
  auto d = get_f64_property(*conn, "duration");
  ASSERT_TRUE(d.ok() && d->has_value());
  EXPECT_NEAR(**d, 8.0, 0.05);

  // mpv reads "no" back as false.
  auto as_read = [](std::string_view v) { return v == "no" ? nlohmann::json(false) : nlohmann::json(v); };
  // The order makes both properties change: one loops the file, all swaps the two values, and off
  // returns both to "no".
  for (auto mode : {RepeatMode::one, RepeatMode::all, RepeatMode::off}) {
    ASSERT_TRUE(set_mpv_repeat_mode(*conn, mode).ok());
    auto values = repeat_mode_loop_values(mode);
    EXPECT_EQ(testing::ok_or_fail(mpv_request(*conn, {"get_property", {std::string("loop-file")}})), as_read(values.loop_file));
    EXPECT_EQ(testing::ok_or_fail(mpv_request(*conn, {"get_property", {std::string("loop-playlist")}})), as_read(values.loop_playlist));
  }

  auto devices = get_audio_devices(*conn);
  ASSERT_TRUE(devices.ok()) << devices.error().full_text();
  ASSERT_FALSE(devices->empty());
  EXPECT_EQ(devices->front().name, "auto");
  auto device = get_string_property(*conn, "audio-device");
  ASSERT_TRUE(device.ok());
  ASSERT_TRUE(write_mpv_command(*conn, {"set_property", {std::string("audio-device"), std::string("auto")}}).ok());

  ASSERT_TRUE(write_mpv_command(*conn, {"stop", {}}).ok());
  // Stopping takes effect some time after the write, so both signs are polled for: idle is true
  // and no path remains.
  ASSERT_TRUE(testing::eventually([&] {
    return testing::ok_or_fail(get_bool_property(*conn, "idle-active")) == std::optional<bool>(true) &&
           !get_string_property(*conn, "path")->has_value();
  }));
  ASSERT_TRUE(mpv_request(*conn, {"playlist-clear", {}}).ok());
  // A failed ASSERT returns before this point; MpvTest::TearDown then kills the registered
  // process.
  shutdown_mpv(c);
}

}  // namespace
}  // namespace tamber::mpv
