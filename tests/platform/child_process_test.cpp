#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

#include "support/temp_dir.h"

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
  EXPECT_EQ(out->stdout_text.find('b'), std::string::npos);
}

TEST(ChildProcess, ChildStartsWithEmptySignalMask) {
  sigset_t block, old;
  sigemptyset(&block);
  sigaddset(&block, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &block, &old);
  auto out = run_captured({"/bin/sh", "-c", "grep SigBlk /proc/self/status"});
  pthread_sigmask(SIG_SETMASK, &old, nullptr);
  ASSERT_TRUE(out.ok());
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
  const auto close = line.rfind(')');
  return close != std::string::npos && close + 2 < line.size() && line[close + 2] == 'Z';
}

TEST(ChildProcess, DetachedChildIsKilledWithItsGroupAndReaped) {
  const tamber::testing::TempDir dir;
  const auto pid_file = dir.path() / "grandchild";
  auto pid = spawn_detached({"/bin/sh", "-c", "sleep 30 & echo $! > '" + pid_file.string() + "'; wait"});
  ASSERT_TRUE(pid.ok());
  pid_t grandchild = 0;
  for (int i = 0; i < 500 && grandchild == 0; ++i) {
    std::ifstream in(pid_file);
    if (!(in >> grandchild)) grandchild = 0;
    if (grandchild == 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_NE(grandchild, 0);
  EXPECT_FALSE(try_reap(*pid).has_value());
  EXPECT_EQ(getpgid(*pid), *pid);
  kill_process_group(*pid);
  EXPECT_EQ(kill(*pid, 0), -1);  // reaped: no such process any more
  bool grandchild_dead = false;
  for (int i = 0; i < 500 && !grandchild_dead; ++i) {
    grandchild_dead = is_dead(grandchild);
    if (!grandchild_dead) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(grandchild_dead) << "the grandchild must go with the group";
}

TEST(ChildProcess, WaitForExitReapsAFinishedChild) {
  auto pid = spawn_detached({"/bin/true"});
  ASSERT_TRUE(pid.ok());
  EXPECT_TRUE(wait_for_exit(*pid, std::chrono::seconds(5)));
  EXPECT_FALSE(try_reap(*pid).has_value());
}

TEST(ChildProcess, FindsProgramsOnThePath) {
  EXPECT_TRUE(find_on_path("sh").has_value());
  EXPECT_FALSE(find_on_path("no-such-program-anywhere").has_value());
  EXPECT_FALSE(find_on_path("bin/sh").has_value());
  EXPECT_TRUE(std::filesystem::exists(resource_directory()));
}

}  // namespace
}  // namespace tamber::platform
