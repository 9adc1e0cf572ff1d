#pragma once
// A process-wide budget for the bytes of large bodies in flight (covers and
// photos turned into data URLs and answers). A command that is about to
// encode a large body reserves what its copies will take and keeps the
// reservation until its answer has been handed over; when the budget is
// full, later reservations wait in order of asking (a task parks), so many
// large replies at once take turns instead of each holding its copies.

#include <cstddef>
#include <deque>
#include <mutex>
#include <utility>

#include "shared/task_fibers.h"

namespace tamber {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::size_t capacity) : capacity_(capacity) {}

  class [[nodiscard]] Hold {
   public:
    Hold() = default;
    Hold(MemoryBudget& budget, std::size_t bytes) : budget_(&budget), bytes_(bytes) {}
    Hold(Hold&& other) noexcept
        : budget_(std::exchange(other.budget_, nullptr)), bytes_(std::exchange(other.bytes_, 0)) {}
    Hold& operator=(Hold&& other) noexcept {
      if (this != &other) {
        release();
        budget_ = std::exchange(other.budget_, nullptr);
        bytes_ = std::exchange(other.bytes_, 0);
      }
      return *this;
    }
    ~Hold() { release(); }
    void release();
    std::size_t bytes() const { return bytes_; }

   private:
    MemoryBudget* budget_ = nullptr;
    std::size_t bytes_ = 0;
  };

  // Waits until `bytes` fit beside the reservations held (one larger than
  // the whole budget waits until nothing else is held). A command that
  // already keeps a reservation (see AnswerScope) is not made to wait again:
  // it could wait for itself.
  Hold reserve(std::size_t bytes);

  std::size_t capacity() const { return capacity_; }
  std::size_t in_use() const;
  std::size_t waiting() const;

 private:
  struct Waiter {
    std::size_t bytes;
    fibers::Wake wake;
  };
  void give_back(std::size_t bytes);
  bool fits(std::size_t bytes) const { return used_ == 0 || used_ + bytes <= capacity_; }

  const std::size_t capacity_;
  mutable std::mutex mutex_;
  std::size_t used_ = 0;
  std::deque<Waiter> waiters_;
};

// The budget of the large bodies of replies.
MemoryBudget& large_body_budget();

// The span of one command, from its start until its answer has been handed
// over: reservations passed to keep_until_answered live as long as it.
class AnswerScope {
 public:
  AnswerScope();
  ~AnswerScope();
  AnswerScope(const AnswerScope&) = delete;
  AnswerScope& operator=(const AnswerScope&) = delete;

  bool keeps_any() const { return !holds_.empty(); }
  void keep(MemoryBudget::Hold hold) { holds_.push_back(std::move(hold)); }
  static AnswerScope* current();

 private:
  void* previous_;
  std::deque<MemoryBudget::Hold> holds_;
};

// Keeps `hold` until the current command's answer has gone; without a
// command scope (a direct caller) it ends here.
void keep_until_answered(MemoryBudget::Hold hold);

}  // namespace tamber
