#include "app/async_runtime.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>
#include <asio/thread_pool.hpp>

#include "shared/runtime.h"
#include "shared/task_fibers.h"

namespace tamber::app {

namespace {

using runtime::Runtime;
using runtime::Stage;

// Stopped without waiting: a task may be blocked in SQLite or a file, and the
// program must not wait for it to end.
struct TaskExecutor final : runtime::Executor {
  static constexpr Stage kStage = Stage::kTasks;
  fibers::TaskPool pool{kTaskWorkers, kMaxTaskWorkers, kTaskStackBytes};
  void stop() override { pool.stop(); }
};

// Jobs not yet started are dropped; one still running (a scan, FFmpeg on a
// track) is left to the end of the process.
struct BlockingExecutor final : runtime::Executor {
  static constexpr Stage kStage = Stage::kBlocking;
  asio::thread_pool pool{16};
  void stop() override { pool.stop(); }
};

// A strand, whose order of posting is the order of running, on a thread of
// its own, so no long job of the blocking pool stands in front of it.
struct PlayerLane final : runtime::Executor {
  static constexpr Stage kStage = Stage::kPlayerLane;
  asio::thread_pool pool{1};
  asio::strand<asio::thread_pool::executor_type> lane = asio::make_strand(pool.get_executor());
  void stop() override { pool.stop(); }
};

}  // namespace

void post_to_player_lane(std::function<void()> job) {
  asio::post(Runtime::current().get<PlayerLane>().lane, std::move(job));
}

void spawn_task(std::function<void()> task) { Runtime::current().get<TaskExecutor>().pool.spawn(std::move(task)); }

void post_blocking(std::function<void()> job) { asio::post(Runtime::current().get<BlockingExecutor>().pool, std::move(job)); }

}  // namespace tamber::app
