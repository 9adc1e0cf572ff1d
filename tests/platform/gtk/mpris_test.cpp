// The desktop's media display on a private session bus, read and driven by
// Debian's gdbus as a desktop would.

#include "platform/gtk/mpris.h"

#include <gio/gio.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

namespace tamber::platform {
namespace {

constexpr const char* kName = "org.mpris.MediaPlayer2.tamber";

// Runs a program to its end while this thread's loop serves the bus.
std::string run(const std::vector<std::string>& args) {
  std::vector<const gchar*> argv;
  for (const auto& a : args) argv.push_back(a.c_str());
  argv.push_back(nullptr);
  GSubprocess* child = g_subprocess_newv(argv.data(), G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
  if (child == nullptr) return "spawn failed";
  struct Done {
    bool done = false;
    std::string out;
  } done;
  g_subprocess_communicate_utf8_async(
      child, nullptr, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* d = static_cast<Done*>(data);
        gchar* out = nullptr;
        if (g_subprocess_communicate_utf8_finish(G_SUBPROCESS(source), result, &out, nullptr, nullptr) && out)
          d->out = out;
        g_free(out);
        d->done = true;
      },
      &done);
  while (!done.done) g_main_context_iteration(nullptr, TRUE);
  g_object_unref(child);
  while (!done.out.empty() && done.out.back() == '\n') done.out.pop_back();
  return done.out;
}

std::string call(const std::string& method, std::vector<std::string> args = {}) {
  std::vector<std::string> argv{"gdbus", "call", "--session", "--dest", kName, "--object-path",
                                "/org/mpris/MediaPlayer2", "--method", method};
  argv.insert(argv.end(), args.begin(), args.end());
  return run(argv);
}

std::string player_property(const std::string& name) {
  return call("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2.Player", name});
}

bool owned() {
  return run({"gdbus", "call", "--session", "--dest", "org.freedesktop.DBus", "--object-path",
              "/org/freedesktop/DBus", "--method", "org.freedesktop.DBus.NameHasOwner", kName}) == "(true,)";
}

class MprisTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const gchar* argv[] = {"dbus-daemon", "--session", "--nofork", "--nopidfile", "--print-address=1", nullptr};
    daemon_ = g_subprocess_newv(argv, G_SUBPROCESS_FLAGS_STDOUT_PIPE, nullptr);
    ASSERT_NE(daemon_, nullptr);
    GDataInputStream* lines = g_data_input_stream_new(g_subprocess_get_stdout_pipe(daemon_));
    gchar* address = g_data_input_stream_read_line(lines, nullptr, nullptr, nullptr);
    ASSERT_NE(address, nullptr);
    setenv("DBUS_SESSION_BUS_ADDRESS", address, 1);
    g_free(address);
    g_object_unref(lines);
  }
  static void TearDownTestSuite() {
    if (daemon_ == nullptr) return;
    g_subprocess_force_exit(daemon_);
    g_object_unref(daemon_);
  }

  void SetUp() override {
    MprisHooks hooks;
    hooks.control = [this](std::string payload) { controls_.push_back(std::move(payload)); };
    mpris_ = std::make_unique<Mpris>("Tamber", "com.corvinhatch.tamber", std::move(hooks));
    mpris_->start();
    while (!owned()) g_main_context_iteration(nullptr, FALSE);
  }
  void TearDown() override {
    mpris_.reset();
    EXPECT_FALSE(owned());
  }

  void play(const std::string& path) {
    mpris_->mpv_property(R"({"name":"path","data":")" + path + "\"}");
    mpris_->mpv_property(R"({"name":"idle-active","data":false})");
    mpris_->mpv_property(R"({"name":"pause","data":false})");
  }

  static MediaDisplayTrack track(std::string title) {
    MediaDisplayTrack t;
    t.title = std::move(title);
    t.artist = "Artist";
    t.duration_seconds = 300;
    return t;
  }

  static inline GSubprocess* daemon_ = nullptr;
  std::unique_ptr<Mpris> mpris_;
  std::vector<std::string> controls_;
};

TEST_F(MprisTest, ShowsEachEntrysOwnTitleAndCoverAndClearsToStopped) {
  EXPECT_EQ(call("org.freedesktop.DBus.Properties.Get", {"org.mpris.MediaPlayer2", "Identity"}), "(<'Tamber'>,)");
  play("/m/a.flac");
  auto first = track("First");
  first.artwork = "/data/mpv.artwork/cover-1.png";
  mpris_->show(first);
  EXPECT_EQ(player_property("PlaybackStatus"), "(<'Playing'>,)");
  std::string shown = player_property("Metadata");
  EXPECT_NE(shown.find("'xesam:title': <'First'>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("'xesam:artist': <['Artist']>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("'mpris:length': <int64 300000000>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("'mpris:artUrl': <'file:///data/mpv.artwork/cover-1.png'>"), std::string::npos) << shown;

  // The same entry again without its cover (the playing flag changed): it stays.
  auto again = track("First");
  again.keep_artwork = true;
  mpris_->show(again);
  EXPECT_NE(player_property("Metadata").find("cover-1.png"), std::string::npos);

  // The next entry before its cover is known: none, not the last one's.
  play("/m/b.flac");
  auto next = track("Second\xff");
  next.keep_artwork = true;
  mpris_->show(next);
  shown = player_property("Metadata");
  EXPECT_EQ(shown.find("artUrl"), std::string::npos) << shown;
  EXPECT_NE(shown.find("'xesam:title': <'Second\xef\xbf\xbd'>"), std::string::npos) << shown;

  mpris_->clear();
  EXPECT_EQ(player_property("Metadata"), "(<@a{sv} {}>,)");
  EXPECT_EQ(player_property("PlaybackStatus"), "(<'Stopped'>,)");
}

TEST_F(MprisTest, ControlsReachTheWindowOnlyWhereItsOwnButtonsWould) {
  // Nothing shown: only play and play-pause (which starts the library) go on.
  for (const char* method : {"Next", "Previous", "Pause", "Stop"}) call(std::string("org.mpris.MediaPlayer2.Player.") + method);
  call("org.mpris.MediaPlayer2.Player.Seek", {"5000000"});
  call("org.mpris.MediaPlayer2.Player.PlayPause");
  EXPECT_EQ(player_property("CanGoNext"), "(<false>,)");
  EXPECT_EQ(controls_, std::vector<std::string>{R"({"action":"play-pause"})"});
  controls_.clear();

  play("/m/a.flac");
  mpris_->show(track("First"));
  std::string id = player_property("Metadata");
  id = id.substr(id.find("objectpath '") + 12);
  id = id.substr(0, id.find('\''));
  call("org.mpris.MediaPlayer2.Player.Next");
  call("org.mpris.MediaPlayer2.Player.Seek", {"--", "-5000000"});
  call("org.mpris.MediaPlayer2.Player.SetPosition", {id, "120000000"});
  call("org.mpris.MediaPlayer2.Player.SetPosition", {"/com/corvinhatch/tamber/track/999", "1000000"});
  call("org.mpris.MediaPlayer2.Player.SetPosition", {id, "400000000"});
  call("org.freedesktop.DBus.Properties.Set", {"org.mpris.MediaPlayer2.Player", "Volume", "<0.5>"});
  EXPECT_EQ(controls_, (std::vector<std::string>{
                           R"({"action":"next"})",
                           R"({"action":"seek","offset":-5.0})",
                           R"({"action":"set-position","position":120.0})",
                           R"({"action":"volume","volume":50.0})",
                       }));
  EXPECT_EQ(call("org.mpris.MediaPlayer2.Player.OpenUri", {"file:///x.mp3"}), "");
}

}  // namespace
}  // namespace tamber::platform

// GIO keeps the shared bus connection and its type data for the life of the
// process; only leaks of our own code should fail this test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libgio-2.0.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n";
}
