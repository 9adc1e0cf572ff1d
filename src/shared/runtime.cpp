#include "shared/runtime.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace tamber::runtime {

namespace {
std::atomic<Runtime*> g_current{nullptr};
}

Runtime::Runtime() : previous_(g_current.exchange(this)) {}

Runtime::~Runtime() {
  shutdown();
  // Freed last started first: a later executor may use an earlier one.
  std::vector<Entry> entries;
  {
    std::lock_guard lock(mutex_);
    for (auto& slot : slots_) slot.store(nullptr, std::memory_order_release);
    entries.swap(entries_);
  }
  while (!entries.empty()) entries.pop_back();
  g_current.store(previous_);
}

Runtime& Runtime::current() {
  Runtime* runtime = g_current.load(std::memory_order_acquire);
  if (runtime == nullptr) {
    std::fputs("No runtime is in force: the program entry must make one\n", stderr);
    std::abort();
  }
  return *runtime;
}

Executor* Runtime::find(std::type_index type) {
  for (auto& entry : entries_)
    if (entry.type == type) return entry.executor.get();
  return nullptr;
}

Executor& Runtime::add(std::type_index type, Stage stage, std::unique_ptr<Executor> executor) {
  Executor& made = *executor;
  if (ended_) made.stop();
  entries_.push_back({type, stage, std::move(executor)});
  // A second type of the same stage is only ever found under the lock.
  Executor* none = nullptr;
  slots_[static_cast<std::size_t>(stage)].compare_exchange_strong(none, &made, std::memory_order_release);
  return made;
}

void Runtime::shutdown() {
  std::vector<Executor*> order;
  {
    std::lock_guard lock(mutex_);
    if (ended_) return;
    ended_ = true;
    std::vector<const Entry*> sorted;
    for (const auto& entry : entries_) sorted.push_back(&entry);
    std::stable_sort(sorted.begin(), sorted.end(),
                     [](const Entry* a, const Entry* b) { return a->stage < b->stage; });
    for (const Entry* entry : sorted) order.push_back(entry->executor.get());
  }
  // Outside the lock: an executor's last job may still ask for another.
  for (Executor* executor : order) executor->stop();
}

}  // namespace tamber::runtime
