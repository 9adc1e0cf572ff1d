#include "shared/memory_budget.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <vector>

namespace tamber {
namespace {

using namespace std::chrono_literals;

// Tasks that each reserve bytes, note that they got them and hold them
// (parked) until told to let go.
struct Borrowers {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<int> order;  // who got room, in order
  std::vector<fibers::Wake> let_go;
  int finished = 0;

  explicit Borrowers(int n) : let_go(n) {}

  // Polls as well: the budget's own line does not notify us.
  template <class Pred>
  bool wait(Pred done) {
    const auto deadline = std::chrono::steady_clock::now() + 5min;
    std::unique_lock lock(mutex);
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      cv.wait_for(lock, 5ms);
    }
    return true;
  }
  void got_room(int who, fibers::Wake wake) {
    std::lock_guard lock(mutex);
    order.push_back(who);
    let_go[who] = std::move(wake);
    cv.notify_all();
  }
  void release(int who) {
    fibers::Wake wake;
    {
      std::lock_guard lock(mutex);
      wake = std::move(let_go[who]);
    }
    wake();
  }
  void done() {
    std::lock_guard lock(mutex);
    ++finished;
    cv.notify_all();
  }
};

TEST(MemoryBudget, WaitersProceedInOrderAsRoomFrees) {
  // One worker: waiters admitted by the same release are woken in their
  // order, and only a single worker resumes them in that order too (with two,
  // the later one may note its room first).
  fibers::TaskPool pool(1, 1, 256 * 1024);
  MemoryBudget budget(100);
  // Sizes chosen so that the third must wait for the first, the fourth
  // (which would fit at once) must not overtake the third, and the fifth is
  // larger than the whole budget.
  const std::vector<std::size_t> sizes = {60, 30, 50, 10, 150};
  auto b = std::make_shared<Borrowers>(static_cast<int>(sizes.size()));
  for (int i = 0; i < static_cast<int>(sizes.size()); ++i) {
    // Each asks only once the one before is holding or waiting.
    ASSERT_TRUE(b->wait([&] {
      return static_cast<int>(b->order.size()) + static_cast<int>(budget.waiting()) >= i;
    }));
    pool.spawn([i, b, &budget, bytes = sizes[i]] {
      MemoryBudget::Hold hold = budget.reserve(bytes);
      fibers::wait_until_woken([&](fibers::Wake wake) { b->got_room(i, std::move(wake)); });
      hold.release();
      b->done();
    });
  }
  ASSERT_TRUE(b->wait([&] { return b->order.size() == 2 && budget.waiting() == 3; }));
  EXPECT_EQ(budget.in_use(), 90u);

  b->release(1);  // 30 back: 50 still does not fit beside 60, and 10 waits behind it
  ASSERT_TRUE(b->wait([&] { return b->finished == 1; }));
  EXPECT_EQ(budget.waiting(), 3u);

  b->release(0);  // 50 and 10 fit now, in their order
  ASSERT_TRUE(b->wait([&] { return b->order.size() == 4; }));
  EXPECT_EQ(budget.waiting(), 1u);

  b->release(2);
  b->release(3);  // the oversized one goes once nothing else is held
  ASSERT_TRUE(b->wait([&] { return b->order.size() == 5; }));
  EXPECT_EQ(budget.in_use(), 150u);
  b->release(4);
  ASSERT_TRUE(b->wait([&] { return b->finished == 5; }));
  EXPECT_EQ(b->order, (std::vector<int>{0, 1, 2, 3, 4}));
  EXPECT_EQ(budget.in_use(), 0u);
}

TEST(MemoryBudget, HoldsKeptForTheAnswerEndWithTheScopeAndNeverWaitForThemselves) {
  MemoryBudget budget(100);
  {
    AnswerScope scope;
    keep_until_answered(budget.reserve(80));
    // A second large body of the same command is not made to wait for the
    // first one's room.
    keep_until_answered(budget.reserve(80));
    EXPECT_EQ(budget.in_use(), 160u);
  }
  EXPECT_EQ(budget.in_use(), 0u);

  // Without a command scope a hold ends where it is handed over.
  keep_until_answered(budget.reserve(40));
  EXPECT_EQ(budget.in_use(), 0u);
}

}  // namespace
}  // namespace tamber
