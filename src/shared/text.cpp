/*
 * Trims, collapses, case-maps, checks and splits UTF-8 text. The loops over code points use ICU's
 * U8_NEXT and U8_PREV, which report an ill-formed sequence as a negative code point; each function
 * then decides whether to keep, replace or reject it. Offsets are int32_t, as ICU takes them, so a
 * text has to be shorter than 2 GiB. Trimming and splitting return views into the caller's bytes,
 * which must outlive the result.
 */
#include "shared/text.h"

#include <unicode/locid.h>
#include <unicode/uchar.h>
#include <unicode/ucasemap.h>
#include <unicode/unistr.h>
#include <unicode/utf8.h>

namespace tamber {
namespace {

bool all_ascii(std::string_view text) {
  // char may be signed: without the cast below, bytes from 0x80 up would compare as negative and
  // pass for ASCII.
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

const uint8_t* bytes_of(std::string_view text) { return reinterpret_cast<const uint8_t*>(text.data()); }

// Offset past the White_Space code points at the start of text[begin, length).
int32_t skip_leading_white_space(std::string_view text, int32_t begin) {
  const auto* s = bytes_of(text);
  const auto length = static_cast<int32_t>(text.size());
  while (begin < length) {
    // U8_NEXT advances a copy, so begin moves only once the code point has proved to be white
    // space.
    int32_t next = begin;
    UChar32 c;
    U8_NEXT(s, next, length, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    begin = next;
  }
  return begin;
}

// Works through UTF-16, where fromUTF8 has already turned ill-formed input into U+FFFD.
std::string icu_lower(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toLower(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

}  // namespace

bool is_unicode_white_space(char32_t c) { return u_isUWhiteSpace(static_cast<UChar32>(c)); }

std::string_view trim_leading_unicode_white_space(std::string_view text) {
  return text.substr(static_cast<size_t>(skip_leading_white_space(text, 0)));
}

std::string_view trim_unicode_white_space(std::string_view text) {
  const auto* s = bytes_of(text);
  const int32_t begin = skip_leading_white_space(text, 0);
  int32_t end = static_cast<int32_t>(text.size());
  // Stops at begin, so a text of white space alone, whose begin is already its end, gives an empty
  // view.
  while (end > begin) {
    int32_t prev = end;
    UChar32 c;
    U8_PREV(s, begin, prev, c);
    if (c < 0 || !u_isUWhiteSpace(c)) break;
    end = prev;
  }
  return text.substr(static_cast<size_t>(begin), static_cast<size_t>(end - begin));
}

std::string collapse_unicode_white_space(std::string_view text) {
  const auto* s = bytes_of(text);
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  bool pending_space = false;
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c >= 0 && u_isUWhiteSpace(c)) {
      // A run is noted here and written as one space before the next kept code point. Leading
      // white space is not noted because out is still empty, and a trailing run is never written:
      // "  a \t b " gives "a b".
      pending_space = !out.empty();
      continue;
    }
    if (pending_space) out.push_back(' ');
    pending_space = false;
    // Copies the original bytes rather than re-encoding c, which keeps ill-formed ones as they
    // were.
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

std::string lower_unicode(std::string_view text) {
  // ASCII text, by far the common case, maps the same way without ICU.
  if (all_ascii(text)) return lower_ascii(text);
  // Straight on UTF-8 (no UTF-16 round trip): search lower-cases every title
  // of the library for each rule. One case map per thread, root locale.
  thread_local struct CaseMap {
    UCaseMap* map = nullptr;
    CaseMap() {
      UErrorCode status = U_ZERO_ERROR;
      map = ucasemap_open("", 0, &status);
      // A null map sends this thread's non-ASCII texts to icu_lower.
      if (U_FAILURE(status)) map = nullptr;
    }
    ~CaseMap() {
      if (map) ucasemap_close(map);
    }
  } case_map;
  if (case_map.map != nullptr) {
    // Lower-casing can lengthen UTF-8: U+023A has two bytes, its lower case U+2C65 three. The
    // first guess leaves half as much again plus 8 bytes, so 10 bytes of text get 23.
    std::string out(text.size() + text.size() / 2 + 8, '\0');
    for (int attempt = 0; attempt < 2; ++attempt) {
      UErrorCode status = U_ZERO_ERROR;
      const int32_t n = ucasemap_utf8ToLower(case_map.map, out.data(), static_cast<int32_t>(out.size()), text.data(),
                                             static_cast<int32_t>(text.size()), &status);
      if (status == U_BUFFER_OVERFLOW_ERROR) {
        // On overflow n is the full length needed, so the second attempt fits. Having no room for
        // a terminating null is merely a warning, which U_SUCCESS accepts.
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
  return icu_lower(text);
}

std::string lower_unicode_each_char(std::string_view text) {
  if (all_ascii(text)) return lower_ascii(text);
  const auto* s = bytes_of(text);
  const auto length = static_cast<int32_t>(text.size());
  std::string out;
  out.reserve(text.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) c = 0xFFFD;
    icu::UnicodeString one(c);
    // Mapped in a string of its own, a capital sigma that ends a word becomes the ordinary small
    // sigma, not the final form.
    one.toLower(icu::Locale::getRoot());
    // toUTF8String appends, so out grows by one mapped code point a turn.
    one.toUTF8String(out);
  }
  return out;
}

std::string upper_unicode(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  // The result can be longer than the input: a sharp s becomes "SS".
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  const auto* s = bytes_of(bytes);
  const auto length = static_cast<int32_t>(bytes.size());
  for (int32_t i = 0; i < length;) {
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  const auto* s = bytes_of(bytes);
  const auto length = static_cast<int32_t>(bytes.size());
  std::string out;
  out.reserve(bytes.size());
  for (int32_t i = 0; i < length;) {
    const int32_t start = i;
    UChar32 c;
    U8_NEXT(s, i, length, c);
    if (c < 0) {
      // U+FFFD in UTF-8.
      out += "\xEF\xBF\xBD";
    } else {
      out.append(bytes.substr(static_cast<size_t>(start), static_cast<size_t>(i - start)));
    }
  }
  return out;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // Runs one step past the last byte so that the end closes the last piece: "a,,b" split at ","
  // gives "a", "" and "b", and an empty text gives one empty piece. The end is tested first, so
  // text[i] is not read there.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace tamber
