#pragma once
// Tasks that wait without holding a thread. Each task runs on a fiber (a small
// stack of its own) over a few worker threads; when it has to wait for
// something outside it (a request gate, a timer, an HTTP reply, a job on
// another thread) it parks its fiber and the worker runs other tasks until
// the wait ends. Code that waits calls `wait_until_woken`, which parks the
// fiber on a task and simply blocks on any other thread, so the same code
// serves the runtime's tasks, the event-loop thread and the tests.
//
// A parked task keeps its stack, so the code in between is ordinary blocking
// code: no call chain changes shape. A task may resume on another worker than
// the one it parked on; nothing here keeps a lock across a wait.

#include <chrono>
#include <cstddef>
#include <functional>

namespace tamber::fibers {

// Ends one wait. Call it exactly once, from any thread.
class Wake {
 public:
  Wake() = default;
  explicit Wake(std::function<void()> resume) : resume_(std::move(resume)) {}
  void operator()() {
    auto resume = std::move(resume_);
    resume_ = nullptr;
    if (resume) resume();
  }
  explicit operator bool() const { return static_cast<bool>(resume_); }

 private:
  std::function<void()> resume_;
};

// Waits until the Wake handed to `arm` is called. `arm` runs once the caller
// is parked (on a fiber, on the worker's own stack), so it may call the Wake
// at once or hand it to another thread without a race.
void wait_until_woken(std::function<void(Wake)> arm);

// Waits `duration` on the runtime's timer thread.
void sleep_for(std::chrono::milliseconds duration);

// True on a task's fiber.
bool on_task();

// One pointer of the running task's own, null when it starts; off a task, one
// of the calling thread's. (A thread_local would not follow a task that
// resumes on another worker.)
void*& task_local_slot();

// Worker threads that run tasks on fibers, started at construction. A task that blocks its
// thread in a way that does not park (a plain lock or condition variable, a
// long SQLite call) still holds its worker: when waiting tasks see no worker
// take one for a while, the pool adds a worker, up to `max_workers`.
class TaskPool {
 public:
  TaskPool(unsigned workers, unsigned max_workers, std::size_t stack_bytes);
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs `task` on a fiber of its own. An exception that leaves the task is
  // dropped: tasks report their outcome themselves.
  void spawn(std::function<void()> task);

  // Takes no more tasks (spawn drops them): the workers end once their
  // running task parks or ends, and tasks waiting for a worker stay unrun.
  // Waits for none of them.
  void stop();
  // Stops, then waits for the workers. Tasks still parked keep the pool's
  // state, which is then left to the process's end.
  ~TaskPool();

  unsigned workers() const;

  struct State;

 private:
  State* state_;
};

}  // namespace tamber::fibers
