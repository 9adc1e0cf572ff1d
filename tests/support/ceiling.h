#pragma once

#include <chrono>
#include <string>

namespace tamber::testing {

// How long a test waits for an event (an answer, a file, a process exit, a state)
// before it fails. A sanitizer build on a loaded two-core machine can take many
// seconds for one step; a passing test never waits this long, so the ceiling
// only decides how soon a failing one ends.
inline constexpr std::chrono::milliseconds kWaitCeiling = std::chrono::minutes(3);

// The HTTP shell's option that lets mpv take up to the ceiling to start, for
// tests that need mpv running but are not about its start-up limit.
inline const std::string kMpvWaitOption = "--mpv-endpoint-wait-ms";
inline std::string mpv_wait_value() { return std::to_string(kWaitCeiling.count()); }
// The same for each reply, for tests not about the reply's bound.
inline const std::string kMpvReplyWaitOption = "--mpv-reply-wait-ms";

}  // namespace tamber::testing
