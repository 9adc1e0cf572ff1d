#pragma once
// The one owner of the program's executors (the worker pools, the player lane,
// the timer, the HTTP engine, the spawner, the observers, the signal waiter).
// The program makes one Runtime at its start and ends it at shutdown; code
// that needs an executor asks the current runtime for it by type, so each
// module keeps its executor's type to itself while the runtime owns the
// object. An executor starts at its first use and ends at shutdown in the
// order of its stage, whichever started first.

#include <array>
#include <atomic>
#include <cstddef>
#include <memory>
#include <mutex>
#include <typeinfo>
#include <typeindex>
#include <utility>
#include <vector>

namespace tamber::runtime {

// The shutdown order, first to end first: intake before the work it feeds,
// the work before the services it waits on (timer, HTTP), the spawner (whose
// end takes the children with it) next to last, and the signal waiter last,
// so that a console signal still ends the program during shutdown.
enum class Stage : int {
  kPlayerLane,
  kTasks,
  kBlocking,
  kObservers,
  kTimers,
  kHttp,
  kSpawner,
  kSignals,
};
inline constexpr std::size_t kStageCount = static_cast<std::size_t>(Stage::kSignals) + 1;

class Executor {
 public:
  virtual ~Executor() = default;
  // Takes no more work and ends its threads as far as that is bounded: a
  // thread still inside a job that may take long (a blocking job, a wait on
  // mpv's events) is left to the end of the process. Called once.
  virtual void stop() = 0;
};

class Runtime {
 public:
  // Becomes the current runtime until it is destroyed (then the one before
  // it is current again: a test may run one of its own).
  Runtime();
  // Ends the executors (shutdown()), waits for their threads and frees them.
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // The runtime in force; the process ends with a message when there is none
  // (a program entry that did not make one).
  static Runtime& current();

  // The executor of type E (an Executor with `static constexpr Stage kStage`),
  // made from `args` at the first call; later calls return the same one.
  // One made after shutdown is stopped at once, so its work is dropped.
  template <class E, class... Args>
  E& get(Args&&... args) {
    // Every post, sleep, request and spawn asks: once made, the executor of a
    // stage is found without the lock.
    if (Executor* made = slots_[static_cast<std::size_t>(E::kStage)].load(std::memory_order_acquire);
        made != nullptr && typeid(*made) == typeid(E))
      return static_cast<E&>(*made);
    std::lock_guard lock(mutex_);
    if (Executor* found = find(typeid(E))) return static_cast<E&>(*found);
    return static_cast<E&>(add(typeid(E), E::kStage, std::make_unique<E>(std::forward<Args>(args)...)));
  }

  // Stops every executor, in stage order. Idempotent.
  void shutdown();

 private:
  struct Entry {
    std::type_index type;
    Stage stage;
    std::unique_ptr<Executor> executor;
  };

  Executor* find(std::type_index type);
  Executor& add(std::type_index type, Stage stage, std::unique_ptr<Executor> executor);

  Runtime* previous_ = nullptr;
  std::array<std::atomic<Executor*>, kStageCount> slots_{};
  std::mutex mutex_;
  std::vector<Entry> entries_;
  bool ended_ = false;
};

}  // namespace tamber::runtime
