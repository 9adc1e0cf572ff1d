#pragma once
// How the HTTP shell's server runs its connections: each on a thread of its
// own (at most kMaxConnections at once, later ones wait for a free place), so
// long-lived event streams and slow clients never hold a shared pool, and with
// one total deadline for each request's headers, so a client that drips its
// header lines is cut off instead of holding its connection for ever.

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

  // `port` is the server's bound port: accepted connections are found by it.
  ConnectionThreads(int port, std::chrono::milliseconds header_deadline);
  ~ConnectionThreads() override;

  void enqueue(std::function<void()> fn) override;
  // Cuts every connection off and waits for their threads.
  void shutdown() override;

  // Called on a connection's thread: its request's headers are complete (the
  // deadline stops) / its answer has gone (the deadline starts again for the
  // next request on the connection).
  static void headers_complete();
  static void answered();

  struct Watch;

 private:
  void start(std::function<void()> fn);
  void run_watchdog();

  const int port_;
  const std::chrono::milliseconds header_deadline_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::list<std::shared_ptr<Watch>> watches_;
  std::deque<std::function<void()>> waiting_;
  std::size_t running_ = 0;
  bool stopping_ = false;
  std::thread watchdog_;
};

}  // namespace tamber::platform
