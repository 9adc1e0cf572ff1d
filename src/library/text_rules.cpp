/*
 * Decodes, trims, splits and converts text held as raw bytes that may not be valid UTF-8. The
 * trimming, validating and lossy-copy functions all step through the text with one strict decoder,
 * whose zero return marks a byte that starts no well-formed sequence, and each decides for itself
 * what to do with that byte. Trimming and splitting return views into the caller's buffer, so that
 * buffer must outlive the results. No state is kept between calls.
 */
#include "library/text_rules.h"

#include <unicode/unistr.h>
#include <unicode/locid.h>

namespace tamber::library {
namespace {

// Decodes one UTF-8 sequence at text[i]; returns its length, or 0 when it is
// ill-formed (overlong forms, surrogates and values past U+10FFFF included).
std::size_t decode_utf8(std::string_view text, std::size_t i, char32_t& out) {
  const auto b0 = static_cast<unsigned char>(text[i]);
  if (b0 < 0x80) {
    out = b0;
    return 1;
  }
  std::size_t len;
  char32_t cp;
  // The smallest code point that needs this length, used to refuse overlong forms: C0 80 decodes
  // to 0, below 0x80, and returns 0.
  char32_t min;
  if ((b0 & 0xE0) == 0xC0) {
    len = 2, cp = b0 & 0x1F, min = 0x80;
  } else if ((b0 & 0xF0) == 0xE0) {
    len = 3, cp = b0 & 0x0F, min = 0x800;
  } else if ((b0 & 0xF8) == 0xF0) {
    len = 4, cp = b0 & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  // Must come before the loop, which reads up to len - 1 bytes past i; a sequence cut off by the
  // end of the text counts as ill-formed.
  if (i + len > text.size()) return 0;
  for (std::size_t k = 1; k < len; ++k) {
    const auto b = static_cast<unsigned char>(text[i + k]);
    if ((b & 0xC0) != 0x80) return 0;
    cp = (cp << 6) | (b & 0x3F);
  }
  if (cp < min || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return 0;
  out = cp;
  return len;
}

}  // namespace

bool is_unicode_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F ||
         c == 0x205F || c == 0x3000;
}

std::string_view trim_leading_white_space(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(text, i, c);
    // An ill-formed byte counts as content, so trimming stops in front of it and `c`, which is
    // unset then, is not read.
    if (n == 0 || !is_unicode_white_space(c)) break;
    i += n;
  }
  return text.substr(i);
}

std::string_view trim_white_space(std::string_view text) {
  text = trim_leading_white_space(text);
  // Walk forward remembering where the last non-space sequence ended: UTF-8 is
  // not safely decodable backwards when the text is ill-formed.
  std::size_t end = 0;
  std::size_t i = 0;
  while (i < text.size()) {
    char32_t c;
    std::size_t n = decode_utf8(text, i, c);
    // An ill-formed byte is kept and passed one byte at a time: in "a", space, FF, space, `end`
    // goes from 1 to 3 and only the last space is dropped.
    if (n == 0) {
      n = 1;
      end = i + 1;
    } else if (!is_unicode_white_space(c)) {
      end = i + n;
    }
    i += n;
  }
  return text.substr(0, end);
}

std::string ascii_lower(std::string_view text) {
  std::string out(text);
  for (char& ch : out) {
    if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(bytes, i, c);
    if (n == 0) return false;
    i += n;
  }
  return true;
}

std::string utf8_lossy(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    char32_t c;
    const std::size_t n = decode_utf8(bytes, i, c);
    // Advancing by one byte gives one U+FFFD per bad byte: a text ending in the cut-off pair E2 82
    // gets two.
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::string unicode_upper(std::string_view text) {
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(
      icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  u.toUpper(icu::Locale::getRoot());
  std::string out;
  u.toUTF8String(out);
  return out;
}

std::vector<std::string_view> split_any(std::string_view text, std::string_view separators) {
  std::vector<std::string_view> out;
  std::size_t start = 0;
  // The extra pass at i == text.size() pushes the last piece. Empty pieces are kept: "a;;b" split
  // at ";" gives "a", "" and "b", and an empty text gives one empty piece.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || separators.find(text[i]) != std::string_view::npos) {
      out.push_back(text.substr(start, i - start));
      start = i + 1;
    }
  }
  return out;
}

}  // namespace tamber::library
