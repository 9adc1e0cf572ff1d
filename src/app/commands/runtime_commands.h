#pragma once
// Runtime information and external links; neither needs the state.

#include <cstdint>
#include <string_view>

#include "app/invocation.h"
#include "platform/shell_host.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_get_runtime_info(const Invocation& c);
CommandOutcome handle_open_external_url(const Invocation& c, std::string url);

// Version of the stored loudness measurements; a measurement of another
// version is measured again.
inline constexpr std::int64_t kLoudnessAnalysisVersion = 2;

RuntimeInfo get_runtime_info();

// Opens an http:// or https:// link (trimmed; scheme case-sensitive) through
// the shell's URL handler, as one argument and without waiting for it.
Status open_external_url(ShellHost& host, std::string_view url);

}  // namespace tamber::app
