#pragma once
// Source tags: where a track's audio came from ("cd-rip", "vinyl-rip",
// "digital-purchase", a file format word, or any other word from the tags).

#include <string>
#include <string_view>
#include <vector>

namespace tamber {

// Canonical source-tag list of the given texts: trimmed, aliases mapped, empty
// texts dropped, duplicates (ignoring ASCII case) dropped, first-seen order.
std::vector<std::string> detect_source_tags(const std::vector<std::string>& texts);

namespace library {
// A piece of a comment/keywords value that marks a vinyl rip (already trimmed
// and ASCII-lower-cased): "vinyl", "vinyl-rip" and the aliases' joined and
// hyphenated spellings.
bool is_vinyl_piece_marker(std::string_view lowered_piece);
// An entry of a source-tag list that marks a vinyl rip (trimmed and
// ASCII-lower-cased before the comparison).
bool is_vinyl_list_marker(std::string_view entry);
}  // namespace library

}  // namespace tamber
