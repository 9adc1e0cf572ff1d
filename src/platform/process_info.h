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

// Size and modification time of the running executable: changes with every
// build, so results cached by one build are never taken for another's.
std::string executable_stamp();

}  // namespace tamber::platform
