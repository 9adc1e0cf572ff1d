#include "platform/process_info.h"

#include <malloc.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <mutex>

#include <fmt/format.h>

namespace tamber::platform {

namespace {

std::mutex kept_mutex;
std::string kept_buffer;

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

}  // namespace

void return_free_memory() { ::malloc_trim(0); }

std::string take_answer_buffer(std::size_t expected) {
  std::string out;
  if (expected >= kLargeAnswerBytes) {
    std::lock_guard lock(kept_mutex);
    if (kept_buffer.capacity() >= expected) {
      out = std::move(kept_buffer);
      kept_buffer = std::string();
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

void recycle_answer_buffer(std::string buffer) {
  if (buffer.capacity() < kLargeAnswerBytes) return;
  std::lock_guard lock(kept_mutex);
  // The latest follows the library's size; the one it replaces is freed
  // with `buffer` once the lock is let go.
  kept_buffer.swap(buffer);
}

std::string executable_stamp() {
  struct stat st;
  if (::stat("/proc/self/exe", &st) != 0) return "unknown";
  return fmt::format("{}:{}.{:09}", static_cast<long long>(st.st_size), static_cast<long long>(st.st_mtim.tv_sec),
                     static_cast<long>(st.st_mtim.tv_nsec));
}

}  // namespace tamber::platform
