#include "shared/task_fibers.h"

#include <sys/mman.h>
#include <unistd.h>

#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/steady_timer.hpp>
#include <boost/context/fiber.hpp>
#include <boost/context/stack_context.hpp>

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "shared/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#include <sanitizer/common_interface_defs.h>
#define TAMBER_FIBER_ASAN 1
#endif

namespace tamber::fibers {

namespace ctx = boost::context;

namespace {

struct Task;

// Stack bounds handed to AddressSanitizer at each switch, so that it knows
// which stack the code runs on (else a throw on a fiber reports false faults).
struct StackBounds {
  const void* bottom = nullptr;
  std::size_t size = 0;
};

void start_switch([[maybe_unused]] void** fake_stack, [[maybe_unused]] const StackBounds& to) {
#ifdef TAMBER_FIBER_ASAN
  __sanitizer_start_switch_fiber(fake_stack, to.bottom, to.size);
#endif
}

void finish_switch([[maybe_unused]] void* fake_stack, [[maybe_unused]] StackBounds* from) {
#ifdef TAMBER_FIBER_ASAN
  __sanitizer_finish_switch_fiber(fake_stack, from ? &from->bottom : nullptr, from ? &from->size : nullptr);
#endif
}

// A fiber stack in its own mapping with a guard page below it: an overflow
// faults instead of writing into a neighbour. Pages are only backed once
// touched, so a parked task costs what its stack holds.
struct GuardedStack {
  std::size_t bytes;
  StackBounds* bounds;

  static std::size_t page() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

  ctx::stack_context allocate() {
    void* base = ::mmap(nullptr, bytes + page(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE,
                        -1, 0);
    if (base == MAP_FAILED) throw std::bad_alloc();
    ::mprotect(base, page(), PROT_NONE);
    ctx::stack_context sc;
    sc.size = bytes;
    sc.sp = static_cast<char*>(base) + page() + bytes;
    bounds->bottom = static_cast<char*>(base) + page();
    bounds->size = bytes;
    return sc;
  }

  void deallocate(ctx::stack_context& sc) {
    char* bottom = static_cast<char*>(sc.sp) - sc.size;
#ifdef TAMBER_FIBER_ASAN
    // The next mapping at this address must not inherit this stack's poison.
    ASAN_UNPOISON_MEMORY_REGION(bottom, sc.size);
#endif
    ::munmap(bottom - page(), sc.size + page());
  }
};

}  // namespace

struct TaskPool::State {
  std::mutex mutex;
  std::condition_variable ready_cv;
  std::deque<Task*> ready;
  std::size_t stack_bytes = 0;
  unsigned workers = 0;
  unsigned max_workers = 0;
  std::uint64_t taken = 0;  // tasks handed to a worker so far
  std::size_t alive = 0;  // tasks spawned and not yet finished
  bool stopping = false;
  std::condition_variable stop_cv;
  std::vector<std::thread> threads;  // the workers and the stall watcher

  void start_worker() {
    ++workers;
    threads.emplace_back([this] { run_worker(); });
  }
  void watch_for_stalls();

  void schedule(Task* task) {
    {
      std::lock_guard lock(mutex);
      ready.push_back(task);  // after a stop no worker takes it: the program is ending
    }
    ready_cv.notify_one();
  }
  void run_worker();
};

namespace {

struct Task {
  TaskPool::State* pool = nullptr;
  std::function<void()> body;
  ctx::fiber fiber;   // the task, while it is not running
  ctx::fiber worker;  // the worker that runs it, while it runs
  StackBounds stack;
  StackBounds worker_stack;
  // Set by a parking task; the worker calls it once it has switched back.
  std::function<void(Wake)> arm;
  void* local = nullptr;
  bool finished = false;
};

thread_local Task* t_current = nullptr;

void park(Task& task) {
  void* fake = nullptr;
  start_switch(&fake, task.worker_stack);
  task.worker = std::move(task.worker).resume();
  finish_switch(fake, &task.worker_stack);
}

}  // namespace

void TaskPool::State::run_worker() {
  while (true) {
    Task* task;
    {
      std::unique_lock lock(mutex);
      ready_cv.wait(lock, [this] { return stopping || !ready.empty(); });
      if (stopping) return;
      task = ready.front();
      ready.pop_front();
      ++taken;
    }
    t_current = task;
    void* fake = nullptr;
    start_switch(&fake, task->stack);
    task->fiber = std::move(task->fiber).resume();
    finish_switch(fake, nullptr);
    t_current = nullptr;
    if (task->finished) {
      delete task;  // its fiber has ended: this frees the stack
      std::lock_guard lock(mutex);
      --alive;
      continue;
    }
    // The task is parked: only now may anything wake it.
    auto arm = std::move(task->arm);
    task->arm = nullptr;
    State* pool = this;
    arm(Wake([pool, task] { pool->schedule(task); }));
  }
}

// Tasks waiting while no worker took one for a whole interval: every worker
// is blocked, so one more is started.
void TaskPool::State::watch_for_stalls() {
  constexpr auto kInterval = std::chrono::milliseconds(100);
  std::uint64_t seen = 0;
  while (true) {
    std::unique_lock lock(mutex);
    if (stop_cv.wait_for(lock, kInterval, [this] { return stopping; })) return;
    if (!ready.empty() && taken == seen && workers < max_workers) start_worker();
    seen = taken;
    if (workers >= max_workers) return;
  }
}

TaskPool::TaskPool(unsigned workers, unsigned max_workers, std::size_t stack_bytes) : state_(new State) {
  std::lock_guard lock(state_->mutex);
  state_->stack_bytes = stack_bytes;
  state_->max_workers = std::max(workers, max_workers);
  for (unsigned i = 0; i < workers; ++i) state_->start_worker();
  if (state_->max_workers > workers) state_->threads.emplace_back([state = state_] { state->watch_for_stalls(); });
}

void TaskPool::stop() {
  {
    std::lock_guard lock(state_->mutex);
    state_->stopping = true;
  }
  state_->ready_cv.notify_all();
  state_->stop_cv.notify_all();
}

TaskPool::~TaskPool() {
  stop();
  // The watcher adds workers only under the lock and before it sees the stop,
  // so the list is complete once it is taken here.
  std::vector<std::thread> threads;
  {
    std::lock_guard lock(state_->mutex);
    threads.swap(state_->threads);
  }
  for (auto& thread : threads)
    if (thread.joinable()) thread.join();
  // A task still parked or woken too late holds the state.
  if (state_->alive == 0) delete state_;
}

unsigned TaskPool::workers() const {
  std::lock_guard lock(state_->mutex);
  return state_->workers;
}

void TaskPool::spawn(std::function<void()> body) {
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stopping) return;
  }
  auto* task = new Task;
  task->pool = state_;
  task->body = std::move(body);
  task->fiber = ctx::fiber(std::allocator_arg, GuardedStack{state_->stack_bytes, &task->stack},
                           [task](ctx::fiber&& worker) {
                             finish_switch(nullptr, &task->worker_stack);
                             task->worker = std::move(worker);
                             try {
                               task->body();
                             } catch (...) {
                             }
                             task->body = nullptr;
                             task->finished = true;
                             start_switch(nullptr, task->worker_stack);
                             return std::move(task->worker);
                           });
  {
    std::lock_guard lock(state_->mutex);
    ++state_->alive;
  }
  state_->schedule(task);
}

bool on_task() { return t_current != nullptr; }

void*& task_local_slot() {
  thread_local void* thread_slot = nullptr;
  if (Task* task = t_current) return task->local;
  return thread_slot;
}

void wait_until_woken(std::function<void(Wake)> arm) {
  if (Task* task = t_current) {
    task->arm = std::move(arm);
    park(*task);
    return;
  }
  struct Latch {
    std::mutex mutex;
    std::condition_variable cv;
    bool woken = false;
  };
  auto latch = std::make_shared<Latch>();
  arm(Wake([latch] {
    std::lock_guard lock(latch->mutex);
    latch->woken = true;
    latch->cv.notify_all();
  }));
  std::unique_lock lock(latch->mutex);
  latch->cv.wait(lock, [&] { return latch->woken; });
}

namespace {

// One thread runs every timer of the program. Its handlers only wake tasks,
// so ending it waits for nothing long; a sleeper it had not woken is left
// parked, as the program is ending.
struct TimerThread final : runtime::Executor {
  static constexpr runtime::Stage kStage = runtime::Stage::kTimers;

  asio::io_context io{1};
  asio::executor_work_guard<asio::io_context::executor_type> busy{io.get_executor()};
  std::thread thread{[this] { io.run(); }};

  void stop() override {
    io.stop();
    if (thread.joinable()) thread.join();
  }
  ~TimerThread() override {
    if (thread.joinable()) stop();
  }
};

asio::io_context& timer_context() { return runtime::Runtime::current().get<TimerThread>().io; }

}  // namespace

void sleep_for(std::chrono::milliseconds duration) {
  if (duration <= std::chrono::milliseconds::zero()) return;
  wait_until_woken([duration](Wake wake) {
    auto timer = std::make_shared<asio::steady_timer>(timer_context(), duration);
    timer->async_wait([timer, wake = std::move(wake)](const std::error_code&) mutable { wake(); });
  });
}

}  // namespace tamber::fibers
