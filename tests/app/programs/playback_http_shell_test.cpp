// End to end through tamber-http-shell: the page's calls start a queue of two
// tones in a real mpv (ao=null) and the observer's "mpv-property" events come
// back over the event stream as the first track gives way to the second.

#include <gtest/gtest.h>
#include <httplib.h>
#include <signal.h>

#include <fstream>
#include <future>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "http_shell_support.h"
#include "platform/child_process.h"
#include "support/ceiling.h"
#include "support/stopped_process.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::Child;
using testing::EventStream;
using testing::ShellClient;
using testing::StreamEvent;
using testing::TempTree;

std::string make_tone(const std::filesystem::path& path, int frequency) {
  std::filesystem::create_directories(path.parent_path());
  auto out = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                     "sine=frequency=" + std::to_string(frequency) + ":sample_rate=8000:duration=2",
                                     "-y", path.string()});
  EXPECT_TRUE(out.ok() && out->exit_code == 0);
  return path.string();
}

TEST(PlaybackThroughHttpShell, TwoTracksPlayInTurnAndTheObserverReportsThem) {
  TempTree tree;
  testing::write_file(tree.root() / "config/mpv/mpv.conf", "ao=null\nvo=null\nspeed=2\n");
  const std::string first = make_tone(tree.root() / "music" / "first.wav", 440);
  const std::string second = make_tone(tree.root() / "music" / "second.wav", 660);

  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory", tamber::testing::kMpvWaitOption,
               tamber::testing::mpv_wait_value(), tamber::testing::kMpvReplyWaitOption, tamber::testing::mpv_wait_value()},
              tree.env());
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  const int port = listening->port;
  const std::string token = listening->token;

  EventStream stream(port, token);
  ASSERT_TRUE(stream.wait_for([](const StreamEvent& e) { return e.name == "ready"; }));

  ShellClient invoke(*listening);

  // Connect-only commands before anything runs.
  EXPECT_EQ(invoke("pause_playback", json::object()), std::make_pair(422, json("No active playback session")));
  EXPECT_EQ(invoke("play_queue", {{"paths", {"/missing.wav"}}}),
            std::make_pair(422, json("None of the requested tracks are available")));

  EXPECT_EQ(invoke("play_queue", {{"paths", {first, second}}}), std::make_pair(200, json(nullptr)));
  EXPECT_EQ(invoke("set_repeat_mode", {{"repeatMode", "off"}}), std::make_pair(200, json(nullptr)));

  auto path_event = [](const std::string& path) {
    return [path](const StreamEvent& e) {
      return e.name == "mpv-property" && e.data.is_object() && e.data.value("name", "") == "path" &&
             e.data["data"] == path;
    };
  };
  EXPECT_TRUE(stream.wait_for(path_event(first))) << "no path event for the first track";
  EXPECT_TRUE(stream.wait_for(path_event(second))) << "no path event for the second track";
  EXPECT_TRUE(stream.wait_for([](const StreamEvent& e) {
    return e.name == "mpv-property" && e.data.value("name", "") == "time-pos" && e.data["data"].is_number();
  }));

  // The snapshot agrees with the events: the second entry of the queue.
  auto [status, snapshot] = invoke("get_playback_state", json::object());
  ASSERT_EQ(status, 200) << snapshot;
  EXPECT_EQ(snapshot["playlist_position"], 1);
  EXPECT_EQ(snapshot["path"], second);

  // The first track's path event came before the second's.
  auto events = stream.events();
  auto at = [&](const std::string& path) {
    return std::find_if(events.begin(), events.end(), path_event(path)) - events.begin();
  };
  EXPECT_LT(at(first), at(second));

  EXPECT_EQ(invoke("stop_playback", json::object()), std::make_pair(200, json(nullptr)));

  // The session and offline-copy answers in their JSON forms.
  const json session = {{"queue_paths", {first, second}}, {"base_queue_paths", {second, first}},
                        {"current_index", 1},          {"position_seconds", 0.5},
                        {"paused", true},              {"repeat_mode", "all"},
                        {"shuffle_enabled", true}};
  EXPECT_EQ(invoke("save_playback_session", {{"session", session}}), std::make_pair(200, session));
  EXPECT_EQ(invoke("list_offline_downloads", json::object()), std::make_pair(200, json::array()));
  stream.hang_up();
  ASSERT_EQ(invoke.post("/test/exit", "")->status, 200);
  auto exited = shell.wait_exit(tamber::testing::kWaitCeiling);
  if (!exited) {
    shell.signal(SIGTERM);
    exited = shell.wait_exit(tamber::testing::kWaitCeiling);
  }
  ASSERT_TRUE(exited);
  // The shell removed its queue file on the way out.
  EXPECT_FALSE(std::filesystem::exists(tree.data_dir() / "mpv.m3u8"));
}

// The player among the shell's children (not a version probe).
std::optional<int> player_of(int shell) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string name = entry.path().filename();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    const int pid = std::stoi(name);
    auto stat = tamber::testing::read_proc_stat(pid);
    if (!stat || stat->name != "mpv" || stat->parent != shell || stat->state == 'Z') continue;
    std::ifstream in(entry.path() / "cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (args.find("--input-ipc-server=") != std::string::npos) return pid;
  }
  return std::nullopt;
}

// A stopped mpv holds up only the commands that need it, each for no longer
// than a reply's bound: the playback call fails with the time-out's text, a
// command that needs no mpv sent right after it answers first, and the next
// playback command plays in a fresh mpv.
TEST(PlaybackThroughHttpShell, AStoppedMpvIsGivenUpAndReplaced) {
  TempTree tree;
  testing::write_file(tree.root() / "config/mpv/mpv.conf", "ao=null\nvo=null\nloop-file=inf\n");
  const std::string tone = make_tone(tree.root() / "music" / "tone.wav", 440);
  Child shell({TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory", tamber::testing::kMpvWaitOption,
               tamber::testing::mpv_wait_value()},
              tree.env());
  auto listening = testing::parse_listening(shell.read_line());
  ASSERT_TRUE(listening) << shell.stderr_text();
  ShellClient invoke(*listening);

  ASSERT_EQ(invoke("play_queue", {{"paths", {tone}}}), std::make_pair(200, json(nullptr)));
  const auto stopped = player_of(shell.pid());
  ASSERT_TRUE(stopped);
  ASSERT_TRUE(tamber::testing::stop_process(*stopped));

  // Sent as the page sends them, numbered and without waiting.
  std::mutex answers_mutex;
  std::vector<std::string> answered;
  auto note = [&](const std::string& name) {
    std::lock_guard lock(answers_mutex);
    answered.push_back(name);
  };
  auto playback = std::async(std::launch::async, [&] {
    auto answer = ShellClient(*listening)("get_playback_state", json::object(), 1);
    note("get_playback_state");
    return answer;
  });
  EXPECT_EQ(invoke("bootstrap_app", json::object(), 2).first, 200);
  note("bootstrap_app");
  EXPECT_EQ(playback.get(), std::make_pair(422, json("mpv did not answer within 3 seconds")));
  EXPECT_EQ(answered, (std::vector<std::string>{"bootstrap_app", "get_playback_state"}));

  EXPECT_EQ(invoke("play_queue", {{"paths", {tone}}}), std::make_pair(200, json(nullptr)));
  EXPECT_FALSE(testing::process_alive(*stopped));
  const auto fresh = player_of(shell.pid());
  ASSERT_TRUE(fresh);
  EXPECT_NE(*fresh, *stopped);
  ASSERT_TRUE(testing::eventually([&] {
    auto [status, state] = invoke("get_playback_state", json::object());
    return status == 200 && state["path"] == tone;
  }));
  shell.signal(SIGTERM);
  EXPECT_TRUE(shell.wait_exit(tamber::testing::kWaitCeiling));
}

}  // namespace
}  // namespace tamber::app
