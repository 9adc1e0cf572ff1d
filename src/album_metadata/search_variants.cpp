/*
 * Derives shorter or simpler search texts from an album title or an artist credit.
 * album_title_variants cuts one tail per round, trying a bracketed edition label, then an edition
 * label after a separator, then a long parenthesised tail, and records each form until nothing
 * more comes off. split_artist_names works through a queue in which the pieces of each split are
 * examined again. The helpers pass views into the caller's text, and only the results are copied
 * into strings.
 */
#include "album_metadata/search_variants.h"

#include <array>
#include <deque>
#include <optional>
#include <set>

#include "shared/text.h"

namespace tamber::album_metadata {

namespace {

// is_edition_label looks for these inside lower-cased text, so entries must be lower case.
constexpr std::array<std::string_view, 14> kEditionWords = {
    "anthology", "anniversary", "bonus",      "collector", "deluxe",  "edition",      "expanded",
    "extended",  "reissue",     "remaster",   "remastered", "special", "super deluxe", "version"};

constexpr std::array<std::string_view, 4> kTitleSeparators = {" - ", " \u2013 ", " \u2014 ", ": "};

// The blanks keep names such as "Alexandra" whole, although "and" occurs in them; ";" and ","
// split wherever they stand.
constexpr std::array<std::string_view, 10> kArtistSeparators = {
    " feat. ", " featuring ", " ft. ", " with ", " & ", " and ", " x ", " \u00d7 ", ";", ","};

// Keeps leading white space. The length comes from where the trimmed view ends inside `text`, so
// the empty case is settled before its pointer is used.
std::string_view trim_end(std::string_view text) {
  std::string_view trimmed = trim_unicode_white_space(text);
  if (trimmed.empty()) return {};
  return text.substr(0, static_cast<std::size_t>(trimmed.data() + trimmed.size() - text.data()));
}

// Maximal runs of non-white-space characters.
std::size_t count_words(std::string_view text) {
  std::string collapsed = collapse_unicode_white_space(text);
  if (collapsed.empty()) return 0;
  std::size_t words = 1;
  for (char c : collapsed) words += c == ' ' ? 1 : 0;
  return words;
}

std::optional<std::string_view> strip_bracket_group(std::string_view current) {
  std::string_view text = trim_end(current);
  if (text.empty()) return std::nullopt;
  char close = text.back();
  if (close != ')' && close != ']') return std::nullopt;
  char open = close == ')' ? '(' : '[';
  std::size_t at = text.rfind(open);
  if (at == std::string_view::npos) return std::nullopt;
  // Leaves out both brackets: in "Album (Deluxe)" the length is 14 and `at` is 6, so the 6
  // characters of "Deluxe" are tested.
  if (!is_edition_label(text.substr(at + 1, text.size() - at - 2))) return std::nullopt;
  std::string_view head = trim_end(text.substr(0, at));
  // A title that is nothing but a label, such as "(Deluxe)", is left alone.
  if (head.empty()) return std::nullopt;
  return head;
}

std::optional<std::string_view> strip_edition_suffix(std::string_view current) {
  for (std::string_view separator : kTitleSeparators) {
    std::size_t at = current.rfind(separator);
    // Each separator is tried at its last occurrence only, and a failed one passes the turn to the
    // next.
    if (at == std::string_view::npos) continue;
    if (!is_edition_label(current.substr(at + separator.size()))) continue;
    std::string_view head = trim_end(current.substr(0, at));
    if (!head.empty()) return head;
  }
  return std::nullopt;
}

std::optional<std::string_view> strip_long_parenthesised_tail(std::string_view current) {
  std::string_view text = trim_end(current);
  if (text.empty() || text.back() != ')') return std::nullopt;
  std::size_t at = text.rfind('(');
  if (at == std::string_view::npos) return std::nullopt;
  std::string_view inner = trim_unicode_white_space(text.substr(at + 1, text.size() - at - 2));
  std::string_view head = trim_end(text.substr(0, at));
  // Needs no edition word, only three words or more: "Album (Songs from Home)" becomes "Album",
  // while "Album (Part Two)" stays.
  if (head.empty() || inner.empty() || count_words(inner) < 3) return std::nullopt;
  return head;
}

// Splits at every occurrence of `separator`, left to right, without overlaps.
std::vector<std::string_view> split_at(std::string_view text, std::string_view separator) {
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  // `separator` must not be empty, or `start` would never advance. Adjacent separators yield empty
  // pieces.
  for (std::size_t at = text.find(separator); at != std::string_view::npos;
       at = text.find(separator, start)) {
    pieces.push_back(text.substr(start, at - start));
    start = at + separator.size();
  }
  pieces.push_back(text.substr(start));
  return pieces;
}

}  // namespace

bool is_edition_label(std::string_view text) {
  std::string folded = lower_ascii(trim_unicode_white_space(text));
  if (folded.empty()) return false;
  for (std::string_view word : kEditionWords) {
    if (folded.find(word) != std::string::npos) return true;
  }
  return false;
}

std::vector<std::string> album_title_variants(std::string_view title) {
  std::vector<std::string> variants;
  std::string_view current = trim_unicode_white_space(title);
  if (current.empty()) return variants;
  variants.emplace_back(current);
  // Ends because every step leaves a shorter, non-empty text. "Album (Songs from Home) [Deluxe
  // Edition]" gives itself, "Album (Songs from Home)" and "Album".
  while (true) {
    std::optional<std::string_view> shorter = strip_bracket_group(current);
    if (!shorter) shorter = strip_edition_suffix(current);
    if (!shorter) shorter = strip_long_parenthesised_tail(current);
    if (!shorter) return variants;
    current = *shorter;
    variants.emplace_back(current);
  }
}

std::vector<std::string> split_artist_names(std::string_view credit) {
  std::vector<std::string> names;
  std::string_view whole = trim_unicode_white_space(credit);
  if (whole.empty()) return names;
  std::deque<std::string_view> pending{whole};
  std::set<std::string> seen;
  while (!pending.empty()) {
    std::string_view text = trim_unicode_white_space(pending.front());
    pending.pop_front();
    if (text.empty()) continue;
    // A name met before, in whatever ASCII case, is neither listed nor split again.
    if (!seen.insert(lower_ascii(text)).second) continue;
    names.emplace_back(text);
    // Every separator is applied to the same text, not just the first that fits: "A & B, C" queues
    // "A", "B, C", "A & B" and " C".
    for (std::string_view separator : kArtistSeparators) {
      if (text.find(separator) == std::string_view::npos) continue;
      for (std::string_view piece : split_at(text, separator)) {
        if (!is_unicode_blank(piece)) pending.push_back(piece);
      }
    }
  }
  return names;
}

}  // namespace tamber::album_metadata
