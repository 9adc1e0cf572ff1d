#pragma once
// Internal to src/shared/json: UTF-8 well-formedness of one sequence, on
// ICU's decoder as the other text rules are.

#include <unicode/utf8.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace tamber::json::detail {

// Bytes of the sequence starting at p (p < end, *p >= 0x80): the well-formed
// sequence, or else the maximal ill-formed subpart that one U+FFFD replaces
// (a truncated but otherwise valid sequence is one, every other bad byte one
// each). `valid` says which.
inline std::size_t utf8_sequence_at(const char* p, const char* end, bool& valid) {
  const auto n = static_cast<int32_t>(std::min<std::ptrdiff_t>(end - p, 4));
  int32_t i = 0;
  UChar32 c;
  U8_NEXT(reinterpret_cast<const uint8_t*>(p), i, n, c);
  valid = c >= 0;
  return static_cast<std::size_t>(i);
}

// Length of the well-formed UTF-8 sequence starting at p (p < end, *p >= 0x80),
// or 0 when the bytes there are not one (overlong forms, surrogates and values
// above U+10FFFF included).
inline std::size_t utf8_sequence_length(const char* p, const char* end) {
  bool valid = false;
  const std::size_t length = utf8_sequence_at(p, end, valid);
  return valid ? length : 0;
}

}  // namespace tamber::json::detail
