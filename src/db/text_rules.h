#pragma once
// Text rules shared by the stores: Unicode white space, the case mappings the
// library uses for identity and search, and strict decimal reads.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace tamber::db {

// Trims Unicode White_Space at both ends (invalid UTF-8 is kept as it is).
std::string_view trim_unicode(std::string_view text);
inline bool is_blank(std::string_view text) { return trim_unicode(text).empty(); }

// Splits at runs of Unicode White_Space, drops empty pieces and joins the
// rest with single spaces.
std::string collapse_unicode_spaces(std::string_view text);

// Full Unicode lower-case mapping of the whole text (final sigma included).
std::string lower_full(std::string_view text);
// Full lower-case mapping of each character on its own (no context rules).
std::string lower_each_char(std::string_view text);
// A-Z to a-z only.
std::string lower_ascii(std::string_view text);

// An unsigned 32-bit decimal: an optional leading '+', then digits only.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text);

}  // namespace tamber::db
