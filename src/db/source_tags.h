#pragma once
// The text form of a source-tag list in every column that holds one: a
// compact JSON array of strings, "[]" for none.

#include <string>
#include <string_view>
#include <vector>

namespace tamber::db {

std::string source_tags_to_json(const std::vector<std::string>& tags);

// Reads the text form back; an unreadable text (or one that is not an array
// of strings) reads as the empty list.
std::vector<std::string> parse_source_tags_json(std::string_view text);

}  // namespace tamber::db
