#pragma once
// The async runtime: tasks (async commands, upload and write-behind tasks) on
// fibers over a few worker threads, and a blocking pool for long jobs
// (maintenance, loudness analysis, tag writes). A task that waits (a request
// gate, a retry pause, an HTTP reply, a blocking job) parks its fiber and
// holds no worker meanwhile (shared/task_fibers.h). The executors belong to
// the program's runtime (shared/runtime.h): each starts at its first use and
// ends at the runtime's shutdown.

#include <exception>
#include <functional>
#include <optional>
#include <cstddef>
#include <string>
#include <type_traits>
#include <utility>

#include "shared/result.h"
#include "shared/task_fibers.h"

namespace tamber::app {

// Worker threads of the task pool. Waits park their task, so these only
// bound how many tasks compute (or block in SQLite or a file) at once; tasks
// that block their thread without parking make the pool grow, up to
// kMaxTaskWorkers.
inline constexpr unsigned kTaskWorkers = 8;
inline constexpr unsigned kMaxTaskWorkers = 64;
// Each task's stack: mapped once, backed only as far as it is used.
inline constexpr std::size_t kTaskStackBytes = std::size_t{2} << 20;

// Runs `task` on a worker thread of the runtime; the task's result is not kept.
void spawn_task(std::function<void()> task);

// Runs `job` on the player lane: one thread that runs its jobs one at a time
// in the order they were posted. The commands that drive mpv run there, so
// they keep their order among themselves while a hung mpv holds up only them.
void post_to_player_lane(std::function<void()> job);

// Runs `job` on the blocking pool and waits for it (a task parks meanwhile). A job that ends by an
// exception comes back as an error describing the failed task.
void post_blocking(std::function<void()> job);

template <class Job>
auto run_blocking_job(Job job) -> std::invoke_result_t<Job> {
  using R = std::invoke_result_t<Job>;
  std::optional<R> outcome;
  fibers::wait_until_woken([&outcome, &job](fibers::Wake wake) {
    post_blocking([&outcome, &job, wake = std::move(wake)]() mutable {
      try {
        outcome.emplace(job());
      } catch (const std::exception& e) {
        outcome.emplace(Error(std::string("The background task failed: ") + e.what()));
      } catch (...) {
        outcome.emplace(Error("The background task failed"));
      }
      wake();
    });
  });
  return std::move(*outcome);
}

}  // namespace tamber::app
