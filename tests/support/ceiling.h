#pragma once

#include <chrono>

namespace tamber::testing {

// How long a test waits for an event (an answer, a file, a process exit, a state)
// before it fails. A sanitizer build on a loaded two-core machine can take many
// seconds for one step; a passing test never waits this long, so the ceiling
// only decides how soon a failing one ends.
inline constexpr std::chrono::milliseconds kWaitCeiling = std::chrono::minutes(3);

}  // namespace tamber::testing
