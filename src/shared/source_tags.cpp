/*
 * Folds free-form source words into tags by two routes and recognises those that mean a vinyl rip.
 * Texts read from files go through detect_source_tags, which compares space-separated forms and
 * joins the result with hyphens at the end. Tags from an edit go through normalize_source_tag,
 * which folds to hyphens first and compares those. The routes have separate alias lists and don't
 * agree on every word: "digital" becomes "digital-purchase" only on the edit route. Both drop
 * duplicates and keep first-seen order.
 */
#include "shared/source_tags.h"

#include <unicode/utf8.h>

#include <algorithm>
#include <cstdint>
#include <unordered_set>
#include <utility>

#include "shared/text.h"

namespace tamber {
namespace {

// "_" and "-" become spaces, runs of white space collapse to one space, ASCII
// letters are lower-cased.
std::string normalize_entry(std::string_view text) {
  // Separators are replaced before the collapse, so mixed runs shrink together: "Needle_-Drop"
  // becomes "needle drop".
  std::string replaced(text);
  for (char& ch : replaced) {
    if (ch == '_' || ch == '-') ch = ' ';
  }
  return lower_ascii(collapse_unicode_white_space(replaced));
}

// Expects the output of normalize_entry: lower-case, with no '-' or '_'. That is why an alias's
// hyphenated spelling isn't compared here.
std::string map_entry(const std::string& normalized) {
  if (normalized == "cd" || normalized == "cd rip") return "cd-rip";
  if (normalized == "vinyl" || normalized == "vinyl rip") return "vinyl-rip";
  for (const auto& alias : kVinylRipAliases) {
    if (normalized == alias.joined || normalized == alias.spaced) return "vinyl-rip";
  }
  if (normalized == "download" || normalized == "digital purchase" || normalized == "digital download") {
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
  // An unknown word is kept as a tag of its own: "web store" becomes "web-store".
  std::string out = normalized;
  for (char& ch : out) {
    if (ch == ' ') ch = '-';
  }
  return out;
}

// U+2012 (figure dash) is deliberately not a separator.
bool is_separator(UChar32 cp) {
  // The decoder reports ill-formed bytes as a negative value; the sign test keeps that from being
  // cast to a huge char32_t.
  return (cp >= 0 && is_unicode_white_space(static_cast<char32_t>(cp))) || cp == '_' || cp == '-' || cp == 0x2010 ||
         cp == 0x2011 || cp == 0x2013 || cp == 0x2014;
}

}  // namespace

std::vector<std::string> detect_source_tags(const std::vector<std::string>& texts) {
  std::vector<std::string> out;
  for (const auto& text : texts) {
    const std::string normalized = normalize_entry(text);
    if (normalized.empty()) continue;
    std::string tag = map_entry(normalized);
    const std::string lowered = lower_ascii(tag);
    // Compared after mapping, so "Vinyl" and "needle-drop" both give "vinyl-rip" and leave one
    // entry.
    const bool duplicate =
        std::any_of(out.begin(), out.end(), [&](const std::string& existing) { return lower_ascii(existing) == lowered; });
    if (!duplicate) out.push_back(std::move(tag));
  }
  return out;
}

// A spaced spelling such as "vinyl rip" doesn't match; callers must pass text already folded to
// hyphens or joined.
bool is_vinyl_piece_marker(std::string_view piece) {
  if (piece == "vinyl" || piece == "vinyl-rip") return true;
  for (const auto& alias : kVinylRipAliases) {
    if (piece == alias.joined || piece == alias.hyphenated) return true;
  }
  return false;
}

bool is_vinyl_list_marker(std::string_view entry) {
  // Only the ends are trimmed; inner runs aren't collapsed, so "vinyl rip" with two spaces isn't a
  // marker.
  const std::string lowered = lower_ascii(trim_unicode_white_space(entry));
  if (lowered == "vinyl" || lowered == "vinyl rip" || lowered == "vinyl-rip") return true;
  for (const auto& alias : kVinylRipAliases) {
    if (lowered == alias.joined || lowered == alias.spaced || lowered == alias.hyphenated) return true;
  }
  return false;
}

bool tags_mark_vinyl_rip(const std::vector<std::string>& tags) {
  return std::any_of(tags.begin(), tags.end(), [](const std::string& tag) { return is_vinyl_list_marker(tag); });
}

std::optional<std::string> normalize_source_tag(std::string_view text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  const auto* bytes = reinterpret_cast<const uint8_t*>(trimmed.data());
  const auto length = static_cast<int32_t>(trimmed.size());
  std::string out;
  for (int32_t at = 0; at < length;) {
    int32_t next = at;
    UChar32 cp;
    // Moves next past one code point while at stays on its first byte, so the original bytes can
    // be copied below. It advances even on ill-formed input, so the loop ends.
    U8_NEXT(bytes, next, length, cp);
    if (is_separator(cp)) {
      // Leading separators are dropped and runs give one hyphen: in "Vinyl - Rip" the first space
      // adds it and the next two characters add nothing.
      if (!out.empty() && out.back() != '-') out.push_back('-');
    } else if (cp >= 'A' && cp <= 'Z') {
      out.push_back(static_cast<char>(cp - 'A' + 'a'));
    } else {
      // Ill-formed bytes are kept as they are and never separate.
      out.append(trimmed.substr(static_cast<std::size_t>(at), static_cast<std::size_t>(next - at)));
    }
    at = next;
  }
  while (!out.empty() && out.back() == '-') out.pop_back();
  // Text made only of separators, such as "--", ends here as no tag.
  if (out.empty()) return std::nullopt;
  if (out == "cd" || out == "cd-rip") return std::string("cd-rip");
  if (is_vinyl_piece_marker(out)) return std::string("vinyl-rip");
  if (out == "digital" || out == "download" || out == "digital-download" || out == "digital-purchase")
    return std::string("digital-purchase");
  return out;
}

std::vector<std::string> canonical_source_tags(const std::vector<std::string>& tags) {
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& tag : tags) {
    auto canonical = normalize_source_tag(tag);
    if (!canonical) continue;
    // The set only tests for repeats; kept holds the order, which the unordered set would lose.
    if (!seen.insert(lower_ascii(*canonical)).second) continue;
    kept.push_back(std::move(*canonical));
  }
  return kept;
}

}  // namespace tamber
