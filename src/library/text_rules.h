#pragma once
// Small text rules shared by the scan, the tag reader and the tag writers
// (internal to the library module).

#include <string>
#include <string_view>
#include <vector>

namespace tamber::library {

// True for the code points of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// Trims leading and trailing Unicode white space from UTF-8 text.
std::string_view trim_white_space(std::string_view text);
// Trims only leading Unicode white space.
std::string_view trim_leading_white_space(std::string_view text);

// Lower-cases the ASCII letters A-Z; every other byte is kept.
std::string ascii_lower(std::string_view text);

bool is_valid_utf8(std::string_view bytes);
// Replaces every ill-formed sequence with U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Unicode upper-casing of UTF-8 text (root locale).
std::string unicode_upper(std::string_view text);

// Splits text at any of the separator bytes.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

}  // namespace tamber::library
