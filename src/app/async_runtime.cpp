#include "app/async_runtime.h"

#include <asio/post.hpp>
#include <asio/thread_pool.hpp>

#include <algorithm>
#include <thread>

namespace tamber::app {

namespace {

// Deliberately leaked: a static pool would join its threads at exit, and a
// task blocked on the network would then hold the process open.
//
// Enrichment tasks block their thread while they wait for a MusicBrainz gate
// or sleep between retries, and the interface may ask for dozens of covers
// and photos at once: the pool keeps room for other commands beside them.
asio::thread_pool& task_pool() {
  static auto* pool = new asio::thread_pool(kTaskWorkers);
  return *pool;
}

asio::thread_pool& blocking_pool() {
  static auto* pool = new asio::thread_pool(16);
  return *pool;
}

}  // namespace

void spawn_task(std::function<void()> task) { asio::post(task_pool(), std::move(task)); }

void post_blocking(std::function<void()> job) { asio::post(blocking_pool(), std::move(job)); }

}  // namespace tamber::app
