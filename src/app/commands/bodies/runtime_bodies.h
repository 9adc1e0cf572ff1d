#pragma once
// Runtime information, external links and the user text of a failed
// MusicBrainz exchange.

#include <string>
#include <string_view>

#include "platform/shell_host.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::app::bodies {

// Version of the stored loudness measurements; a measurement of another
// version is measured again.
inline constexpr std::int64_t kLoudnessAnalysisVersion = 2;

RuntimeInfo get_runtime_info();

// Opens an http:// or https:// link (trimmed; scheme case-sensitive) through
// the shell's URL handler, as one argument and without waiting for it.
Status open_external_url(ShellHost& host, std::string_view url);

// The rate-limit message or the general one.
std::string musicbrainz_error_message(std::string_view error_text);

}  // namespace tamber::app::bodies
