#include "platform/http_connections.h"

#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <optional>
#include <string>

namespace tamber::platform {

using Clock = std::chrono::steady_clock;

struct ConnectionThreads::Watch {
  int fd = -1;
  ino_t inode = 0;
  bool armed = true;  // waiting for a request's headers
  Clock::time_point deadline;
  ConnectionThreads* owner = nullptr;
};

namespace {

// The watch of the connection this thread serves.
thread_local std::shared_ptr<ConnectionThreads::Watch> t_watch;

std::optional<ino_t> socket_inode(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISSOCK(st.st_mode)) return std::nullopt;
  return st.st_ino;
}

bool accepted_on(int fd, int port) {
  sockaddr_storage local{}, peer{};
  socklen_t local_len = sizeof local, peer_len = sizeof peer;
  if (::getsockname(fd, reinterpret_cast<sockaddr*>(&local), &local_len) != 0) return false;
  if (::getpeername(fd, reinterpret_cast<sockaddr*>(&peer), &peer_len) != 0) return false;
  if (local.ss_family != AF_INET) return false;
  return ntohs(reinterpret_cast<sockaddr_in*>(&local)->sin_port) == port;
}

}  // namespace

ConnectionThreads::ConnectionThreads(int port, std::chrono::milliseconds header_deadline,
                                     std::chrono::milliseconds idle_keep)
    : port_(port), header_deadline_(header_deadline), idle_keep_(idle_keep), watchdog_([this] { run_watchdog(); }) {}

ConnectionThreads::~ConnectionThreads() { shutdown(); }

// httplib hands over a job per accepted socket without naming the socket, on
// its one accepting thread right after accept(): the socket of this job is
// then the one connection to our port that no running job owns yet.
void ConnectionThreads::enqueue(std::function<void()> fn) {
  auto watch = std::make_shared<Watch>();
  watch->owner = this;
  watch->deadline = Clock::now() + header_deadline_;
  {
    std::lock_guard lock(mutex_);
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd", ec)) {
      int fd = -1;
      try {
        fd = std::stoi(entry.path().filename().string());
      } catch (...) {
        continue;
      }
      auto inode = socket_inode(fd);
      if (!inode) continue;
      bool owned = false;
      for (const auto& w : watches_) owned = owned || w->inode == *inode;
      if (owned || !accepted_on(fd, port_)) continue;
      watch->fd = fd;
      watch->inode = *inode;
      break;
    }
    watches_.push_back(watch);
  }
  auto job = [this, watch, fn = std::move(fn)] {
    t_watch = watch;
    fn();
    t_watch.reset();
    std::lock_guard lock(mutex_);
    watches_.remove(watch);
  };
  std::lock_guard lock(mutex_);
  if (stopping_) return;
  waiting_.push_back(std::move(job));
  // An idle thread for each waiting job, or a new thread while there is room
  // (else the job waits for a busy one to finish).
  if (idle_ >= waiting_.size()) {
    work_cv_.notify_one();
  } else if (running_ < kMaxConnections) {
    ++running_;
    start();
  }
}

void ConnectionThreads::start() {
  std::thread([this] {
    std::unique_lock lock(mutex_);
    while (true) {
      if (!waiting_.empty() && !stopping_) {
        auto fn = std::move(waiting_.front());
        waiting_.pop_front();
        lock.unlock();
        fn();
        fn = nullptr;  // what the job holds goes before the thread waits
        lock.lock();
        continue;
      }
      if (stopping_ || idle_ >= kMaxIdleThreads) break;
      ++idle_;
      const bool work = work_cv_.wait_for(lock, idle_keep_, [this] { return stopping_ || !waiting_.empty(); });
      --idle_;
      if (!work) break;
    }
    --running_;
    cv_.notify_all();
  }).detach();
}

std::size_t ConnectionThreads::threads() const {
  std::lock_guard lock(mutex_);
  return running_;
}

std::size_t ConnectionThreads::idle_threads() const {
  std::lock_guard lock(mutex_);
  return idle_;
}

void ConnectionThreads::headers_complete() {
  if (!t_watch) return;
  Watch& w = *t_watch;
  std::lock_guard lock(w.owner->mutex_);
  w.armed = false;
}

void ConnectionThreads::answered() {
  if (!t_watch) return;
  Watch& w = *t_watch;
  std::lock_guard lock(w.owner->mutex_);
  w.armed = true;
  w.deadline = Clock::now() + w.owner->header_deadline_;
}

// Shuts down the socket of a connection whose headers are late: the blocked
// read ends and httplib closes the connection. The inode check keeps a reused
// descriptor number of a connection that just ended untouched.
void ConnectionThreads::run_watchdog() {
  std::unique_lock lock(mutex_);
  while (!stopping_) {
    cv_.wait_for(lock, std::chrono::milliseconds(100));
    const auto now = Clock::now();
    for (const auto& w : watches_) {
      if (!w->armed || w->fd < 0 || now < w->deadline) continue;
      w->armed = false;
      if (socket_inode(w->fd) == w->inode) ::shutdown(w->fd, SHUT_RDWR);
    }
  }
}

void ConnectionThreads::shutdown() {
  std::unique_lock lock(mutex_);
  if (!stopping_) {
    stopping_ = true;
    waiting_.clear();
    for (const auto& w : watches_)
      if (w->fd >= 0 && socket_inode(w->fd) == w->inode) ::shutdown(w->fd, SHUT_RDWR);
  }
  work_cv_.notify_all();
  cv_.notify_all();
  cv_.wait(lock, [this] { return running_ == 0; });
  lock.unlock();
  if (watchdog_.joinable() && watchdog_.get_id() != std::this_thread::get_id()) watchdog_.join();
}

}  // namespace tamber::platform
