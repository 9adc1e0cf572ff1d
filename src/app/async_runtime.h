#pragma once
// The async runtime: a pool of task workers (async commands, upload and
// write-behind tasks) and a blocking pool for long jobs (maintenance, loudness
// analysis, tag writes). Threads start on first use and are never joined: the
// process ends by exit paths that do not wait for them.

#include <exception>
#include <functional>
#include <future>
#include <string>
#include <type_traits>
#include <utility>

#include "shared/result.h"

namespace tamber::app {

// Worker threads of the task pool: enough that fifty tasks blocked on a
// request gate or a retry pause leave room for every other command.
inline constexpr unsigned kTaskWorkers = 64;

// Runs `task` on a worker thread of the runtime; the task's result is not kept.
void spawn_task(std::function<void()> task);

// Runs `job` on the blocking pool and waits for it. A job that ends by an
// exception comes back as an error describing the failed task.
void post_blocking(std::function<void()> job);

template <class Job>
auto run_blocking_job(Job job) -> std::invoke_result_t<Job> {
  using R = std::invoke_result_t<Job>;
  std::promise<R> promise;
  auto future = promise.get_future();
  post_blocking([&promise, &job] {
    try {
      promise.set_value(job());
    } catch (const std::exception& e) {
      promise.set_value(R(Error(std::string("The background task failed: ") + e.what())));
    } catch (...) {
      promise.set_value(R(Error("The background task failed")));
    }
  });
  return future.get();
}

}  // namespace tamber::app
