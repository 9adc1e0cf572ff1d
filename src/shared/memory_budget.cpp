/*
 * Counts reserved bytes against a capacity and parks tasks whose request does not fit. A Hold owns
 * its share and returns it through give_back, which admits waiters from the front of the queue. An
 * AnswerScope, found through the task-local slot, can keep Holds until it ends.
 */
#include "shared/memory_budget.h"

namespace tamber {

void MemoryBudget::Hold::release() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
  budget_ = nullptr;
  bytes_ = 0;
}

MemoryBudget::Hold MemoryBudget::reserve(std::size_t bytes) {
  // Charged without a capacity check, so used_ can exceed the capacity here.
  if (AnswerScope* scope = AnswerScope::current(); scope && scope->keeps_any()) {
    std::lock_guard lock(mutex_);
    used_ += bytes;
    return Hold(*this, bytes);
  }
  fibers::wait_until_woken([this, bytes](fibers::Wake wake) {
    std::unique_lock lock(mutex_);
    // Checking for waiters first stops a small request from overtaking a larger one already
    // queued.
    if (waiters_.empty() && fits(bytes)) {
      used_ += bytes;
      lock.unlock();
      wake();
      return;
    }
    waiters_.push_back({bytes, std::move(wake)});
  });
  // The bytes are already counted, by the lambda or by give_back, so the Hold only takes
  // ownership.
  return Hold(*this, bytes);
}

void MemoryBudget::give_back(std::size_t bytes) {
  std::deque<fibers::Wake> admitted;
  {
    std::lock_guard lock(mutex_);
    used_ -= bytes;
    // In order: the first waiter that does not fit holds back those behind it.
    while (!waiters_.empty() && fits(waiters_.front().bytes)) {
      // Charged before the wake, so no other request can take the room in between.
      used_ += waiters_.front().bytes;
      admitted.push_back(std::move(waiters_.front().wake));
      waiters_.pop_front();
    }
  }
  for (auto& wake : admitted) wake();
}

std::size_t MemoryBudget::in_use() const {
  std::lock_guard lock(mutex_);
  return used_;
}

std::size_t MemoryBudget::waiting() const {
  std::lock_guard lock(mutex_);
  return waiters_.size();
}

MemoryBudget& large_body_budget() {
  // Three 30 MiB covers at once (body, data URL and answer each), whatever
  // the number asked for.
  static MemoryBudget budget(288u << 20);
  return budget;
}

AnswerScope::AnswerScope() : previous_(fibers::task_local_slot()) { fibers::task_local_slot() = this; }

AnswerScope::~AnswerScope() {
  // Restoring the outer scope means nested scopes must end in reverse order.
  fibers::task_local_slot() = previous_;
  holds_.clear();
}

AnswerScope* AnswerScope::current() { return static_cast<AnswerScope*>(fibers::task_local_slot()); }

void keep_until_answered(MemoryBudget::Hold hold) {
  if (AnswerScope* scope = AnswerScope::current()) scope->keep(std::move(hold));
}

}  // namespace tamber
