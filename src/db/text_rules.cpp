/*
 * Trims, collapses and lower-cases UTF-8 text and reads strict decimals. The white-space functions
 * walk code points with ICU's macros and return or copy slices of the input. The two Unicode
 * lower-casers share a shortcut through lower_ascii for pure ASCII and differ in context:
 * lower_full maps the text as a whole, lower_each_char one character at a time.
 */
#include "db/text_rules.h"

#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/locid.h>
#include <unicode/utf8.h>

#include <charconv>

namespace tamber::db {
namespace {

bool all_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

}  // namespace

// Returns a view into the caller's text, so that text must outlive the result.
std::string_view trim_unicode(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  int32_t begin = 0;
  while (begin < n) {
    int32_t i = begin;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = i;
  }
  int32_t end = n;
  while (end > begin) {
    int32_t i = end;
    UChar32 c;
    // Steps back no further than begin, so the two scans cannot cross; a text of only white space
    // already has begin at its end.
    U8_PREV(s, begin, i, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = i;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string collapse_unicode_spaces(std::string_view text) {
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  int32_t i = 0;
  while (i < n) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, n, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // A space is only noted here and written before the next kept character, so leading and
      // trailing runs vanish: "  a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    out.append(text.data() + start, static_cast<size_t>(i - start));
  }
  return out;
}

std::string lower_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}

std::string lower_full(std::string_view text) {
  // ASCII text, by far the common case, maps the same way without ICU.
  if (all_ascii(text)) return lower_ascii(text);
  // Straight on UTF-8 (no UTF-16 round trip): search lower-cases every title
  // of the library for each rule. One case map per thread, root locale.
  thread_local struct CaseMap {
    UCaseMap* map = nullptr;
    CaseMap() {
      UErrorCode status = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &status);
      // A null map sends lower_full to the UnicodeString fallback below.
      if (U_FAILURE(status)) map = nullptr;
    }
    ~CaseMap() {
      if (map) ucasemap_close(map);
    }
  } case_map;
  if (case_map.map != nullptr) {
    // Lower-casing can lengthen UTF-8, hence the spare room: 100 bytes of input get a buffer of
    // 158.
    std::string out(text.size() + text.size() / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = ucasemap_utf8ToLower(case_map.map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                             static_cast<int32_t>(text.size()), &status);
      // On overflow ICU reports the full length needed, so the second attempt gets a buffer of
      // exactly that size. The missing terminator there is only a warning, which U_SUCCESS
      // accepts.
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        out.assign(static_cast<size_t>(n), '\0');
        continue;
      }
      if (U_SUCCESS(status)) {
        out.resize(static_cast<size_t>(n));
        return out;
      }
      break;
    }
  }
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

// Without context a capital sigma at the end of a word becomes the ordinary small sigma, where
// lower_full gives the final form.
std::string lower_each_char(std::string_view text) {
  if (all_ascii(text)) return lower_ascii(text);
  const auto* s = reinterpret_cast<const uint8_t*>(text.data());
  const int32_t n = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  int32_t i = 0;
  while (i < n) {
    UChar32 c;
    U8_NEXT(s, i, n, c);
    // Ill-formed bytes become the replacement character here, unlike in trim_unicode and
    // collapse_unicode_spaces, which keep them.
    if (c < 0) c = 0xFFFD;
    icu::UnicodeString one(c);
    one.toLower(icu::Locale::getRoot());
    one.toUTF8String(out);
  }
  return out;
}

// from_chars takes no '+', so one is removed first: "+7" gives 7, while "+" and "++7" give
// nothing. 4294967295 is the largest value read; 4294967296 overflows and gives nothing.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

}  // namespace tamber::db
