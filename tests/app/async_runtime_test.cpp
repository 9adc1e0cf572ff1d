/*
 * Checks that tasks stuck waiting do not keep a later spawn_task call from running.
 */
#include "app/async_runtime.h"
#include "support/ceiling.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <memory>

namespace tamber::app {
namespace {

TEST(AsyncRuntime, FiftyBlockedTasksLeaveRoomForAnotherCommand) {
  constexpr int kBlocked = 50;
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  for (int i = 0; i < kBlocked; ++i) {
    spawn_task([released] { released.wait(); });
  }

  std::promise<void> ran;
  auto done = ran.get_future();
  spawn_task([&ran] { ran.set_value(); });
  EXPECT_EQ(done.wait_for(tamber::testing::kWaitCeiling), std::future_status::ready);
  // Released only after the check, so the last task had to finish while none of the fifty could.
  release->set_value();
}

}  // namespace
}  // namespace tamber::app
