/*
 * Maps free texts to canonical source tags and recognises the spellings that mark a vinyl rip. In
 * detect_source_tags each text is normalised, mapped to its canonical word and appended unless an
 * earlier result equals it ignoring ASCII case. The two marker tests share the alias table with
 * that mapping but accept different spellings and clean their input to different degrees.
 */
#include "library/source_tags.h"

#include <array>

#include "shared/text.h"
#include "library/vinyl_rip_aliases.h"

namespace tamber {
namespace {

// "_" and "-" become spaces, runs of white space collapse to one space, ASCII
// letters are lower-cased.
std::string normalize_entry(std::string_view text) {
  // Separators are replaced before the collapse so that mixed runs merge as well: "CD_-_Rip"
  // becomes "cd rip".
  std::string replaced(text);
  for (char& ch : replaced) {
    if (ch == '_' || ch == '-') ch = ' ';
  }
  return lower_ascii(collapse_unicode_white_space(replaced));
}

std::string map_entry(const std::string& normalized) {
  if (normalized == "cd" || normalized == "cd rip") return "cd-rip";
  if (normalized == "vinyl" || normalized == "vinyl rip") return "vinyl-rip";
  // The hyphenated spelling needs no test: normalize_entry has already turned hyphens into spaces.
  for (const auto& alias : kVinylRipAliases) {
    if (normalized == alias.joined || normalized == alias.spaced) return "vinyl-rip";
  }
  if (normalized == "download" || normalized == "digital purchase" ||
      normalized == "digital download") {
    return "digital-purchase";
  }
  static constexpr std::array<std::string_view, 9> kFormats{"wav", "aif",  "aac",  "mp3", "ogg",
                                                           "flac", "alac", "aiff", "opus"};
  for (auto f : kFormats) {
    if (normalized == f) {
      std::string upper(f);
      for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
      return upper;
    }
  }
  // Any other word is kept in hyphenated form: "web store" gives "web-store".
  std::string out = normalized;
  for (char& ch : out) {
    if (ch == ' ') ch = '-';
  }
  return out;
}

}  // namespace

std::vector<std::string> detect_source_tags(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    const std::string normalized = normalize_entry(text);
    if (normalized.empty()) continue;
    std::string tag = map_entry(normalized);
    // Compared after mapping, so different spellings of one source meet: "cd" and "CD-Rip" both
    // give "cd-rip", stored once.
    const std::string lowered = lower_ascii(tag);
    bool duplicate = false;
    for (const auto& existing : out) {
      if (lower_ascii(existing) == lowered) {
        duplicate = true;
        break;
      }
    }
    if (!duplicate) out.push_back(std::move(tag));
  }
  return out;
}

namespace library {

// Compares exact bytes, so the caller must trim and lower-case first. Spaced alias spellings are
// tested in is_vinyl_list_marker only.
bool is_vinyl_piece_marker(std::string_view piece) {
  if (piece == "vinyl" || piece == "vinyl-rip") return true;
  for (const auto& alias : kVinylRipAliases) {
    if (piece == alias.joined || piece == alias.hyphenated) return true;
  }
  return false;
}

bool is_vinyl_list_marker(std::string_view entry) {
  const std::string lowered = lower_ascii(trim_unicode_white_space(entry));
  if (lowered == "vinyl" || lowered == "vinyl rip" || lowered == "vinyl-rip") return true;
  for (const auto& alias : kVinylRipAliases) {
    if (lowered == alias.joined || lowered == alias.spaced || lowered == alias.hyphenated) {
      return true;
    }
  }
  return false;
}

}  // namespace library
}  // namespace tamber
