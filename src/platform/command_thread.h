#pragma once
// One thread of its own that runs jobs one at a time, in the order they were
// posted. The desktop window runs the page's commands here, so a long one (a
// scan, an mpv launch) never stops the window from repainting or answering.

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

namespace tamber::platform {

class CommandThread {
 public:
  explicit CommandThread(std::string name);
  // Drops the jobs that have not started and waits for the running one.
  ~CommandThread();
  CommandThread(const CommandThread&) = delete;
  CommandThread& operator=(const CommandThread&) = delete;

  // Thread-safe. Jobs posted after stop() are dropped.
  void post(std::function<void()> job);
  // As the destructor; idempotent.
  void stop();

 private:
  void run();

  std::string name_;
  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::function<void()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;
};

}  // namespace tamber::platform
