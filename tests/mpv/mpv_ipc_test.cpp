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
  EXPECT_EQ(serialize_mpv_command({"set_property", {std::string("pause"), false}}),
            R"({"command":["set_property","pause",false]})");
  EXPECT_EQ(serialize_mpv_command({"seek", {12.0, std::string("absolute+exact")}}),
            R"({"command":["seek",12.0,"absolute+exact"]})");
  EXPECT_EQ(serialize_mpv_command({"playlist-move", {std::int64_t{3}, std::int64_t{0}}}),
            R"({"command":["playlist-move",3,0]})");
  EXPECT_EQ(serialize_mpv_command({"set_property", {std::string("af"), EmptyArray{}}}),
            R"({"command":["set_property","af",[]]})");
  EXPECT_EQ(serialize_mpv_command({"loadfile", {std::string("/m/a \"b\"\\c.flac")}}),
            R"({"command":["loadfile","/m/a \"b\"\\c.flac"]})");
  EXPECT_EQ(serialize_mpv_command({"playlist-clear", {}}), R"({"command":["playlist-clear"]})");
}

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

class MpvIpcFakeTest : public MpvTest {
 protected:
  // Launches the fake and returns a fresh raw connection to it.
  MpvConnection connect() {
    if (!controller_.child) {
      auto first = ensure_mpv_connection(controller_);
      EXPECT_TRUE(first.ok()) << first.error().full_text();
    }
    clear_fake_lines();
    auto socket = platform::IpcSocket::connect(controller_.pipe_name);
    EXPECT_TRUE(socket.ok());
    return MpvConnection(std::move(socket).value());
  }
  void SetUp() override {
    MpvTest::SetUp();
    controller_ = fake_controller();
  }
  void TearDown() override {
    shutdown_mpv(controller_);
    MpvTest::TearDown();
  }
  MpvController controller_;
};

TEST_F(MpvIpcFakeTest, RequestRepliesAndErrors) {
  set_fake_replies({
      {"get_property volume", {{"data", 80}, {"error", "success"}}},
      {"get_property pause", {{"data", "yes"}, {"error", "success"}}},
      {"get_property path", {{"data", "/m/a.flac"}}},
      {"playlist-clear", {{"error", "success"}}},
      {"playlist-remove", {{"error", "invalid parameter"}}},
      {"get_property idle-active", {{"data", true}, {"error", 7}}},
  });
  auto c = connect();

  auto volume = get_f64_property(c, "volume");
  ASSERT_TRUE(volume.ok());
  EXPECT_EQ(*volume, std::optional<double>(80.0));

  auto duration = get_f64_property(c, "duration");  // "property unavailable"
  ASSERT_TRUE(duration.ok());
  EXPECT_FALSE(duration->has_value());

  auto pause = get_bool_property(c, "pause");
  ASSERT_FALSE(pause.ok());
  EXPECT_EQ(pause.error().message(), "Unable to parse mpv property `pause`");

  auto path = get_string_property(c, "path");  // no `error` key at all: success
  ASSERT_TRUE(path.ok());
  EXPECT_EQ(*path, std::optional<std::string>("/m/a.flac"));

  auto idle = get_bool_property(c, "idle-active");  // `error` not text: success
  ASSERT_TRUE(idle.ok());
  EXPECT_EQ(*idle, std::optional<bool>(true));

  auto cleared = mpv_request(c, {"playlist-clear", {}});
  ASSERT_TRUE(cleared.ok());
  EXPECT_TRUE(cleared->is_null());

  auto removed = mpv_request(c, {"playlist-remove", {std::int64_t{9}}});
  ASSERT_FALSE(removed.ok());
  EXPECT_EQ(removed.error().message(), "mpv IPC error: invalid parameter");
}

TEST_F(MpvIpcFakeTest, RequestSkipsEventsAndRepliesOwedToEarlierWrites) {
  setenv("FAKE_MPV_INTERLEAVE", "1", 1);
  shutdown_mpv(controller_);
  set_fake_replies({{"get_property volume", {{"data", 55.5}, {"error", "success"}}},
                    {"set_property", {{"data", "not ours"}, {"error", "success"}}}});
  auto c = connect();
  ASSERT_TRUE(write_mpv_command(c, {"set_property", {std::string("pause"), true}}).ok());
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
  set_fake_replies({{"get_property audio-device-list",
                     {{"error", "success"},
                      {"data", {{{"name", "pulse"}, {"description", "PulseAudio"}}}}}}});
  auto devices = get_audio_devices(c);
  ASSERT_TRUE(devices.ok()) << devices.error().full_text();
  EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"auto", "System default"}, {"pulse", "PulseAudio"}}));

  set_fake_replies({{"get_property audio-device-list",
                     {{"error", "success"},
                      {"data",
                       {{{"name", "a"}, {"description", "A"}},
                        {{"name", "b"}, {"description", "B"}},
                        {{"name", "auto"}, {"description", "Autoselect device"}}}}}}});
  devices = get_audio_devices(c);
  ASSERT_TRUE(devices.ok());
  EXPECT_EQ(*devices, (std::vector<AudioDevice>{{"a", "A"}, {"b", "B"}, {"auto", "Autoselect device"}}));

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

  // The peer goes away: the stream ends before a reply.
  shutdown_mpv(controller_);
  auto gone = mpv_request(c, {"get_property", {std::string("path")}});
  ASSERT_FALSE(gone.ok());
  EXPECT_TRUE(gone.error().message() == "mpv returned an empty IPC response" ||
              gone.error().message() == "Unable to read mpv IPC response" ||
              gone.error().chain().size() == 1)
      << gone.error().full_text();
}

TEST_F(MpvTest, QueueFileIsOnePathPerLine) {
  auto controller = fake_controller();
  ASSERT_TRUE(write_queue_file(controller, {"a", "b"}).ok());
  EXPECT_EQ(read_file(controller.queue_file), "a\nb\n");
  ASSERT_TRUE(write_queue_file(controller, {"/music/ü x.flac"}).ok());
  EXPECT_EQ(read_file(controller.queue_file), "/music/ü x.flac\n");
  EXPECT_EQ(controller.queue_file, data_dir() / "mpv.m3u8");

  auto unwritable = controller_with(std::nullopt);
  unwritable.queue_file = root() / "missing" / "mpv.m3u8";
  auto st = write_queue_file(unwritable, {"a"});
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Failed to write playlist at " + unwritable.queue_file.string());
}

}  // namespace
}  // namespace tamber::mpv
