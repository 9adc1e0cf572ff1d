// The programs as a whole: tamber-http-shell started in a temporary tree, and
// the console-exit probe with a real mpv.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <httplib.h>

#include <condition_variable>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "app/app_test_support.h"
#include "http_shell_support.h"
#include "db/database.h"
#include "platform/child_process.h"
#include "support/ceiling.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::Child;
using testing::Listening;
using testing::parse_listening;
using testing::TempTree;

// Runs the shell in a temporary tree that belongs to one test. Repeated starts within a test share
// that tree, so a later shell finds the data an earlier one left.
class HttpShellProcess : public ::testing::Test {
 protected:
  // Entries in env replace the tree's own variables of the same name. Port 0 lets the system
  // choose a free port, so the announced line is the only way to learn it, and parse_listening
  // must succeed before a client can be made.
  std::unique_ptr<Child> start(std::map<std::string, std::string> env = {}) {
    auto vars = tree_.env();
    for (auto& [k, v] : env) vars[k] = v;
    return std::make_unique<Child>(std::vector<std::string>{TAMBER_HTTP_SHELL, "--port", "0", "--secret-store", "memory",
                                      tamber::testing::kMpvWaitOption, tamber::testing::mpv_wait_value(),
                                      tamber::testing::kMpvReplyWaitOption, tamber::testing::mpv_wait_value()},
                                   vars);
  }
  httplib::Client client(const Listening& l) {
    httplib::Client c("127.0.0.1", l.port);
    c.set_read_timeout(tamber::testing::kWaitCeiling);
    return c;
  }
  // Folds the wait status into one number: the code of a normal exit, the negated signal number
  // otherwise (SIGKILL gives -9), and -1000 when the wait ran out. A comparison with 0 therefore
  // passes for a clean exit alone.
  static int exit_code(const std::optional<int>& status) {
    if (!status) return -1000;
    return WIFEXITED(*status) ? WEXITSTATUS(*status) : -WTERMSIG(*status);
  }

  TempTree tree_;
};

TEST_F(HttpShellProcess, StartsInAFreshDataFolderAndServesTheCore) {
  auto child = start();
  auto listening = parse_listening(child->read_line());
  ASSERT_TRUE(listening) << child->stderr_text();
  // The line comes only after setup: the data folder and database exist already.
  EXPECT_TRUE(std::filesystem::is_regular_file(tree_.data_dir() / "library.sqlite"));

  auto c = client(*listening);
  httplib::Headers auth{{"X-Tamber-Token", listening->token}};
  auto startup = c.Post("/invoke/bootstrap_app_state", auth, "{}", "application/json");
  ASSERT_TRUE(startup);
  ASSERT_EQ(startup->status, 200) << startup->body;
  auto payload = json::parse(startup->body);
  EXPECT_EQ(payload["bootstrap"]["library"]["tracks"], json::array());
  EXPECT_EQ(payload["bootstrap"]["library"]["track_count"], 0);
  EXPECT_EQ(payload["bootstrap"]["settings"]["library_source"], "local_folders");
  EXPECT_EQ(payload["startup_notice"], nullptr);
  EXPECT_EQ(payload["offline_mode"], false);
  // A local start needs neither HTTP nor the keyring, and loads neither library.
  std::ifstream maps_file("/proc/" + std::to_string(child->pid()) + "/maps");
  const std::string maps((std::istreambuf_iterator<char>(maps_file)), std::istreambuf_iterator<char>());
  // An empty map would let both searches below pass without proving anything.
  ASSERT_FALSE(maps.empty());
  EXPECT_EQ(maps.find("libcurl"), std::string::npos);
  EXPECT_EQ(maps.find("libsecret"), std::string::npos);

  EXPECT_EQ(c.Post("/invoke/bootstrap_app_state", "{}", "application/json")->status, 403);
  // The token is right here, so the refusal comes from the Host header alone.
  httplib::Headers foreign{{"X-Tamber-Token", listening->token}, {"Host", "attacker.example"}};
  EXPECT_EQ(c.Post("/invoke/bootstrap_app_state", foreign, "{}", "application/json")->status, 403);
  auto unknown = c.Post("/invoke/bootstrap_app_stat", auth, "{}", "application/json");
  // An unknown command is answered like a failed one, with 422 and the message as a JSON string.
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(json::parse(unknown->body), "Command bootstrap_app_stat not found");

  // The interface itself needs no token.
  auto page = c.Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_NE(page->body.find("<div id=\"root\"></div>"), std::string::npos);

  // An event emitted inside the program reaches a listener.
  std::mutex m;
  std::condition_variable cv;
  std::string stream;
  std::atomic<bool> hang_up{false};
  // The request blocks for as long as the stream is open, so it needs its own thread and client.
  // The receiver ends it by returning false, but it runs only when data arrives.
  std::thread reader([&] {
    auto events = client(*listening);
    events.Get(("/events?token=" + listening->token).c_str(), [&](const char* d, std::size_t n) {
      std::lock_guard lock(m);
      stream.append(d, n);
      cv.notify_all();
      return !hang_up.load();
    });
  });
  // Searches all the text received so far, because a message may be split over several chunks and
  // may have arrived before the wait began.
  auto saw = [&](const std::string& text) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, tamber::testing::kWaitCeiling, [&] { return stream.find(text) != std::string::npos; });
  };
  // Waiting for this first shows that the listener is connected before the theme event is emitted.
  ASSERT_TRUE(saw("event: ready\n"));
  ASSERT_EQ(c.Post("/test/system-theme", auth, R"({"theme":"dark"})", "application/json")->status, 200);
  EXPECT_TRUE(saw("event: window-theme-changed\ndata: \"dark\"\n\n"));
  // The flag is set before the second theme change, whose message then wakes the receiver to see
  // it. Without that message the join would wait on a quiet stream.
  hang_up = true;
  c.Post("/test/system-theme", auth, R"({"theme":"light"})", "application/json");
  reader.join();

  child->signal(SIGTERM);
  EXPECT_EQ(exit_code(child->wait_exit(tamber::testing::kWaitCeiling)), 0);
}

TEST_F(HttpShellProcess, CopiesTheLegacyDatabaseOnTheFirstStartOnly) {
  auto legacy_db = tree_.legacy_dir() / "library.sqlite";
  std::filesystem::create_directories(tree_.legacy_dir());
  ASSERT_TRUE(db::init_database(legacy_db).ok());
  {
    // The block closes this connection before a shell starts. The dark theme marks the legacy
    // data, so it can be recognised in the shell's answer.
    auto db = db::open_database(legacy_db);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("UPDATE settings SET value = 'dark' WHERE key = 'theme'").ok());
  }
  // The second pass starts with both databases present and must still report the marked theme.
  for (int run = 0; run < 2; ++run) {
    SCOPED_TRACE(run == 0 ? "first start" : "second start");
    auto child = start();
    auto listening = parse_listening(child->read_line());
    ASSERT_TRUE(listening) << child->stderr_text();
    auto startup = client(*listening).Post("/invoke/bootstrap_app_state", {{"X-Tamber-Token", listening->token}},
                                           "{}", "application/json");
    ASSERT_TRUE(startup);
    EXPECT_EQ(json::parse(startup->body)["bootstrap"]["settings"]["theme"], "dark");
    // The shell may end before its reply reaches us; its exit code is what counts.
    auto exited = client(*listening).Post("/test/exit", {{"X-Tamber-Token", listening->token}}, "", "application/json");
    if (exited) {
      EXPECT_EQ(exited->status, 200);
    }
    // The shell must be gone before the next pass opens the same data folder; its error output is
    // also complete by then.
    EXPECT_EQ(exit_code(child->wait_exit(tamber::testing::kWaitCeiling)), 0);
    EXPECT_EQ(child->stderr_text().find("Failed to migrate"), std::string::npos);
  }
  // The migration copies, so the legacy file must still be there.
  EXPECT_TRUE(std::filesystem::is_regular_file(legacy_db));
}

TEST_F(HttpShellProcess, ASetupFailureEndsTheProgramWithItsMessageAndCause) {
  // A regular file in place of the data home makes creating a folder beneath it fail whatever the
  // user's permissions, even for root.
  testing::write_file(tree_.root() / "plain-file", "x");
  auto child = start({{"XDG_DATA_HOME", (tree_.root() / "plain-file").string()}});
  EXPECT_FALSE(child->read_line().has_value());  // never announces
  EXPECT_EQ(exit_code(child->wait_exit(tamber::testing::kWaitCeiling)), 101);
  const std::string err = child->stderr_text();
  EXPECT_EQ(err.rfind("Unable to create app data directory: ", 0), 0u) << err;
  // The prefix with a bare newline is 38 characters long, so only a message that also names a
  // cause is longer.
  EXPECT_GT(err.size(), std::string("Unable to create app data directory: \n").size());
}

// mpv runs in a process group of its own, so nothing but the kernel's
// parent-death signal can end it when the shell is killed outright.
TEST_F(HttpShellProcess, MpvEndsWithinASecondWhenTheShellIsKilled) {
  // Endless looping keeps the two-second tone playing, so the end of the track cannot explain the
  // end of mpv. The null outputs need no sound device or display.
  testing::write_file(tree_.root() / "config/mpv/mpv.conf", "ao=null\nvo=null\nloop-file=inf\n");
  const auto tone = tree_.root() / "tone.wav";
  auto made = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "sine=frequency=440:sample_rate=8000:duration=2", "-y", tone.string()});
  ASSERT_TRUE(made.ok() && made->exit_code == 0);
  auto child = start();
  auto listening = parse_listening(child->read_line());
  ASSERT_TRUE(listening) << child->stderr_text();
  auto played = client(*listening).Post("/invoke/play_queue", {{"X-Tamber-Token", listening->token}},
                                        json{{"paths", {tone.string()}}}.dump(), "application/json");
  ASSERT_TRUE(played);
  ASSERT_EQ(played->status, 200) << played->body;
  std::optional<int> mpv;
  // The predicate stores the pid as it polls. This has to happen while the shell lives, since mpv
  // is looked up as its child and gets another parent afterwards.
  ASSERT_TRUE(testing::eventually([&] { return (mpv = testing::child_named(child->pid(), "mpv")).has_value(); }));

  // SIGKILL cannot be caught, so no cleanup code of the shell runs.
  child->signal(SIGKILL);
  ASSERT_TRUE(child->wait_exit(tamber::testing::kWaitCeiling));
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(*mpv); }));
  // A failed expectation does not stop the test, so a surviving mpv, which would loop forever, is
  // ended here. It leads its own group, so its pid also names the group.
  if (testing::process_alive(*mpv)) platform::kill_process_group(*mpv);
}

// Every console signal ends the registered mpv processes and exits with 0,
// even while a command holds the player lock.
TEST(ConsoleExit, EndsMpvAndExitsWithZeroOnEveryConsoleSignal) {
  // Each signal ends its probe, so each pass needs a new probe and tree.
  for (int sig : {SIGTERM, SIGINT, SIGHUP, SIGQUIT}) {
    SCOPED_TRACE(sig);
    TempTree tree;
    Child probe({TAMBER_CONSOLE_EXIT_PROBE}, tree.env());
    auto line = probe.read_line();
    ASSERT_TRUE(line && line->rfind("mpv ", 0) == 0) << probe.stderr_text();
    // The probe prints the pid after a four-character prefix: "mpv 1234" gives 1234.
    const int mpv_pid = std::stoi(line->substr(4));
    ASSERT_TRUE(testing::process_alive(mpv_pid));

    probe.signal(sig);
    auto status = probe.wait_exit(tamber::testing::kWaitCeiling);
    ASSERT_TRUE(status.has_value());
    // The default action of these signals would end the probe too; a normal exit shows that the
    // installed handler did it.
    ASSERT_TRUE(WIFEXITED(*status)) << "ended by signal " << WTERMSIG(*status);
    EXPECT_EQ(WEXITSTATUS(*status), 0);
    // mpv is the probe's child, so this process cannot wait for it and polls its pid instead.
    EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(mpv_pid); }));
  }
}

// FFmpeg hanging on a track (a pipe that no one writes) ends with the
// program when a console signal ends it.
TEST(ConsoleExit, EndsAnFfmpegThatHangsOnATrack) {
  TempTree tree;
  const auto track = tree.root() / "stuck.mp3";
  // Opening a pipe for reading blocks until a writer opens it, and none ever does, so FFmpeg stays
  // stuck on the track.
  ASSERT_EQ(::mkfifo(track.c_str(), 0600), 0);
  Child probe({TAMBER_CONSOLE_EXIT_PROBE, track.string()}, tree.env());
  auto line = probe.read_line();
  ASSERT_TRUE(line && line->rfind("mpv ", 0) == 0) << probe.stderr_text();
  // The name alone is not enough: the command line must also hold the track's path, so an ffmpeg
  // started for another purpose is passed over. The arguments there are separated by null bytes,
  // which std::string keeps, so the search reaches past the first one.
  auto measuring = [&]() -> std::optional<int> {
    auto pid = testing::child_named(probe.pid(), "ffmpeg");
    if (!pid) return std::nullopt;
    std::ifstream in("/proc/" + std::to_string(*pid) + "/cmdline", std::ios::binary);
    const std::string args((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (args.find(track.string()) == std::string::npos) return std::nullopt;
    return pid;
  };
  std::optional<int> ffmpeg;
  // The signal must wait until FFmpeg is known to run on the track, or the test could pass without
  // one.
  ASSERT_TRUE(testing::eventually([&] { return (ffmpeg = measuring()).has_value(); }));

  probe.signal(SIGTERM);
  ASSERT_TRUE(probe.wait_exit(tamber::testing::kWaitCeiling).has_value());
  EXPECT_TRUE(testing::eventually([&] { return !testing::process_alive(*ffmpeg); }));
  // Nothing will ever write to the pipe, so an FFmpeg that outlived the probe would stay behind
  // after the test.
  if (testing::process_alive(*ffmpeg)) ::kill(*ffmpeg, SIGKILL);
}

}  // namespace
}  // namespace tamber::app
