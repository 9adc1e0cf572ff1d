#pragma once
// What the running process knows about itself: its memory and its executable.

#include <cstddef>
#include <new>
#include <string>
#include <vector>

namespace tamber::platform {

// Answers of this size or more are worth returning memory after.
inline constexpr std::size_t kLargeAnswerBytes = 4u << 20;

// Gives the allocator's free pages back to the system, so that a large
// answer built and dropped does not leave the process that much bigger.
void return_free_memory();

// Buffers for large answers joined into one text. A shell sends most large
// answers from where their pieces lie; one that joins some of them (the
// window, for an answer it hands over whole) asks once for their buffers to
// be kept: until then nothing is prepared or kept, and each is fresh.
void keep_answer_buffers();
// A buffer for an answer of about `expected` bytes, empty. Large answers
// reuse the one buffer handed back after the last large answer went out:
// its pages are already mapped, and mapping tens of megabytes afresh costs
// more than writing them. A new large buffer asks for huge pages.
std::string take_answer_buffer(std::size_t expected);
// Maps the pages of a buffer for a large answer of about `expected` bytes on
// a thread of its own, to serve the next large answer (which waits for it if
// it is still being mapped); nothing when a kept buffer is large enough.
void prepare_answer_buffer(std::size_t expected);
// Keeps a large answer's buffer for the next one (the latest only, so
// memory stays flat); a small one is simply dropped.
void recycle_answer_buffer(std::string buffer);
// Gives the kept buffer back to the system, once answers have stopped coming
// for a while (nothing while one is being mapped).
void release_answer_buffer();

// Maps the whole pages of [data, data + bytes) now, huge ones where they fit,
// without changing their contents: for large fresh memory about to be
// written, where a first-touch fault for every small page costs far more
// than the writing.
void map_pages_now(void* data, std::size_t bytes);

// Memory for large arrays: from 2 MiB up, whole huge pages of a mapping of
// their own where the system gives them (each first touch of a 4 KiB page is
// costly, and a large library's records are tens of megabytes), handed back
// to the system when freed; smaller sizes come from the allocator. Throws
// std::bad_alloc as operator new does.
void* allocate_large(std::size_t bytes);
void free_large(void* p, std::size_t bytes) noexcept;

template <class T>
struct LargeAllocator {
  using value_type = T;
  LargeAllocator() = default;
  template <class U>
  LargeAllocator(const LargeAllocator<U>&) noexcept {}
  T* allocate(std::size_t n) {
    if (n > static_cast<std::size_t>(-1) / sizeof(T)) throw std::bad_array_new_length();
    return static_cast<T*>(allocate_large(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept { free_large(p, n * sizeof(T)); }
  template <class U>
  bool operator==(const LargeAllocator<U>&) const noexcept {
    return true;
  }
};

template <class T>
using LargeVector = std::vector<T, LargeAllocator<T>>;

// Size and modification time of the running executable: changes with every
// build, so results cached by one build are never taken for another's.
std::string executable_stamp();

}  // namespace tamber::platform
