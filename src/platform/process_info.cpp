#include "platform/process_info.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdint>
#include <condition_variable>
#include <mutex>
#include <system_error>
#include <thread>
#include <new>

#include <fmt/format.h>

namespace tamber::platform {

namespace {

// The buffer of the last large answer, kept for the next. Never destroyed:
// a preparing thread may still hold it while the process ends.
struct Kept {
  std::mutex mutex;
  std::condition_variable prepared;
  std::string buffer;
  bool preparing = false;
  std::atomic<bool> wanted{false};
};
Kept& kept() {
  static Kept* k = new Kept;
  return *k;
}

// Asks for huge pages over the buffer's whole pages before they are first
// written: a few faults instead of thousands. Where the system gives none
// this changes nothing.
void advise_huge_pages(std::string& buffer) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(buffer.data());
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + buffer.capacity()) & ~(page - 1);
  if (end > first) (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
}

#ifndef MADV_POPULATE_WRITE
#define MADV_POPULATE_WRITE 23  // Linux 5.14; older kernels refuse it, which only costs the faults
#endif

constexpr std::size_t kHugePage = std::size_t{2} << 20;

std::size_t whole_huge_pages(std::size_t bytes) { return (bytes + kHugePage - 1) & ~(kHugePage - 1); }

}  // namespace

void* allocate_large(std::size_t bytes) {
  if (bytes < kHugePage) return ::operator new(bytes);
  if (bytes > static_cast<std::size_t>(-1) - 2 * kHugePage) throw std::bad_alloc();
  const std::size_t length = whole_huge_pages(bytes);
  // One huge page more than needed, so that the range can start on a huge
  // page boundary; the ends are given back at once.
  void* raw = ::mmap(nullptr, length + kHugePage, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (raw == MAP_FAILED) throw std::bad_alloc();
  const auto begin = reinterpret_cast<std::uintptr_t>(raw);
  const std::uintptr_t start = (begin + kHugePage - 1) & ~(kHugePage - 1);
  if (start > begin) ::munmap(raw, start - begin);
  if (const std::size_t tail = kHugePage - (start - begin); tail > 0)
    ::munmap(reinterpret_cast<void*>(start + length), tail);
  (void)::madvise(reinterpret_cast<void*>(start), length, MADV_HUGEPAGE);
  return reinterpret_cast<void*>(start);
}

void free_large(void* p, std::size_t bytes) noexcept {
  if (p == nullptr) return;
  if (bytes < kHugePage) {
    ::operator delete(p);
    return;
  }
  ::munmap(p, whole_huge_pages(bytes));
}

void return_free_memory() { ::malloc_trim(0); }

std::string take_answer_buffer(std::size_t expected) {
  std::string out;
  if (expected >= kLargeAnswerBytes) {
    Kept& k = kept();
    std::unique_lock lock(k.mutex);
    // A buffer being mapped is nearly ready: waiting costs less than mapping
    // another.
    k.prepared.wait(lock, [&k] { return !k.preparing; });
    if (k.buffer.capacity() >= expected) {
      out = std::move(k.buffer);
      k.buffer = std::string();
      out.clear();
      return out;
    }
  }
  // Some room over the estimate, so that a slightly longer answer than the
  // last still fits without moving.
  out.reserve(expected + expected / 16);
  if (expected >= kLargeAnswerBytes) advise_huge_pages(out);
  return out;
}

void map_pages_now(void* data, std::size_t bytes) {
  const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
  const auto begin = reinterpret_cast<std::uintptr_t>(data);
  const std::uintptr_t first = (begin + page - 1) & ~(page - 1);
  const std::uintptr_t end = (begin + bytes) & ~(page - 1);
  if (end <= first) return;
  // Huge pages where the range holds whole ones, mapped before the first
  // write: each page first touched costs this system far more than it writes.
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_HUGEPAGE);
  (void)::madvise(reinterpret_cast<void*>(first), end - first, MADV_POPULATE_WRITE);
}

void keep_answer_buffers() { kept().wanted = true; }

void recycle_answer_buffer(std::string buffer) {
  if (buffer.capacity() < kLargeAnswerBytes || !kept().wanted) return;
  std::lock_guard lock(kept().mutex);
  // The latest follows the library's size; the one it replaces is freed
  // with `buffer` once the lock is let go.
  kept().buffer.swap(buffer);
}

void release_answer_buffer() {
  std::string released;  // freed once the lock is let go
  std::lock_guard lock(kept().mutex);
  if (!kept().preparing) released.swap(kept().buffer);
}

void prepare_answer_buffer(std::size_t expected) {
  if (expected < kLargeAnswerBytes || !kept().wanted) return;
  Kept& k = kept();
  {
    std::lock_guard lock(k.mutex);
    if (k.preparing || k.buffer.capacity() >= expected) return;
    k.preparing = true;
  }
  auto prepare = [&k, expected] {
    std::string buffer;
    buffer.reserve(expected + expected / 16);
    map_pages_now(buffer.data(), buffer.capacity());
    {
      std::lock_guard lock(k.mutex);
      if (buffer.capacity() > k.buffer.capacity()) k.buffer.swap(buffer);
      k.preparing = false;
    }
    k.prepared.notify_all();
  };
  try {
    std::thread(prepare).detach();
  } catch (const std::system_error&) {
    std::lock_guard lock(k.mutex);
    k.preparing = false;  // no thread to be had: the first answer maps its own
  }
}

std::string executable_stamp() {
  struct stat st;
  if (::stat("/proc/self/exe", &st) != 0) return "unknown";
  return fmt::format("{}:{}.{:09}", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long>(st.st_mtim.tv_nsec));
}

}  // namespace tamber::platform
