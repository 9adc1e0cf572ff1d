/*
 * Checks the life of the mpv process behind a controller: its launch, connections, replacement
 * after a kill or a hang, and its end. ensure_mpv_connection starts an mpv when none is running
 * and reapplies the filter chain, while connect_mpv only joins a running one. The tests follow a
 * process through three places that must agree: the controller's child field, the registry of mpv
 * pids, and the system's own process table. Real mpv is used where its behaviour matters, and a
 * fake steered by environment variables where a failure has to be forced.
 */
#include "mpv/mpv_controller.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <algorithm>
#include <chrono>
#include <sstream>

#include "mpv/filter_chain.h"
#include "mpv_test_support.h"
#include "platform/ipc_socket.h"
#include "support/stopped_process.h"

namespace tamber::mpv {
namespace {

using testing::eventually;
using testing::MpvTest;
using testing::read_file;

// Linux ends each argument in this file with a NUL byte, so an argument is stored when its NUL is
// met and empty arguments are kept. An empty read gives an empty list, so check that before using
// args[0].
std::vector<std::string> proc_cmdline(int pid) {
  std::string raw = read_file("/proc/" + std::to_string(pid) + "/cmdline");
  std::vector<std::string> args;
  std::string cur;
  for (char c : raw) {
    if (c == '\0') {
      args.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  return args;
}

bool registered(int pid) {
  auto pids = registered_mpv_pids();
  return std::find(pids.begin(), pids.end(), pid) != pids.end();
}

// Signal 0 sends nothing and only tests whether the pid exists. A process that has ended but was
// not yet waited for still counts as alive, so a false result for our own child means that it was
// also reaped.
bool process_alive(int pid) { return kill(pid, 0) == 0; }

TEST_F(MpvTest, ControllerDerivesItsPathsFromTheSocketBase) {
  auto c = real_controller(EqualizerPreset::vocal);
  EXPECT_EQ(c.queue_file, data_dir() / "mpv.m3u8");
  EXPECT_EQ(c.artwork_dir, data_dir() / "mpv.artwork");
  // The pid in the name is that of this test process, not of mpv, so the path is known before any
  // launch and stays the same across restarts.
  EXPECT_EQ(c.pipe_name, root() / "run" / ("tamber-mpv-" + std::to_string(getpid())));
  EXPECT_FALSE(c.child);
  EXPECT_FALSE(c.leveling_enabled);
  EXPECT_FALSE(c.leveling_gain_db);
  EXPECT_EQ(c.preset, EqualizerPreset::vocal);
  // Building a controller uses the base path only to derive names; no file is created there.
  EXPECT_FALSE(std::filesystem::exists(data_dir() / "mpv.sock"));
}

TEST_F(MpvTest, LaunchesRealMpvWithTheFixedCommandLineAndRestartsAfterAKill) {
  auto c = real_controller();
  auto conn = ensure_mpv_connection(c);
  ASSERT_TRUE(conn.ok()) << conn.error().full_text();
  ASSERT_TRUE(c.child);
  const int first = *c.child;
  EXPECT_TRUE(registered(first));

  auto args = proc_cmdline(first);
  ASSERT_FALSE(args.empty());
  EXPECT_EQ(std::filesystem::path(args[0]).filename(), "mpv");
  // The program name is checked apart from the rest because it may hold a full path. The options
  // are compared as a whole list, so an added, missing or reordered one fails.
  EXPECT_EQ(std::vector<std::string>(args.begin() + 1, args.end()),
            (std::vector<std::string>{"--idle=yes", "--force-window=no", "--vo=null",
                                      "--audio-display=external-first", "--cover-art-auto=all",
                                      "--gapless-audio=yes", "--prefetch-playlist=yes", "--volume=80",
                                      "--input-ipc-server=" + c.pipe_name.string()}));
  auto volume = get_f64_property(*conn, "volume");
  ASSERT_TRUE(volume.ok()) << volume.error().full_text();
  EXPECT_EQ(*volume, std::optional<double>(80.0));
  conn->close();

  // A second connection reuses the same process.
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  EXPECT_EQ(c.child, std::optional<int>(first));

  // Closed from outside: connect_mpv reports no session, ensure starts anew.
  kill(first, SIGKILL);
  // The kill takes effect a little later, so reaping is repeated until the controller drops its
  // child. Each attempt must succeed, including those made while mpv is still ending.
  ASSERT_TRUE(eventually([&] {
    EXPECT_TRUE(reap_exited_mpv(c).ok());
    return !c.child;
  }));
  EXPECT_FALSE(registered(first));
  EXPECT_FALSE(std::filesystem::exists(c.pipe_name));  // a killed mpv leaves its socket; the reap removes it
  auto none = connect_mpv(c);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "No active playback session");

  auto again = ensure_mpv_connection(c);
  ASSERT_TRUE(again.ok()) << again.error().full_text();
  ASSERT_TRUE(c.child);
  // The new process has another pid but is given the same socket path, which works because the
  // reap removed the old socket file.
  EXPECT_NE(*c.child, first);
  EXPECT_EQ(proc_cmdline(*c.child).back(), "--input-ipc-server=" + c.pipe_name.string());

  const int second = *c.child;
  // Written by hand so that there is a queue file for shutdown_mpv to remove; otherwise the check
  // below would pass without proving anything.
  testing::write_file(c.queue_file, "x\n");
  shutdown_mpv(c);
  EXPECT_FALSE(c.child);
  EXPECT_FALSE(registered(second));
  EXPECT_FALSE(process_alive(second));
  EXPECT_FALSE(std::filesystem::exists(c.queue_file));
  EXPECT_FALSE(std::filesystem::exists(c.pipe_name));
  shutdown_mpv(c);  // nothing left to do
  EXPECT_FALSE(c.child);
}

// A stopped mpv never answers: the request gives up after its bound, and the
// next connection ends that mpv and starts a fresh one, as after a crash.
TEST_F(MpvTest, AHungMpvTimesOutAndIsReplacedAtTheNextConnection) {
  set_reply_wait(kReplyWait);  // the player's own limit is what this checks
  auto c = real_controller();
  auto conn = ensure_mpv_connection(c);
  ASSERT_TRUE(conn.ok()) << conn.error().full_text();
  const int hung = *c.child;
  ASSERT_TRUE(tamber::testing::stop_process(hung));

  auto volume = get_f64_property(*conn, "volume");
  ASSERT_FALSE(volume.ok());
  EXPECT_EQ(volume.error().message(), "mpv did not answer within 3 seconds");
  // Owed replies of write-only commands are bounded as well.
  auto other = open_mpv_connection(c);
  ASSERT_TRUE(other.ok()) << other.error().full_text();
  ASSERT_TRUE(write_mpv_command(*other, {"set_property", {std::string("pause"), true}}).ok());
  auto owed = await_owed_replies(*other);
  ASSERT_FALSE(owed.ok());
  EXPECT_EQ(owed.error().message(), "mpv did not answer within 3 seconds");

  // The pid of a stopped process still exists, so a check for a living process alone would keep
  // the hung one. It must be ended and reaped before its successor is used, as the registry and
  // process checks below confirm.
  auto fresh = ensure_mpv_connection(c);
  ASSERT_TRUE(fresh.ok()) << fresh.error().full_text();
  ASSERT_TRUE(c.child);
  EXPECT_NE(*c.child, hung);
  EXPECT_FALSE(registered(hung));
  EXPECT_FALSE(process_alive(hung));
  auto answered = get_f64_property(*fresh, "volume");
  ASSERT_TRUE(answered.ok()) << answered.error().full_text();
  EXPECT_EQ(*answered, std::optional<double>(80.0));
}

// The fake starts but never creates its socket. The launch must wait for the full limit, then end
// the process, clear the registry entry and remove the queue file.
TEST_F(MpvTest, EndpointThatNeverAppearsTimesOutAndCleansUp) {
  setenv("FAKE_MPV_MODE", "never_bind", 1);
  set_endpoint_wait(kEndpointWait);  // the player's own limit is what this checks
  auto c = fake_controller();
  testing::write_file(c.queue_file, "a\n");
  const auto start = std::chrono::steady_clock::now();
  auto conn = ensure_mpv_connection(c);
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "mpv IPC endpoint was not created");
  EXPECT_GE(waited, kEndpointWait);
  EXPECT_FALSE(c.child);
  EXPECT_TRUE(registered_mpv_pids().empty());
  EXPECT_FALSE(std::filesystem::exists(c.queue_file));
  // With exceptions turned off, a missing or half-written record does not throw but fails the size
  // check with its message. Nine is the number of options in the fixed command line tested above.
  auto args = nlohmann::json::parse(read_file(fake_dir() / "args.json"), nullptr, false);
  EXPECT_EQ(args.size(), 9u) << "the fake recorded no arguments before it was ended";
}

// A process that ends early gets its own message, different from the timeout above, and leaves
// neither a child nor a registry entry.
TEST_F(MpvTest, MpvThatExitsBeforeItsEndpointIsReported) {
  setenv("FAKE_MPV_MODE", "exit_early", 1);
  auto c = fake_controller();
  auto conn = ensure_mpv_connection(c);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "mpv exited before its IPC endpoint was ready");
  EXPECT_FALSE(c.child);
  EXPECT_TRUE(registered_mpv_pids().empty());
}

TEST_F(MpvTest, ExecutableChoiceAndLaunchFailures) {
  // A bundled path that exists but is a folder is still chosen, and fails.
  auto folder = root() / "mpvdir";
  std::filesystem::create_directories(folder);
  auto c = controller_with(folder);
  auto conn = ensure_mpv_connection(c);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "Failed to launch mpv at " + folder.string());
  EXPECT_FALSE(c.child);

  // On PATH, an mpv whose --version probe exits non-zero is still taken.
  auto bin = root() / "bin";
  std::filesystem::create_directories(bin);
  std::filesystem::create_symlink(fake_mpv(), bin / "mpv");
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  // The folder is put in front of the old PATH rather than replacing it, so this mpv is found
  // first and other programs can still be found.
  setenv("PATH", (bin.string() + ":" + saved_path).c_str(), 1);
  auto probed = controller_with(std::nullopt);
  auto found = ensure_mpv_connection(probed);
  // PATH is restored before the first assertion, since a failed ASSERT leaves the test at once and
  // would carry the changed PATH into later tests.
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_TRUE(found.ok()) << found.error().full_text();
  ASSERT_TRUE(probed.child);
  // Only the last argument is compared, because the fake is a script and its interpreter takes the
  // first places on the command line.
  EXPECT_EQ(proc_cmdline(*probed.child).back(), "--input-ipc-server=" + probed.pipe_name.string());
  shutdown_mpv(probed);

  // Nothing bundled and nothing on PATH.
  setenv("PATH", (root() / "empty").c_str(), 1);
  // Unlike the folder above, this path does not exist, so the search moves on to PATH, which names
  // a single folder without an mpv.
  auto missing = controller_with(root() / "no-such-mpv");
  auto none = ensure_mpv_connection(missing);
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(),
            "Bundled mpv was not found. Reinstall Tamber or make mpv available on PATH.");
}

// An mpv on PATH that logs each start; with FAKE_MPV_REVOKE set, a launch
// takes away its own execute permission, so a later probe cannot start.
std::filesystem::path logging_mpv_on_path(const std::filesystem::path& bin, const std::filesystem::path& fake) {
  std::filesystem::create_directories(bin);
  const auto script = bin / "mpv";
  // Each start logs its first argument: --idle=yes for a launch, --version for a probe. The probe
  // leaves before the chmod, so only a launch can revoke the permission. The final exec keeps the
  // pid, so the process the controller started is the fake itself and not a shell around it.
  testing::write_file(script,
                      "#!/bin/sh\n"
                      "echo \"$1\" >> \"$FAKE_MPV_DIR/starts.log\"\n"
                      "[ \"$1\" = --version ] && exit 2\n"
                      "[ -n \"$FAKE_MPV_REVOKE\" ] && chmod -x \"$0\"\n"
                      "exec /usr/bin/python3 " + fake.string() + " \"$@\"\n");
  std::filesystem::permissions(script, std::filesystem::perms::owner_all);
  return script;
}

TEST_F(MpvTest, APathCandidateIsProbedOnceAfterItsFirstLaunchAndTheProbeDecides) {
  const std::string saved_path = getenv("PATH") ? getenv("PATH") : "";
  logging_mpv_on_path(root() / "bin", fake_mpv());
  setenv("PATH", ((root() / "bin").string() + ":" + saved_path).c_str(), 1);
  auto c = controller_with(std::nullopt);
  for (int launch = 0; launch < 2; ++launch) {
    auto conn = ensure_mpv_connection(c);
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    conn->close();
    shutdown_mpv(c);
  }
  // The probe follows the first launch instead of delaying it (it runs in the
  // background, so only its count is certain), and is not made again.
  const auto starts = [&] {
    std::vector<std::string> lines;
    std::istringstream in(read_file(fake_dir() / "starts.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  };
  // Two launches and one probe make three lines. The wait is needed because the probe may still be
  // running after the second shutdown.
  EXPECT_TRUE(eventually([&] { return starts().size() == 3; }));
  auto lines = starts();
  ASSERT_FALSE(lines.empty());
  // The first line must be a launch, which shows that the probe did not come before it. The rest
  // is sorted because the probe may log before or after the second launch.
  EXPECT_EQ(lines.front(), "--idle=yes");
  std::sort(lines.begin(), lines.end());
  EXPECT_EQ(lines, (std::vector<std::string>{"--idle=yes", "--idle=yes", "--version"}));

  // A candidate whose probe cannot start is refused although it launched: no
  // mpv is left, and the queue file stays.
  std::filesystem::remove(fake_dir() / "starts.log");
  // A new folder gives a candidate path that has not been probed yet; the one in bin already
  // passed and would not be probed again.
  logging_mpv_on_path(root() / "bin2", fake_mpv());
  setenv("PATH", ((root() / "bin2").string() + ":" + saved_path).c_str(), 1);
  setenv("FAKE_MPV_REVOKE", "1", 1);
  auto refused = controller_with(std::nullopt);
  testing::write_file(refused.queue_file, "a\n");
  auto conn = ensure_mpv_connection(refused);
  unsetenv("FAKE_MPV_REVOKE");
  setenv("PATH", saved_path.c_str(), 1);
  ASSERT_FALSE(conn.ok());
  EXPECT_EQ(conn.error().message(), "Bundled mpv was not found. Reinstall Tamber or make mpv available on PATH.");
  EXPECT_FALSE(refused.child);
  EXPECT_TRUE(registered_mpv_pids().empty());
  EXPECT_FALSE(std::filesystem::exists(refused.pipe_name));
  // This differs from the endpoint timeout, where the queue file is removed along with the
  // process.
  EXPECT_TRUE(std::filesystem::exists(refused.queue_file));
  // Only the launch is logged: it took away the execute permission, so the probe could not start
  // and never reached the script's first line.
  EXPECT_EQ(starts(), std::vector<std::string>{"--idle=yes"});
}

TEST_F(MpvTest, ConnectionsReapplyTheFilterChainEveryTime) {
  auto c = fake_controller(EqualizerPreset::bass_boost);
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  ASSERT_TRUE(connect_mpv(c).ok());
  const std::string chain = serialize_mpv_command({"set_property", {std::string("af"), *audio_filter_chain_text(c)}});
  auto lines = fake_lines();
  // Two matches for three connections: both ensure_mpv_connection calls send the chain, the second
  // although nothing changed, and connect_mpv does not.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), chain), 2);

  // mpv refusing the chain fails the connection but leaves mpv running.
  set_fake_replies({{"set_property af", {{"error", "invalid parameter"}}}});
  auto refused = ensure_mpv_connection(c);
  ASSERT_FALSE(refused.ok());
  EXPECT_EQ(refused.error().message(), "mpv IPC error: invalid parameter");
  // The error concerns only the filter chain, so the process stays and the controller keeps its
  // child. The explicit shutdown ends it.
  EXPECT_TRUE(c.child);
  shutdown_mpv(c);
}

TEST_F(MpvTest, RegistryKillEndsEveryListedProcess) {
  kill_registered_mpv_processes();  // empty: nothing happens
  auto a = fake_controller();
  ASSERT_TRUE(ensure_mpv_connection(a).ok());
  const int pid = *a.child;
  kill_registered_mpv_processes();
  EXPECT_TRUE(registered_mpv_pids().empty());
  // The kill must also wait for the process, or its pid would still exist at this point. The
  // controller is not told and keeps the old pid in child until its next reap.
  EXPECT_FALSE(process_alive(pid));
  // The controller notices its mpv is gone without touching the old pid.
  EXPECT_TRUE(reap_exited_mpv(a).ok());
  EXPECT_FALSE(a.child);
  auto none = connect_mpv(a);
  ASSERT_FALSE(none.ok());
  EXPECT_EQ(none.error().message(), "No active playback session");
}

TEST_F(MpvTest, DroppingTheControllerEndsItsMpv) {
  int pid = 0;
  {
    auto c = fake_controller();
    ASSERT_TRUE(ensure_mpv_connection(c).ok());
    pid = *c.child;
    // Ownership of the process passes to the new object. Both objects end at the closing brace,
    // the new one first, which ends mpv; the emptied one follows and must find nothing to do.
    MpvController moved(std::move(c));  // the moved-from shell must not end anything
    EXPECT_TRUE(process_alive(pid));
  }
  EXPECT_FALSE(process_alive(pid));
  EXPECT_TRUE(registered_mpv_pids().empty());
}

TEST_F(MpvTest, SocketFallsBackToAPrivateFolderWithoutRuntimeDir) {
  // Must come before the controller is made, since the socket path is chosen then.
  unsetenv("XDG_RUNTIME_DIR");
  auto c = fake_controller();
  auto dir = c.pipe_name.parent_path();
  EXPECT_EQ(c.pipe_name.filename(), "tamber-mpv-" + std::to_string(getpid()));
  auto perms = std::filesystem::status(dir).permissions();
  // No permission bit for group or others may be set on the folder, so other ordinary users cannot
  // reach the socket inside it.
  EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
            std::filesystem::perms::none);
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  shutdown_mpv(c);
  EXPECT_FALSE(std::filesystem::exists(c.pipe_name));
}

}  // namespace
}  // namespace tamber::mpv
