#pragma once
// Unicode text rules used across modules (ICU underneath).
//
// Ill-formed UTF-8 is never an error here: white space is only ever recognised
// in well-formed sequences, and ill-formed bytes are kept as they are unless a
// function says it replaces them.

#include <string>
#include <string_view>
#include <vector>

namespace tamber {

// True for the code points of Unicode's White_Space property.
bool is_unicode_white_space(char32_t c);

// Removes White_Space code points from both ends of UTF-8 text.
std::string_view trim_unicode_white_space(std::string_view text);
// Removes White_Space code points from the start only.
std::string_view trim_leading_unicode_white_space(std::string_view text);
// Empty, or White_Space only.
inline bool is_unicode_blank(std::string_view text) { return trim_unicode_white_space(text).empty(); }

// Splits at runs of White_Space, drops empty pieces and joins the rest with
// single ASCII spaces.
std::string collapse_unicode_white_space(std::string_view text);

// A-Z to a-z only; every other byte is kept.
std::string lower_ascii(std::string_view text);
// Full Unicode lower-case mapping of the whole text, root locale (context rules
// such as the final sigma included).
std::string lower_unicode(std::string_view text);
// Full lower-case mapping of each code point on its own (no context rules);
// ill-formed sequences become U+FFFD.
std::string lower_unicode_each_char(std::string_view text);
// Full Unicode upper-case mapping, root locale.
std::string upper_unicode(std::string_view text);

// Well-formed UTF-8: no overlong forms, surrogates or values past U+10FFFF.
bool is_valid_utf8(std::string_view bytes);
// The text with every maximal ill-formed subsequence replaced by one U+FFFD.
std::string utf8_lossy(std::string_view bytes);

// Splits text at each of the separator bytes; empty pieces are kept.
std::vector<std::string_view> split_any(std::string_view text, std::string_view separators);

}  // namespace tamber
