#pragma once
// Three process-wide one-permit gates that serialise the requests to the
// MusicBrainz web service: one for the album tag refresh, one for the album
// info lookup, one for the artist lookups. A permit is held for one request,
// from sending it until its reply has been read and parsed. Waiters are
// served in arrival order; a waiting task is parked and holds no thread.

#include <cstddef>
#include <deque>
#include <mutex>

#include "shared/task_fibers.h"

namespace tamber::album_metadata {

class RequestGate;

class [[nodiscard]] GatePermit {
 public:
  explicit GatePermit(RequestGate& gate) : gate_(&gate) {}
  GatePermit(GatePermit&& other) noexcept : gate_(other.gate_) { other.gate_ = nullptr; }
  GatePermit(const GatePermit&) = delete;
  GatePermit& operator=(const GatePermit&) = delete;
  GatePermit& operator=(GatePermit&&) = delete;
  ~GatePermit() { release(); }
  void release();

 private:
  RequestGate* gate_;
};

class RequestGate {
 public:
  // Waits while another holder has the permit (a task parks; any other
  // thread blocks).
  GatePermit acquire() {
    fibers::wait_until_woken([this](fibers::Wake wake) {
      std::unique_lock lock(mutex_);
      if (held_) {
        waiters_.push_back(std::move(wake));
        return;
      }
      held_ = true;
      lock.unlock();
      wake();
    });
    return GatePermit(*this);
  }

  // Callers waiting for the permit now.
  std::size_t waiting() const {
    std::lock_guard lock(mutex_);
    return waiters_.size();
  }

 private:
  friend class GatePermit;
  // The permit passes straight to the first waiter, so none can overtake it.
  void release() {
    std::unique_lock lock(mutex_);
    if (waiters_.empty()) {
      held_ = false;
      return;
    }
    fibers::Wake next = std::move(waiters_.front());
    waiters_.pop_front();
    lock.unlock();
    next();
  }

  mutable std::mutex mutex_;
  bool held_ = false;
  std::deque<fibers::Wake> waiters_;
};

inline void GatePermit::release() {
  if (gate_ != nullptr) gate_->release();
  gate_ = nullptr;
}

RequestGate& musicbrainz_request_gate();
RequestGate& album_info_request_gate();
RequestGate& artist_request_gate();

}  // namespace tamber::album_metadata
