#pragma once
// Internal to src/shared/json: UTF-8 well-formedness of one sequence.

#include <cstddef>
#include <string_view>

namespace tamber::json::detail {

// Length of the well-formed UTF-8 sequence starting at p (p < end, *p >= 0x80),
// or 0 when the bytes there are not one (overlong forms, surrogates and values
// above U+10FFFF included).
inline std::size_t utf8_sequence_length(const char* p, const char* end) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(p[k]); };
  auto cont = [&](std::size_t k) { return (b(k) & 0xC0) == 0x80; };
  const unsigned char c = b(0);
  const std::size_t n = static_cast<std::size_t>(end - p);
  if (c >= 0xC2 && c <= 0xDF) return n >= 2 && cont(1) ? 2 : 0;
  if (c >= 0xE0 && c <= 0xEF) {
    if (n < 3) return 0;
    const unsigned char c1 = b(1);
    if (c == 0xE0 && c1 < 0xA0) return 0;
    if (c == 0xED && c1 > 0x9F) return 0;
    return cont(1) && cont(2) ? 3 : 0;
  }
  if (c >= 0xF0 && c <= 0xF4) {
    if (n < 4) return 0;
    const unsigned char c1 = b(1);
    if (c == 0xF0 && c1 < 0x90) return 0;
    if (c == 0xF4 && c1 > 0x8F) return 0;
    return cont(1) && cont(2) && cont(3) ? 4 : 0;
  }
  return 0;
}

}  // namespace tamber::json::detail
