#include "app/async_runtime.h"

#include <asio/post.hpp>
#include <asio/strand.hpp>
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

// A strand, whose order of posting is the order of running, on a thread of
// its own, so no long job of the blocking pool stands in front of it.
using Lane = asio::strand<asio::thread_pool::executor_type>;
Lane& player_lane() {
  static auto* pool = new asio::thread_pool(1);
  static auto* lane = new Lane(asio::make_strand(pool->get_executor()));
  return *lane;
}

}  // namespace

void post_to_player_lane(std::function<void()> job) { asio::post(player_lane(), std::move(job)); }

void spawn_task(std::function<void()> task) { task_pool().spawn(std::move(task)); }

void post_blocking(std::function<void()> job) { asio::post(blocking_pool(), std::move(job)); }

}  // namespace tamber::app
