#pragma once
// The further vinyl-rip aliases beyond "vinyl" / "vinyl rip" / "vinyl-rip", each in
// the three spellings that the source-tag rules compare. Header-only so that every
// module that recognises vinyl rips (database, library, commands) reads one list.
// The interface keeps the same list in ui/src/library/vinylRipAliases.json; a test
// keeps the two in agreement.

#include <array>
#include <string_view>

namespace tamber {

struct VinylRipAlias {
  std::string_view joined;
  std::string_view spaced;
  std::string_view hyphenated;
};

inline constexpr std::array<VinylRipAlias, 1> kVinylRipAliases{{
    {"needledrop", "needle drop", "needle-drop"},
}};

}  // namespace tamber
