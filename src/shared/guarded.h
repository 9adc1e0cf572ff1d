#pragma once
// A mutex-guarded value that can be "poisoned": when a holder leaves its
// critical section by an exception the value may be half-updated, so later
// lockers are told (commands answer texts such as "Unable to acquire player
// state" for it). poison_for_test() sets the mark directly.

#include <atomic>
#include <exception>
#include <mutex>
#include <optional>
#include <utility>

namespace tamber {

template <class T>
class Guarded {
 public:
  class Lock {
   public:
    Lock(Lock&&) noexcept = default;
    Lock& operator=(Lock&&) noexcept = default;
    ~Lock() {
      if (owner_ && lock_.owns_lock() && std::uncaught_exceptions() > exceptions_at_entry_)
        owner_->poisoned_.store(true);
    }
    T& operator*() const { return owner_->value_; }
    T* operator->() const { return &owner_->value_; }
    T& get() const { return owner_->value_; }

   private:
    friend class Guarded;
    explicit Lock(Guarded* owner)
        : owner_(owner), lock_(owner->mutex_), exceptions_at_entry_(std::uncaught_exceptions()) {}
    Guarded* owner_;
    std::unique_lock<std::mutex> lock_;
    int exceptions_at_entry_;
  };

  Guarded() = default;
  explicit Guarded(T value) : value_(std::move(value)) {}

  // The held lock, or nullopt when the value is poisoned (the mutex is released).
  std::optional<Lock> lock() {
    Lock held(this);
    if (poisoned_.load()) return std::nullopt;
    return std::optional<Lock>(std::move(held));
  }
  // Takes the lock even when poisoned (for shutdown paths that must still clean up).
  Lock lock_ignoring_poison() { return Lock(this); }

  bool poisoned() const { return poisoned_.load(); }
  void poison_for_test() { poisoned_.store(true); }

 private:
  std::mutex mutex_;
  std::atomic<bool> poisoned_{false};
  T value_{};
};

}  // namespace tamber
