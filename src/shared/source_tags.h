#pragma once
// Source tags: where a track's audio came from ("cd-rip", "vinyl-rip",
// "digital-purchase", a file format word, or any other word from the tags),
// and the recognisers of a vinyl rip. Pure rules shared by the tag reader, the
// library query and the album edits.

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamber {

// The further vinyl-rip aliases beyond "vinyl" / "vinyl rip" / "vinyl-rip", each
// in the three spellings that the rules compare. The interface keeps the same
// list in ui/src/library/vinylRipAliases.json; a test keeps the two in agreement.
struct VinylRipAlias {
  std::string_view joined;
  std::string_view spaced;
  std::string_view hyphenated;
};

inline constexpr std::array<VinylRipAlias, 1> kVinylRipAliases{{
    {"needledrop", "needle drop", "needle-drop"},
}};

// Canonical source-tag list of texts read from a file's tags: trimmed, aliases
// mapped, empty texts dropped, duplicates (ignoring ASCII case) dropped,
// first-seen order.
std::vector<std::string> detect_source_tags(const std::vector<std::string>& texts);

// A piece of a comment/keywords value that marks a vinyl rip (already trimmed
// and ASCII-lower-cased): "vinyl", "vinyl-rip" and the aliases' joined and
// hyphenated spellings.
bool is_vinyl_piece_marker(std::string_view lowered_piece);
// An entry of a source-tag list that marks a vinyl rip (trimmed and
// ASCII-lower-cased before the comparison).
bool is_vinyl_list_marker(std::string_view entry);
// True at the first entry of the list that marks a vinyl rip.
bool tags_mark_vinyl_rip(const std::vector<std::string>& tags);

// The canonical form of one source tag an album edit gives ("cd-rip",
// "vinyl-rip", "digital-purchase" or the folded text), or none when the text
// holds no tag. Folding: trimmed, runs of white space, '_', '-' and the dashes
// U+2010, U+2011, U+2013 and U+2014 become one '-', ASCII letters lower-cased.
std::optional<std::string> normalize_source_tag(std::string_view text);
// Each entry normalised, empty ones dropped, repeats (ASCII case ignored) dropped.
std::vector<std::string> canonical_source_tags(const std::vector<std::string>& tags);

}  // namespace tamber
