/*
 * Starts real programs through each spawning function and checks what the child inherits, how it
 * ends and who reaps it. run_captured collects output and the exit code, spawn_detached leaves
 * waiting or killing to the caller, and spawn_unattended needs no reaping by the caller. The
 * child's state is read from /proc, so these tests need Linux. Where nothing signals that a state
 * has been reached, they poll in 10 ms steps up to a limit.
 */
#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <vector>
#include <thread>

#include "support/temp_dir.h"
#include "support/ceiling.h"

namespace tamber::platform {
namespace {

TEST(ChildProcess, CapturesBothStreamsWithoutStalling) {
  // More than a pipe's capacity on both streams at once: a reader that drained
  // one stream after the other would deadlock here.
  auto out = run_captured({"/bin/sh", "-c",
                           "head -c 300000 /dev/zero | tr '\\0' a; "
                           "head -c 300000 /dev/zero | tr '\\0' b >&2; exit 3"});
  ASSERT_TRUE(out.ok()) << out.error().message();
  EXPECT_EQ(out->exit_code, 3);
  EXPECT_EQ(out->stdout_text.size(), 300000u);
  EXPECT_EQ(out->stderr_text.size(), 300000u);
  // The streams carry different letters, so a single b here would mean that stderr had leaked into
  // stdout.
  EXPECT_EQ(out->stdout_text.find('b'), std::string::npos);
}

TEST(ChildProcess, ChildStartsWithEmptySignalMask) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  // A signal mask passes through both fork and exec, so without a reset the child would start with
  // SIGTERM blocked.
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto out = run_captured({"/bin/sh", "-c", "grep SigBlk /proc/self/status"});
  // Restored before the assertions, so that a failing one cannot leave SIGTERM blocked for later
  // tests.
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(out.ok());
  // SigBlk is printed as 16 hex digits. An inherited SIGTERM, signal 15, would set bit 14 and show
  // as 0000000000004000.
  EXPECT_NE(out->stdout_text.find("0000000000000000"), std::string::npos) << out->stdout_text;
}

TEST(ChildProcess, MissingProgramIsAnError) {
  auto out = run_captured({"/nonexistent/program"});
  ASSERT_FALSE(out.ok());
  EXPECT_NE(out.error().message().find("/nonexistent/program"), std::string::npos);
}

// True once the process is gone or only a zombie waiting for its new parent.
bool is_dead(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string line;
  if (!std::getline(stat, line)) return true;
  // The program name stands in parentheses and may itself hold spaces or a ")", so the last one is
  // searched for. The state letter follows one space later: in "123 (sleep) Z 1" it is two places
  // after the parenthesis.
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, DetachedChildIsKilledWithItsGroupAndReaped) {
  const tamber::testing::TempDir dir;
  const auto pid_file = dir.path() / "grandchild";
  // The shell records its background child's pid and then waits, so both processes are alive when
  // the group is killed.
  auto pid = spawn_detached({"/bin/sh", "-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; wait"});
  ASSERT_TRUE(pid.ok());
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(pid_file);
    // The shell creates the file before echo fills it, so a missing or empty file means "try
    // again", for about five seconds at most.
    if (!(in >> grandchild)) grandchild = 0;
    if (grandchild == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(grandchild, 0);
  EXPECT_FALSE(try_reap(*pid).has_value());
  // The child must lead a group of its own; otherwise killing by group would miss the grandchild
  // or hit this test process.
  EXPECT_EQ(getpgid(*pid), *pid);
  kill_process_group(*pid);
  // Signal 0 only asks whether the pid exists. A zombie would still count as existing, so -1
  // proves the child was reaped as well as killed.
  EXPECT_EQ(kill(*pid, 0), -1);  // reaped: no such process any more
  bool grandchild_dead = false;
  for (int i = 0; i < 500 && !grandchild_dead; ++i) {
    // The grandchild is not our child and cannot be waited for here, so its end is polled through
    // /proc.
    grandchild_dead = is_dead(grandchild);
    if (!grandchild_dead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(grandchild_dead) << "the grandchild must go with the group";
}

TEST(ChildProcess, WaitForExitReapsAFinishedChild) {
  auto pid = spawn_detached({"/bin/true"});
  ASSERT_TRUE(pid.ok());
  EXPECT_TRUE(wait_for_exit(*pid, tamber::testing::kWaitCeiling));
  // The exit was already collected by wait_for_exit, so nothing is left to reap.
  EXPECT_FALSE(try_reap(*pid).has_value());
}

std::string read_text(const std::filesystem::path& path) {
  std::ifstream in(path);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

TEST(ChildProcess, DetachedChildrenStartCleanAndReportAFailedStart) {
  const auto dir = std::filesystem::temp_directory_path() / ("tamber-clean-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  // A blocked and an ignored signal here must reach neither form of child.
  sigset_t block, old_mask;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old_mask);
  struct sigaction ignore {}, old_action {};
  ignore.sa_handler = SIG_IGN;
  // An ignored signal stays ignored across exec, unlike one with a handler, which goes back to its
  // default.
  sigaction(SIGUSR1, &ignore, &old_action);
  for (const auto lifetime : {ChildLifetime::kIndependent, ChildLifetime::kEndsWithUs}) {
    const bool ends_with_us = lifetime == ChildLifetime::kEndsWithUs;
    SCOPED_TRACE(ends_with_us ? "ends with us" : "independent");
    const auto out = dir / (ends_with_us ? "ends" : "independent");
    auto pid = spawn_detached({"/bin/sh", "-c", "grep -E '^Sig(Blk|Ign)' /proc/self/status > '" + out.string() + "'"},
                              lifetime);
    ASSERT_TRUE(pid.ok()) << pid.error().full_text();
    ASSERT_TRUE(wait_for_exit(*pid, tamber::testing::kWaitCeiling));
    // The C library's own real-time signals (32 and up) are its business.
    unsigned long long blocked = ~0ull, ignored = ~0ull;
    // A space in the format matches any run of white space, here the tab after each label and the
    // line break between the two.
    ASSERT_EQ(std::sscanf(read_text(out).c_str(), "SigBlk: %llx SigIgn: %llx", &blocked, &ignored), 2);
    EXPECT_EQ(blocked, 0u);
    // The mask keeps signals 1 to 31. SIGUSR1 is signal 10 on common Linux platforms, so a leak
    // would show as 0x200.
    EXPECT_EQ(ignored & 0x7fffffffull, 0u);

    auto missing = spawn_detached({"/nonexistent/program"}, lifetime);
    ASSERT_FALSE(missing.ok());
    EXPECT_NE(missing.error().full_text().find("/nonexistent/program"), std::string::npos);
  }
  sigaction(SIGUSR1, &old_action, nullptr);
  pthread_sigmask(SIG_SETMASK, &old_mask, nullptr);
  std::filesystem::remove_all(dir);
}

TEST(ChildProcess, UnattendedChildRunsAtTheLowestPriorityAndIsReapedForUs) {
  // The one-second sleep keeps the child alive while its stat file is read.
  auto pid = spawn_unattended({"/bin/sh", "-c", "sleep 1"});
  ASSERT_TRUE(pid.ok()) << pid.error().full_text();
  const std::string stat = read_text("/proc/" + std::to_string(*pid) + "/stat");
  // The text after the name begins with field 3, the state, so field 19 has index 19 - 3 = 16.
  std::istringstream fields(stat.substr(stat.rfind(')') + 2));
  std::vector<std::string> after_name{std::istream_iterator<std::string>(fields), {}};
  ASSERT_GT(after_name.size(), 16u);
  EXPECT_EQ(after_name[16], "19");  // field 19 of /proc/<pid>/stat: the nice value
  // Reaped by its own waiter: not even a zombie is left.
  bool gone = false;
  for (int i = 0; i < 1000 && !gone; ++i) {
    // A zombie keeps its /proc entry, so the entry vanishing proves a reap that this test never
    // asked for.
    gone = !std::filesystem::exists("/proc/" + std::to_string(*pid));
    if (!gone) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(gone);
}

TEST(ChildProcess, FindsProgramsOnThePath) {
  EXPECT_TRUE(find_on_path("sh").has_value());
  EXPECT_FALSE(find_on_path("no-such-program-anywhere").has_value());
  // A name with a directory part finds nothing, although plain sh does.
  EXPECT_FALSE(find_on_path("bin/sh").has_value());
  EXPECT_TRUE(std::filesystem::exists(resource_directory()));
}

}  // namespace
}  // namespace tamber::platform
