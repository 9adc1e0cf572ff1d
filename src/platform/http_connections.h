#pragma once
// How the HTTP shell's server runs its connections: each on a thread of its
// own (at most kMaxConnections at once, later ones wait for a free place), so
// long-lived event streams and slow clients never hold a shared pool, and with
// one total deadline for each request's headers, so a client that drips its
// header lines is cut off instead of holding its connection for ever.
//
// A thread whose connection has ended waits a while for the next one instead
// of ending: starting a thread, and the first touches of its fresh stack,
// cost milliseconds on a virtual machine, and the page makes a call (a
// connection) after almost every action.

#include <httplib.h>

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace tamber::platform {

class ConnectionThreads final : public httplib::TaskQueue {
 public:
  static constexpr std::size_t kMaxConnections = 256;
  // Threads kept waiting for a connection at most, and for how long.
  static constexpr std::size_t kMaxIdleThreads = 8;
  static constexpr std::chrono::milliseconds kIdleKeep = std::chrono::seconds(30);

  // `port` is the server's bound port: accepted connections are found by it.
  ConnectionThreads(int port, std::chrono::milliseconds header_deadline,
                    std::chrono::milliseconds idle_keep = kIdleKeep);
  ~ConnectionThreads() override;

  void enqueue(std::function<void()> fn) override;
  // Cuts every connection off and waits for their threads.
  void shutdown() override;

  // Called on a connection's thread: its request's headers are complete (the
  // deadline stops) / its answer has gone (the deadline starts again for the
  // next request on the connection).
  static void headers_complete();
  static void answered();

  // Threads alive, and those of them waiting for a connection (for tests).
  std::size_t threads() const;
  std::size_t idle_threads() const;

  struct Watch;

 private:
  // A thread that runs waiting jobs, then waits for more a while.
  void start();
  void run_watchdog();

  const int port_;
  const std::chrono::milliseconds header_deadline_;
  const std::chrono::milliseconds idle_keep_;
  mutable std::mutex mutex_;
  std::condition_variable cv_;
  // Wakes an idle thread for a waiting job.
  std::condition_variable work_cv_;
  std::list<std::shared_ptr<Watch>> watches_;
  std::deque<std::function<void()>> waiting_;
  // Threads alive, and those of them idle.
  std::size_t running_ = 0;
  std::size_t idle_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace tamber::platform
