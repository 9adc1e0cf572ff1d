#pragma once
// What the running process knows about itself: its memory and its executable.

#include <cstddef>
#include <string>

namespace tamber::platform {

// Answers of this size or more are worth returning memory after.
inline constexpr std::size_t kLargeAnswerBytes = 4u << 20;

// Gives the allocator's free pages back to the system, so that a large
// answer built and dropped does not leave the process that much bigger.
void return_free_memory();

// A buffer for an answer of about `expected` bytes, empty. Large answers
// reuse the one buffer handed back after the last large answer went out:
// its pages are already mapped, and mapping tens of megabytes afresh costs
// more than writing them. A new large buffer asks for huge pages.
std::string take_answer_buffer(std::size_t expected);
// Keeps a large answer's buffer for the next one (the latest only, so
// memory stays flat); a small one is simply dropped.
void recycle_answer_buffer(std::string buffer);

// Maps the whole pages of [data, data + bytes) now, huge ones where they fit,
// without changing their contents: for large fresh memory about to be
// written, where a first-touch fault for every small page costs far more
// than the writing.
void map_pages_now(void* data, std::size_t bytes);

// Size and modification time of the running executable: changes with every
// build, so results cached by one build are never taken for another's.
std::string executable_stamp();

}  // namespace tamber::platform
