#include "album_metadata/request_gates.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "shared/task_fibers.h"

namespace tamber::album_metadata {
namespace {

using namespace std::chrono_literals;

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5min;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

// Tasks park in the gate's line (one worker serves them all), a blocking
// caller waits in the same line, and the permit goes round in arrival order.
TEST(RequestGate, WaitersGetThePermitInArrivalOrderWithoutHoldingAWorker) {
  RequestGate gate;
  fibers::TaskPool pool(1, 1, 256 * 1024);
  struct Log {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<int> order;
    int released = 0;
    fibers::Wake let_go;
    bool holding = false;
  };
  auto log = std::make_shared<Log>();
  pool.spawn([&gate, log] {
    GatePermit permit = gate.acquire();
    fibers::wait_until_woken([log](fibers::Wake wake) {
      std::lock_guard lock(log->mutex);
      log->let_go = std::move(wake);
      log->holding = true;
    });
  });
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(log->mutex);
    return log->holding;
  }));

  constexpr int kWaiters = 6;
  std::thread blocking;
  for (int i = 0; i < kWaiters; ++i) {
    auto take = [&gate, log, i] {
      {
        GatePermit permit = gate.acquire();
        std::lock_guard lock(log->mutex);
        log->order.push_back(i);
      }
      // Counted once the permit is given back: the gate lives in the test's
      // frame, which must not end while a waiter still writes into it.
      std::lock_guard lock(log->mutex);
      ++log->released;
      log->cv.notify_all();
    };
    if (i == 3) {
      blocking = std::thread(take);
    } else {
      pool.spawn(take);
    }
    ASSERT_TRUE(eventually([&] { return gate.waiting() == static_cast<std::size_t>(i + 1); }));
  }

  fibers::Wake let_go;
  {
    std::lock_guard lock(log->mutex);
    let_go = std::move(log->let_go);
  }
  let_go();
  {
    std::unique_lock lock(log->mutex);
    ASSERT_TRUE(log->cv.wait_for(lock, 5min, [&] { return log->released == kWaiters; }));
    EXPECT_EQ(log->order, (std::vector<int>{0, 1, 2, 3, 4, 5}));
  }
  blocking.join();
  EXPECT_EQ(gate.waiting(), 0u);
}

}  // namespace
}  // namespace tamber::album_metadata
