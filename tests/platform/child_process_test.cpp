#include "platform/child_process.h"

#include <gtest/gtest.h>
#include <signal.h>

#include <fstream>
#include <thread>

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

TEST(ChildProcess, DetachedChildIsKilledWithItsGroupAndReaped) {
  auto pid = spawn_detached({"/bin/sh", "-c", "sleep 30 & sleep 30"});
  ASSERT_TRUE(pid.ok());
  EXPECT_FALSE(try_reap(*pid).has_value());
  EXPECT_EQ(getpgid(*pid), *pid);
  kill_process_group(*pid);
  EXPECT_EQ(kill(*pid, 0), -1);  // reaped: no such process any more
  EXPECT_EQ(kill(-*pid, 0), -1);  // the grandchild went with the group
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
