/*
 * Hands jobs from callers to one worker thread through a mutex-guarded queue, until stop() sets a
 * flag that ends the loop.
 */
#include "platform/command_thread.h"

#include <pthread.h>

#include <utility>

namespace tamber::platform {

// thread_ is declared last, so run() starts with the other members already built.
CommandThread::CommandThread(std::string name) : name_(std::move(name)), thread_([this] { run(); }) {}

CommandThread::~CommandThread() { stop(); }

void CommandThread::post(std::function<void()> job) {
  {
    std::lock_guard lock(mutex_);
    if (stopping_) return;
    jobs_.push_back(std::move(job));
  }
  cv_.notify_one();
}

void CommandThread::stop() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    jobs_.clear();
  }
  cv_.notify_one();
  // A job may itself call stop(), and a thread cannot join itself.
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

void CommandThread::run() {
  // Linux limits thread names to 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  while (true) {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
    if (stopping_) return;
    auto job = std::move(jobs_.front());
    jobs_.pop_front();
    // Unlocked first, so the job can call post() or stop() without deadlock.
    lock.unlock();
    job();
  }
}

}  // namespace tamber::platform
