/*
 * Checks what becomes of a TaskPool's other tasks when some of them park, block their thread,
 * throw, or arrive after a stop. A parking task hands its Wake to a Parked, which holds it until
 * the test calls wake_all; resumed tasks then report to a Counter. Tasks share both through
 * shared_ptr, because a pool declared first is destroyed after these locals.
 */
#include "shared/task_fibers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace tamber::fibers {
namespace {

using namespace std::chrono_literals;

// Wakes handed over by parked tasks, kept until the test lets them go.
struct Parked {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<Wake> wakes;

  void add(Wake wake) {
    std::lock_guard lock(mutex);
    wakes.push_back(std::move(wake));
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5min, [&] { return wakes.size() >= n; });
  }
  void wake_all() {
    // Swapped out so that the wakes run without the mutex held; a resumed task can then park again
    // through add while this loop is still going.
    std::vector<Wake> taken;
    {
      std::lock_guard lock(mutex);
      taken.swap(wakes);
    }
    for (auto& wake : taken) wake();
  }
};

struct Counter {
  std::mutex mutex;
  std::condition_variable cv;
  int done = 0;
  void add() {
    std::lock_guard lock(mutex);
    ++done;
    cv.notify_all();
  }
  bool wait_for(int n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5min, [&] { return done >= n; });
  }
};

TEST(TaskFibers, ParkedTasksLeaveTheirWorkersToOtherTasks) {
  TaskPool pool(2, 2, 256 * 1024);
  auto parked = std::make_shared<Parked>();
  auto finished = std::make_shared<Counter>();
  constexpr int kParked = 300;
  for (int i = 0; i < kParked; ++i) {
    pool.spawn([parked, finished] {
      wait_until_woken([parked](Wake wake) { parked->add(std::move(wake)); });
      finished->add();
    });
  }
  // 300 tasks on two workers can hand over 300 wakes only if parking frees the thread; otherwise
  // the count would stop at 2.
  ASSERT_TRUE(parked->wait_for(kParked));

  std::promise<bool> ran;
  auto answer = ran.get_future();
  pool.spawn([&ran] { ran.set_value(on_task()); });
  ASSERT_EQ(answer.wait_for(5min), std::future_status::ready);
  EXPECT_TRUE(answer.get());
  EXPECT_EQ(pool.workers(), 2u);

  parked->wake_all();
  EXPECT_TRUE(finished->wait_for(kParked));
}

TEST(TaskFibers, AWakeGivenAtOnceOrFromAnotherThreadResumesTheWaiter) {
  TaskPool pool(1, 1, 256 * 1024);
  auto finished = std::make_shared<Counter>();
  std::vector<int> seen(3, 0);
  pool.spawn([&seen, finished] {
    wait_until_woken([](Wake wake) { wake(); });
    seen[0] = 1;
    // The callback may return before the new thread runs, so the wake is moved into the thread. It
    // may come before or after the task has parked.
    wait_until_woken([](Wake wake) { std::thread([wake = std::move(wake)]() mutable { wake(); }).detach(); });
    seen[1] = 1;
    sleep_for(1ms);
    seen[2] = 1;
    finished->add();
  });
  ASSERT_TRUE(finished->wait_for(1));
  EXPECT_EQ(seen, (std::vector<int>{1, 1, 1}));

  // Off a task the same call blocks the thread until the wake.
  EXPECT_FALSE(on_task());
  bool woken = false;
  wait_until_woken([&woken](Wake wake) {
    // woken is set before wake(), so the wait cannot return, and the local cannot go, until the
    // thread has finished with it.
    std::thread([&woken, wake = std::move(wake)]() mutable {
      woken = true;
      wake();
    }).detach();
  });
  EXPECT_TRUE(woken);
}

TEST(TaskFibers, TasksBlockingTheirThreadsMakeThePoolGrow) {
  TaskPool pool(1, 4, 256 * 1024);
  auto release = std::make_shared<std::promise<void>>();
  std::shared_future<void> released = release->get_future().share();
  // A future's wait holds the thread itself instead of parking the task. Three blocked workers and
  // one for the task below make the 4 expected.
  for (int i = 0; i < 3; ++i) pool.spawn([released] { released.wait(); });

  std::promise<void> ran;
  auto answer = ran.get_future();
  pool.spawn([&ran] { ran.set_value(); });
  EXPECT_EQ(answer.wait_for(5min), std::future_status::ready);
  EXPECT_EQ(pool.workers(), 4u);
  release->set_value();
}

TEST(TaskFibers, EachTaskHasItsOwnLocalSlot) {
  TaskPool pool(2, 2, 256 * 1024);
  auto parked = std::make_shared<Parked>();
  auto finished = std::make_shared<Counter>();
  std::vector<std::uintptr_t> after(8, 0);
  for (std::uintptr_t i = 0; i < 8; ++i) {
    pool.spawn([i, parked, finished, &after] {
      // Eight tasks share two workers, so a slot kept per thread would show a later task the value
      // left by an earlier one.
      EXPECT_EQ(task_local_slot(), nullptr);
      // The + 1 tells the first task's value from the null of an unset slot: task 0 stores 1, task
      // 7 stores 8.
      task_local_slot() = reinterpret_cast<void*>(i + 1);
      wait_until_woken([parked](Wake wake) { parked->add(std::move(wake)); });
      after[i] = reinterpret_cast<std::uintptr_t>(task_local_slot());
      finished->add();
    });
  }
  ASSERT_TRUE(parked->wait_for(8));
  parked->wake_all();
  ASSERT_TRUE(finished->wait_for(8));
  for (std::uintptr_t i = 0; i < 8; ++i) EXPECT_EQ(after[i], i + 1);
}

TEST(TaskFibers, AnExceptionLeavingATaskEndsOnlyThatTask) {
  TaskPool pool(1, 1, 256 * 1024);
  auto finished = std::make_shared<Counter>();
  pool.spawn([] { throw std::runtime_error("lost"); });
  pool.spawn([finished] { finished->add(); });
  EXPECT_TRUE(finished->wait_for(1));
}

TEST(TaskFibers, AStoppedPoolLetsItsRunningTaskFinishAndStartsNoOther) {
  auto ran_late = std::make_shared<std::atomic<bool>>(false);
  auto finished = std::make_shared<Counter>();
  {
    TaskPool pool(1, 1, 256 * 1024);
    std::promise<void> started;
    std::promise<void> release;
    // The task takes its own copy of this future, as both promises are destroyed before the pool's
    // destructor waits for the worker.
    auto released = release.get_future().share();
    pool.spawn([&started, released, finished] {
      started.set_value();
      released.wait();
      finished->add();
    });
    // Makes sure the task is already running when stop() comes; a task still queued might not be
    // started at all.
    started.get_future().wait();
    pool.stop();
    pool.spawn([ran_late] { ran_late->store(true); });
    release.set_value();
    // Leaving the scope waits for the worker, which ends after its task.
  }
  EXPECT_TRUE(finished->wait_for(1));
  EXPECT_FALSE(ran_late->load());
}

}  // namespace
}  // namespace tamber::fibers
