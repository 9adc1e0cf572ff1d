#include "app/async_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include "shared/task_fibers.h"

namespace tamber::app {

namespace {

// Deliberately leaked: a static pool would join its threads at exit, and a
// task blocked on the network would then hold the process open.
fibers::TaskPool& task_pool() {
  static auto* pool = new fibers::TaskPool(kTaskWorkers, kMaxTaskWorkers, kTaskStackBytes);
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(16);
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { task_pool().spawn(std::move(task)); }

void post_blocking(std::function<void()> job) { asio::post(blocking_pool(), std::move(job)); }

}  // namespace tamber::app
