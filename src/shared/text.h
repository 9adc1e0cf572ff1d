#pragma once
// Unicode text rules used across modules (ICU underneath).

#include <string>
#include <string_view>

namespace tamber {

// Removes code points of Unicode's White_Space property from both ends of
// UTF-8 text. Ill-formed bytes are never trimmed.
std::string_view trim_unicode_white_space(std::string_view text);

// The text with every ill-formed UTF-8 sequence replaced by U+FFFD.
std::string utf8_lossy(std::string_view bytes);

}  // namespace tamber
