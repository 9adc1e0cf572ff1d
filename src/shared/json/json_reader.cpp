/*
 * Reads JSON piece by piece from three kinds of input: raw text, an nlohmann::json tree and a
 * BufferedValue tree. Each source keeps a cursor on the current value; begin_object or begin_array
 * checks the container, and each next_key or next_element call then puts the cursor on the
 * following child, with the progress held in a state object owned by the caller. The text source
 * has a single forward position, so a value must be consumed before the next step, while the tree
 * sources only repoint a pointer. Text can also be copied into a BufferedValue first and read from
 * there later. Text errors are built by rescanning the input for line and column, and all sources
 * share the same wording helpers for mismatched values.
 */
#include "shared/json/json_reader.h"

#include <charconv>
#include <cstring>
#include <cmath>
#include <limits>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <nlohmann/json.hpp>

#include "shared/json/detail/utf8_scan.h"

namespace tamber::json {
namespace {

// Nesting allowed in buffered copies (the depth a recursive build may reach).
constexpr int kMaxDepth = 128;

// The message depends on what was due when input ran out, not just on the open bracket: after a
// comma in a list or object the next item is due, so kEofValue is reported there instead of the
// list or object text.
constexpr std::string_view kEofValue = "EOF while parsing a value";
constexpr std::string_view kEofList = "EOF while parsing a list";
constexpr std::string_view kEofObject = "EOF while parsing an object";
constexpr std::string_view kEofString = "EOF while parsing a string";
constexpr std::string_view kExpectedValue = "expected value";
constexpr std::string_view kTrailingComma = "trailing comma";
constexpr std::string_view kTrailingCharacters = "trailing characters";
constexpr std::string_view kInvalidNumber = "invalid number";
constexpr std::string_view kOutOfRange = "number out of range";
constexpr std::string_view kControlChar = "control character (\\u0000-\\u001F) found while parsing a string";
constexpr std::string_view kInvalidUnicode = "invalid unicode code point";
constexpr std::string_view kInvalidEscape = "invalid escape";
constexpr std::string_view kLoneSurrogate = "lone leading surrogate in hex escape";
constexpr std::string_view kEndOfHexEscape = "unexpected end of hex escape";
constexpr std::string_view kRecursion = "recursion limit exceeded";

// Takes an int so the -1 that peek_ws returns at the end of input can be passed in and simply
// compares as no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// Encodes one code point, picking 1 to 4 bytes by its size. For example 0x20AC falls in the
// three-byte range and gives E2 82 AC. Surrogates are not checked here; parse_string rejects lone
// ones and joins pairs before calling.
void append_utf8(std::string& out, std::uint32_t cp) {
  if (cp < 0x80) {
    out.push_back(static_cast<char>(cp));
  } else if (cp < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (cp >> 6)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else if (cp < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (cp >> 12)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (cp >> 18)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((cp >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
  }
}

// Decimal exponent of the first significant digit of a float literal, used only
// to tell an overflow (error) from an underflow (zero) after from_chars.
long magnitude_of(std::string_view lit) {
  // Works on the digits alone. "123.4e5" has 3 integer digits and exponent 5, giving 5 + 3 - 1 =
  // 7; "0.001e400" has no significant integer digit and 2 leading fraction zeros, giving 400 - 2 -
  // 1 = 397.
  std::size_t i = 0;
  if (i < lit.size() && lit[i] == '-') ++i;
  long int_digits = 0;
  long leading_frac_zeros = 0;
  bool seen_significant = false;
  for (; i < lit.size() && is_digit(lit[i]); ++i) {
    // A leading zero is not counted, so "0.5" leaves int_digits at 0 and the fraction branch
    // decides the result.
    if (lit[i] != '0' || seen_significant) {
      seen_significant = true;
      ++int_digits;
    }
  }
  if (i < lit.size() && lit[i] == '.') {
    ++i;
    for (; i < lit.size() && is_digit(lit[i]); ++i) {
      if (!seen_significant) {
        if (lit[i] == '0') ++leading_frac_zeros;
        else seen_significant = true;
      }
    }
  }
  long exp = 0;
  if (i < lit.size() && (lit[i] == 'e' || lit[i] == 'E')) {
    ++i;
    bool neg = false;
    if (i < lit.size() && (lit[i] == '+' || lit[i] == '-')) neg = lit[i++] == '-';
    for (; i < lit.size() && is_digit(lit[i]); ++i) {
      // Digits stop being added once exp reaches 100000, so it stays below one million and cannot
      // overflow however long the exponent is. The sign and rough size are all the caller needs.
      if (exp < 100000) exp = exp * 10 + (lit[i] - '0');
    }
    if (neg) exp = -exp;
  }
  return int_digits > 0 ? exp + int_digits - 1 : exp - leading_frac_zeros - 1;
}

std::string describe_bool(bool b) { return b ? "boolean `true`" : "boolean `false`"; }

}  // namespace

// ---------------------------------------------------------------------------
// Messages.

std::string describe_number(const Number& n) {
  // 32 characters hold any 64-bit integer, which needs at most 20 with its sign. to_chars writes
  // no terminator, so the string is cut at r.ptr.
  char buf[32];
  switch (n.form) {
    case Number::Form::unsigned_int: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.u);
      return "integer `" + std::string(buf, r.ptr) + "`";
    }
    case Number::Form::negative_int: {
      auto r = std::to_chars(buf, buf + sizeof buf, n.i);
      return "integer `" + std::string(buf, r.ptr) + "`";
    }
    case Number::Form::big_int:
      // No 64-bit integer holds this value, so the literal is echoed as it was stored in text.
      return "integer `" + std::string(n.text) + "`";
    case Number::Form::floating:
      break;
  }
  return "floating point `" + format_f64(n.f) + "`";
}

// Quotes the string for an error message and escapes what would break the line or the quoting.
// Bytes from 0x80 up are copied unchanged, so valid UTF-8 stays readable.
std::string describe_string(std::string_view s) {
  static constexpr char hex[] = "0123456789abcdef";
  std::string out = "string \"";
  for (char ch : s) {
    unsigned char c = static_cast<unsigned char>(ch);
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      case '\0': out += "\\0"; break;
      default:
        if (c < 0x20 || c == 0x7F) {
          out += "\\u{";
          if (c >= 0x10) out.push_back(hex[c >> 4]);
          out.push_back(hex[c & 0xF]);
          out.push_back('}');
        } else {
          out.push_back(ch);
        }
    }
  }
  out.push_back('"');
  return out;
}

// The wording follows the number of names: none, one, "`a` or `b`" for two, and "one of `a`, `b`,
// `c`" from three up. Names appear in the order given.
std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> values) {
  std::string out = "unknown variant `" + std::string(given) + "`, ";
  if (values.empty()) return out + "there are no variants";
  out += "expected ";
  if (values.size() == 1) return out + "`" + std::string(values[0]) + "`";
  if (values.size() == 2) return out + "`" + std::string(values[0]) + "` or `" + std::string(values[1]) + "`";
  out += "one of ";
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (i) out += ", ";
    out += "`";
    out += values[i];
    out += "`";
  }
  return out;
}

std::string invalid_type_message(std::string_view found, std::string_view expected) {
  return "invalid type: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_value_message(std::string_view found, std::string_view expected) {
  return "invalid value: " + std::string(found) + ", expected " + std::string(expected);
}

std::string invalid_length_message(std::size_t n, std::string_view expected) {
  return "invalid length " + std::to_string(n) + ", expected " + std::string(expected);
}

// Expects a complete integer literal such as parse_number stores for big_int. Returns false when
// the value is beyond the range of double, for instance a 400-digit integer; smaller ones are
// rounded to the nearest double.
bool big_int_to_double(std::string_view text, double& out) {
  auto r = std::from_chars(text.data(), text.data() + text.size(), out);
  return r.ec == std::errc();
}

// Converting a double that lies outside the range of float is undefined in C++, so such values are
// rounded by hand instead of being cast.
float narrow_to_f32(double d) {
  constexpr double max = std::numeric_limits<float>::max();
  // Halfway between FLT_MAX and the next power of two: from here on the value
  // rounds to infinity (FLT_MAX has an odd mantissa, so a tie goes up).
  constexpr double overflow = 340282356779733661637539395458142568448.0;  // 2^128 - 2^103
  // NaN has to be caught first: both comparisons below are false for it, and it would come out as
  // FLT_MAX.
  if (std::isnan(d)) return std::numeric_limits<float>::quiet_NaN();
  double a = std::fabs(d);
  if (a <= max) return static_cast<float>(d);
  // Values just above FLT_MAX but below the halfway point round back down to it: 3.4028235e38
  // gives FLT_MAX, while 3.41e38 gives infinity. The sign is put back on the next line because the
  // comparison used the absolute value.
  float r = a >= overflow ? std::numeric_limits<float>::infinity() : std::numeric_limits<float>::max();
  return d < 0 ? -r : r;
}

// ---------------------------------------------------------------------------
// Text source.

Error TextSource::error(std::string_view message) const {
  // Counts from the start of the input on every call, which keeps the parsing itself free of line
  // tracking. The column is the number of bytes, not characters, consumed on the current line.
  // That is why parsing code steps over an offending byte before calling this: with "[x" and x
  // consumed, the column is 2.
  std::size_t line = 1, column = 0;
  for (const char* p = begin_; p < pos_; ++p) {
    if (*p == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return Error(std::string(message) + " at line " + std::to_string(line) + " column " + std::to_string(column));
}

Error TextSource::peek_error(std::string_view message) const {
  // Moves a copy past the byte that was only peeked at, so the column includes it while the real
  // position stays where it is. At the end of input there is nothing to step over and the last
  // position is reported.
  TextSource at = *this;
  if (at.pos_ < end_) ++at.pos_;
  return at.error(message);
}

// Decides from the first byte after whitespace and does not consume it. A result of boolean or
// null therefore only means that the value starts with the right letter; the spelling is checked
// when the value is read.
Status TextSource::peek_kind(Kind& kind) {
  int c = peek_ws();
  switch (c) {
    case -1: return peek_error(kEofValue);
    case 'n': kind = Kind::null; return {};
    case 't':
    case 'f': kind = Kind::boolean; return {};
    case '"': kind = Kind::string; return {};
    case '[': kind = Kind::array; return {};
    case '{': kind = Kind::object; return {};
    default:
      if (c == '-' || is_digit(c)) {
        kind = Kind::number;
        return {};
      }
      return peek_error(kExpectedValue);
  }
}

// Matches the remaining letters of null, true or false; the caller has already consumed the first.
// It does not look at what follows, so in "nullx" the x is left for whatever reads next.
Status TextSource::parse_ident(std::string_view rest) {
  for (char ch : rest) {
    if (pos_ == end_) return error(kEofValue);
    if (*pos_ != ch) {
      ++pos_;
      return error("expected ident");
    }
    ++pos_;
  }
  return {};
}

// Starts just after the opening quote and ends just after the closing one. The result is a view,
// either into the input or, if the string has an escape, into scratch_. The next string with an
// escape overwrites scratch_, so a caller that needs the text longer must copy it first.
Status TextSource::parse_string(std::string_view& out) {
  const char* start = pos_;
  // Fast path: no escapes, the text is a slice of the input.
  while (pos_ != end_) {
    // Plain ASCII bytes in blocks (no quote, backslash, control or non-ASCII
    // byte among them); the byte loop below handles the rest.
#if defined(__SSE2__)
    while (end_ - pos_ >= 16) {
      // The load may be unaligned, since a string can start at any address. The loop condition
      // guarantees 16 readable bytes.
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(pos_));
      // As signed bytes, non-ASCII bytes are negative: one compare finds them
      // together with the control characters.
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        // The mask has one bit per byte, lowest bit first, so the count of trailing zeros is the
        // offset of the first special byte: a mask of 0x20 moves the position by 5. The builtin is
        // undefined for zero, hence the test before it.
        pos_ += __builtin_ctz(static_cast<unsigned>(mask));
        break;
      }
      pos_ += 16;
    }
#endif
    while (end_ - pos_ >= 8) {
      constexpr std::uint64_t ones = 0x0101010101010101ull, highs = 0x8080808080808080ull;
      std::uint64_t w;
      // memcpy reads the word without alignment or aliasing trouble. Byte order does not matter,
      // because only the question whether any byte is special is answered.
      std::memcpy(&w, pos_, 8);
      // Nonzero exactly when some byte of v is zero. A borrow can also flag a byte above a real
      // zero, so the result tells that there is a match but not reliably where.
      auto zero_byte = [&](std::uint64_t v) { return (v - ones) & ~v & highs; };
      // XOR with a repeated character turns each matching byte into zero for zero_byte. The third
      // term finds bytes below 0x20, whose subtraction borrows into the high bit, and the last one
      // finds non-ASCII bytes. On a hit the position stays put and the code below looks at single
      // bytes.
      std::uint64_t special = zero_byte(w ^ (ones * '"')) | zero_byte(w ^ (ones * '\\')) |
                              ((w - ones * 0x20) & ~w & highs) | (w & highs);
      if (special) break;
      pos_ += 8;
    }
    if (pos_ == end_) break;
    unsigned char c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      out = std::string_view(start, static_cast<std::size_t>(pos_ - start));
      ++pos_;
      return {};
    }
    // The position stays on the backslash; the second loop decodes it after the text before it has
    // been copied.
    if (c == '\\') break;
    if (c < 0x20) {
      ++pos_;
      return error(kControlChar);
    }
    if (c >= 0x80) {
      std::size_t len = detail::utf8_sequence_length(pos_, end_);
      // A bad sequence is reported at its first byte, so only that byte is stepped over.
      if (len == 0) {
        ++pos_;
        return error(kInvalidUnicode);
      }
      pos_ += len;
    } else {
      ++pos_;
    }
  }
  if (pos_ == end_) return error(kEofString);

  // The first escape was found. Everything before it is already validated and is copied as is;
  // assign also drops the previous string, which ends the life of any earlier view into scratch_.
  scratch_.assign(start, pos_);
  for (;;) {
    if (pos_ == end_) return error(kEofString);
    unsigned char c = static_cast<unsigned char>(*pos_);
    if (c == '"') {
      ++pos_;
      out = scratch_;
      return {};
    }
    if (c == '\\') {
      ++pos_;
      if (pos_ == end_) return error(kEofString);
      char e = *pos_++;
      switch (e) {
        case '"': scratch_.push_back('"'); break;
        case '\\': scratch_.push_back('\\'); break;
        case '/': scratch_.push_back('/'); break;
        case 'b': scratch_.push_back('\b'); break;
        case 'f': scratch_.push_back('\f'); break;
        case 'n': scratch_.push_back('\n'); break;
        case 'r': scratch_.push_back('\r'); break;
        case 't': scratch_.push_back('\t'); break;
        case 'u': {
          // Reads exactly four hex digits of either case, shifting in four bits for each, so
          // "00e9" gives 0xE9. Each digit is consumed before it is tested, which puts the error
          // column on the bad one.
          auto hex4 = [this](std::uint32_t& v) -> Status {
            v = 0;
            for (int k = 0; k < 4; ++k) {
              if (pos_ == end_) return error(kEofString);
              char h = *pos_++;
              v <<= 4;
              if (h >= '0' && h <= '9') v |= static_cast<std::uint32_t>(h - '0');
              else if (h >= 'a' && h <= 'f') v |= static_cast<std::uint32_t>(h - 'a' + 10);
              else if (h >= 'A' && h <= 'F') v |= static_cast<std::uint32_t>(h - 'A' + 10);
              else return error(kInvalidEscape);
            }
            return {};
          };
          std::uint32_t cp;
          TAMBER_TRY_STATUS(hex4(cp));
          // A low surrogate may only appear as the second half of a pair, which is consumed
          // further down, so one met here stands alone.
          if (cp >= 0xDC00 && cp <= 0xDFFF) return error(kLoneSurrogate);
          if (cp >= 0xD800 && cp <= 0xDBFF) {
            if (pos_ == end_) return error(kEofString);
            if (*pos_ != '\\') {
              ++pos_;
              return error(kEndOfHexEscape);
            }
            ++pos_;
            if (pos_ == end_) return error(kEofString);
            if (*pos_ != 'u') {
              ++pos_;
              return error(kEndOfHexEscape);
            }
            ++pos_;
            std::uint32_t lo;
            TAMBER_TRY_STATUS(hex4(lo));
            if (lo < 0xDC00 || lo > 0xDFFF) return error(kLoneSurrogate);
            cp = 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00);
          }
          append_utf8(scratch_, cp);
          break;
        }
        default:
          return error(kInvalidEscape);
      }
      continue;
    }
    if (c < 0x20) {
      ++pos_;
      return error(kControlChar);
    }
    // Marks the start of this character so that a multi-byte sequence is validated and appended as
    // a whole.
    const char* run = pos_;
    if (c >= 0x80) {
      std::size_t len = detail::utf8_sequence_length(pos_, end_);
      if (len == 0) {
        ++pos_;
        return error(kInvalidUnicode);
      }
      pos_ += len;
    } else {
      ++pos_;
    }
    scratch_.append(run, pos_);
  }
}

// Must be called with the position on a minus sign or digit, since the first byte is read without
// an end check. Checks the JSON grammar while scanning and leaves the position after the literal.
// Only the field of out that belongs to the chosen form is set, and for big_int text is a view
// into the input.
Status TextSource::parse_number(Number& out, bool check_range) {
  const char* start = pos_;
  bool negative = false;
  if (*pos_ == '-') {
    negative = true;
    ++pos_;
  }
  if (pos_ == end_) return error(kInvalidNumber);
  std::uint64_t u = 0;
  bool overflow = false;
  if (*pos_ == '0') {
    ++pos_;
    // JSON allows no leading zeros: "0", "0.5" and "0e1" pass, "01" is an error with the column on
    // the second digit.
    if (pos_ != end_ && is_digit(*pos_)) {
      ++pos_;
      return error(kInvalidNumber);
    }
  } else if (is_digit(*pos_)) {
    while (pos_ != end_ && is_digit(*pos_)) {
      auto d = static_cast<std::uint64_t>(*pos_ - '0');
      if (!overflow) {
        // Tests u * 10 + d against the maximum without computing it. With u = 1844674407370955161,
        // d = 5 still fits as 18446744073709551615, while d = 6 sets overflow. The remaining
        // digits are still consumed, because the literal is needed in full.
        if (u > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
        else u = u * 10 + d;
      }
      ++pos_;
    }
  } else {
    ++pos_;
    return error(kInvalidNumber);
  }
  bool floating = false;
  if (pos_ != end_ && *pos_ == '.') {
    floating = true;
    ++pos_;
    // At least one digit must follow the point, so "1." and "1.e5" are errors. The offending byte
    // is stepped over for the column, unless the input has ended.
    if (pos_ == end_ || !is_digit(*pos_)) {
      if (pos_ != end_) ++pos_;
      return error(kInvalidNumber);
    }
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }
  if (pos_ != end_ && (*pos_ == 'e' || *pos_ == 'E')) {
    floating = true;
    ++pos_;
    if (pos_ != end_ && (*pos_ == '+' || *pos_ == '-')) ++pos_;
    // The same rule holds after the exponent letter and its optional sign: "1e" and "1e+" are
    // errors.
    if (pos_ == end_ || !is_digit(*pos_)) {
      if (pos_ != end_) ++pos_;
      return error(kInvalidNumber);
    }
    while (pos_ != end_ && is_digit(*pos_)) ++pos_;
  }
  std::string_view lit(start, static_cast<std::size_t>(pos_ - start));
  if (floating) {
    // A point or an exponent makes the number floating even if its value is whole, as in 1.0 or
    // 1e3.
    out.form = Number::Form::floating;
    // from_chars takes no leading '+'; JSON has none.
    auto r = std::from_chars(lit.data(), lit.data() + lit.size(), out.f);
    // from_chars gives the same error code for too large and too small, and leaves out.f unset.
    // "1e400" has magnitude 400 and is an error; "1e-400" has -400 and becomes zero with its sign
    // kept. With check_range off an overflow is accepted too, and the zero stored for it carries
    // no meaning.
    if (r.ec == std::errc::result_out_of_range) {
      if (magnitude_of(lit) > 0 && check_range) return error(kOutOfRange);
      out.f = negative ? -0.0 : 0.0;
    } else if (r.ec != std::errc() || r.ptr != lit.data() + lit.size()) {
      return error(kInvalidNumber);
    }
    return {};
  }
  if (overflow) {
    // More than 64 unsigned bits: the literal is kept as text, so no digit is lost and the
    // consumer can choose how to convert it.
    out.form = Number::Form::big_int;
    out.text = lit;
  } else if (!negative || u == 0) {
    // The integer -0 also lands here and becomes plain 0, so negative_int stands for values below
    // zero only.
    out.form = Number::Form::unsigned_int;
    out.u = u;
  } else if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()) + 1) {
    out.form = Number::Form::negative_int;
    // Negates in unsigned arithmetic, where wrapping is defined. For u = 2^63 the result is the
    // bit pattern of the smallest int64, whose positive counterpart does not exist as a signed
    // value.
    out.i = static_cast<std::int64_t>(0 - u);
  } else {
    // A negative value below -2^63 whose digits still fit in 64 unsigned bits; it is kept as text
    // as well.
    out.form = Number::Form::big_int;
    out.text = lit;
  }
  return {};
}

// Builds the error for a value of the wrong kind. Scalars are read in full so that the message can
// show them, and if one is malformed, its own syntax error is returned instead. Arrays and objects
// are only named, with the position left on the bracket.
Error TextSource::fail_invalid_type(std::string_view expected) {
  int c = peek_ws();
  // Takes the Error out of a Status; it may be used only after ok() has returned false.
  auto fail = [](Status s) { return std::move(s).error(); };
  switch (c) {
    case -1: return peek_error(kEofValue);
    case 'n': {
      ++pos_;
      Status s = parse_ident("ull");
      if (!s.ok()) return fail(std::move(s));
      return invalid_type("null", expected);
    }
    case 't':
    case 'f': {
      ++pos_;
      Status s = parse_ident(c == 't' ? "rue" : "alse");
      if (!s.ok()) return fail(std::move(s));
      return invalid_type(describe_bool(c == 't'), expected);
    }
    case '"': {
      ++pos_;
      std::string_view s;
      Status st = parse_string(s);
      if (!st.ok()) return fail(std::move(st));
      return invalid_type(describe_string(s), expected);
    }
    case '[': return invalid_type("sequence", expected);
    case '{': return invalid_type("map", expected);
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        Status st = parse_number(n);
        if (!st.ok()) return fail(std::move(st));
        return invalid_type(describe_number(n), expected);
      }
      return peek_error(kExpectedValue);
  }
}

// Copies the text because the view may point into scratch_, which a later string can overwrite. On
// failure out is left as it was.
Status TextSource::read_string(std::string& out, std::string_view expected) {
  if (peek_ws() != '"') return fail_invalid_type(expected);
  ++pos_;
  std::string_view s;
  TAMBER_TRY_STATUS(parse_string(s));
  out.assign(s.data(), s.size());
  return {};
}

Status TextSource::read_bool(bool& out, std::string_view expected) {
  int c = peek_ws();
  if (c == 't') {
    ++pos_;
    TAMBER_TRY_STATUS(parse_ident("rue"));
    out = true;
    return {};
  }
  if (c == 'f') {
    ++pos_;
    TAMBER_TRY_STATUS(parse_ident("alse"));
    out = false;
    return {};
  }
  return fail_invalid_type(expected);
}

Status TextSource::read_number(Number& out, std::string_view expected) {
  int c = peek_ws();
  if (c == '-' || is_digit(c)) return parse_number(out);
  return fail_invalid_type(expected);
}

// An initial n commits to null: "nul" or "nope" is an error, not false. For any other first byte
// nothing but whitespace is passed, so the value can then be read normally.
Result<bool> TextSource::try_null() {
  if (peek_ws() != 'n') return false;
  ++pos_;
  TAMBER_TRY_STATUS(parse_ident("ull"));
  return true;
}

Status TextSource::begin_object(ObjectState& st, std::string_view expected) {
  if (peek_ws() != '{') return fail_invalid_type(expected);
  ++pos_;
  st.first = true;
  return {};
}

Status TextSource::expect_colon() {
  int c = peek_ws();
  if (c == ':') {
    ++pos_;
    return {};
  }
  if (c == -1) return peek_error(kEofObject);
  return peek_error("expected `:`");
}

// On success the colon is consumed too, so the caller must read or skip the value before asking
// for the next key. The key may be a view into scratch_: compare or copy it before reading a value
// that can contain strings.
Status TextSource::next_key(ObjectState& st, bool& has, std::string_view& key) {
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    has = false;
    return {};
  }
  // A comma counts as a separator only after the first member. In "{,", first is still set, so the
  // comma falls through to the key check and is reported as a key that is not a string.
  if (c == ',' && !st.first) {
    ++pos_;
    c = peek_ws();
  } else if (c == -1) {
    return peek_error(kEofObject);
  } else if (st.first) {
    st.first = false;
  } else {
    return peek_error("expected `,` or `}`");
  }
  if (c == '"') {
    ++pos_;
    TAMBER_TRY_STATUS(parse_string(key));
    TAMBER_TRY_STATUS(expect_colon());
    has = true;
    return {};
  }
  // An empty object has returned above, so a closing brace here can only follow a comma.
  if (c == '}') return peek_error(kTrailingComma);
  if (c == -1) return peek_error(kEofValue);
  return peek_error("key must be a string");
}

Status TextSource::begin_array(ArrayState& st, std::string_view expected) {
  if (peek_ws() != '[') return fail_invalid_type(expected);
  ++pos_;
  st.first = true;
  st.closed = false;
  return {};
}

// When has is true the position is where a value should start, but nothing has checked that one is
// there; the following read does. In "[,1]" the first call therefore succeeds and the read of the
// element reports the comma.
Status TextSource::next_element(ArrayState& st, bool& has) {
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    // Remembered so that finish_fixed does not look for a second bracket.
    st.closed = true;
    has = false;
    return {};
  }
  if (c == ',' && !st.first) {
    ++pos_;
    c = peek_ws();
    if (c == ']') return peek_error(kTrailingComma);
    if (c == -1) return peek_error(kEofValue);
    has = true;
    return {};
  }
  if (c == -1) return peek_error(kEofList);
  if (st.first) {
    st.first = false;
    has = true;
    return {};
  }
  return peek_error("expected `,` or `]`");
}

// Ends an array whose reader wants a fixed number of elements. If next_element has already met the
// bracket there is nothing left to do; otherwise the bracket must come now. Reading two elements
// of [1,2,3] leaves ",3]" and fails with trailing characters. The count is not needed, since the
// text shows whether more follows.
Status TextSource::finish_fixed(ArrayState& st, std::size_t /*consumed*/) {
  if (st.closed) return {};
  int c = peek_ws();
  if (c == ']') {
    ++pos_;
    st.closed = true;
    return {};
  }
  if (c == ',') {
    ++pos_;
    if (peek_ws() == ']') return peek_error(kTrailingComma);
    return peek_error(kTrailingCharacters);
  }
  if (c == -1) return peek_error(kEofList);
  return peek_error(kTrailingCharacters);
}

Status TextSource::skip_value() {
  // Iterative: the open brackets live in a byte stack, so any depth is skipped
  // without recursion.
  std::string open;
  // Alternates between two phases: read one value, then handle what follows it. For [1,{"a":[]}]
  // the stack grows to "[", then "[{"; the empty array is a finished value, the brace and the
  // bracket each pop one entry, and the empty stack ends the loop.
  for (;;) {
    // A value is expected here.
    int c = peek_ws();
    // Set only for containers with content, which need another value at once. Empty ones count as
    // finished values and never reach the stack.
    bool container_opened = false;
    switch (c) {
      case -1: return peek_error(kEofValue);
      case '"': {
        ++pos_;
        std::string_view s;
        // Skipped strings are still decoded, so bad escapes and invalid UTF-8 are errors even in a
        // value nobody wants.
        TAMBER_TRY_STATUS(parse_string(s));
        break;
      }
      case 'n': ++pos_; TAMBER_TRY_STATUS(parse_ident("ull")); break;
      case 't': ++pos_; TAMBER_TRY_STATUS(parse_ident("rue")); break;
      case 'f': ++pos_; TAMBER_TRY_STATUS(parse_ident("alse")); break;
      case '[':
        ++pos_;
        c = peek_ws();
        if (c == ']') {
          ++pos_;
        } else if (c == -1) {
          return peek_error(kEofList);
        } else {
          open.push_back('[');
          container_opened = true;
        }
        break;
      case '{':
        ++pos_;
        c = peek_ws();
        if (c == '}') {
          ++pos_;
        } else if (c == '"') {
          ++pos_;
          std::string_view k;
          TAMBER_TRY_STATUS(parse_string(k));
          TAMBER_TRY_STATUS(expect_colon());
          // The first key and its colon are already consumed here, so the next pass starts
          // directly at the member's value.
          open.push_back('{');
          container_opened = true;
        } else if (c == -1) {
          return peek_error(kEofObject);
        } else {
          return peek_error("key must be a string");
        }
        break;
      default:
        if (c == '-' || is_digit(c)) {
          Number n;
          // The grammar is still enforced, but the value is thrown away, so a literal such as
          // 1e999 is no reason to fail.
          TAMBER_TRY_STATUS(parse_number(n, /*check_range=*/false));
          break;
        }
        return peek_error(kExpectedValue);
    }
    if (container_opened) continue;
    // After a value: close finished containers until one wants another value.
    for (;;) {
      // No container is open, so the value just finished is the one that was to be skipped.
      if (open.empty()) return {};
      c = peek_ws();
      if (open.back() == '[') {
        if (c == ',') {
          ++pos_;
          c = peek_ws();
          if (c == ']') return peek_error(kTrailingComma);
          // Leaves the inner loop to read the next element; if the input ends after the comma, the
          // outer loop reports it as a missing value.
          break;
        }
        if (c == ']') {
          ++pos_;
          // The closed container is itself a finished value of its parent, so the loop goes round
          // again to see what follows in the parent.
          open.pop_back();
          continue;
        }
        if (c == -1) return peek_error(kEofList);
        return peek_error("expected `,` or `]`");
      }
      if (c == ',') {
        ++pos_;
        c = peek_ws();
        if (c == '}') return peek_error(kTrailingComma);
        if (c == -1) return peek_error(kEofValue);
        if (c != '"') return peek_error("key must be a string");
        ++pos_;
        std::string_view k;
        TAMBER_TRY_STATUS(parse_string(k));
        TAMBER_TRY_STATUS(expect_colon());
        break;
      }
      if (c == '}') {
        ++pos_;
        open.pop_back();
        continue;
      }
      if (c == -1) return peek_error(kEofObject);
      return peek_error("expected `,` or `}`");
    }
  }
}

// Accepts a variant as "name" or as {"name": null}. In the object form the position is left after
// the key, before the colon, and finish_variant must be called next to consume the rest. The name
// may be a view into scratch_, so it should be matched before more strings are read.
Status TextSource::read_variant(std::string_view& name, bool& object_form) {
  int c = peek_ws();
  if (c == '"') {
    ++pos_;
    object_form = false;
    return parse_string(name);
  }
  if (c == '{') {
    ++pos_;
    if (peek_ws() == '"') {
      ++pos_;
      object_form = true;
      return parse_string(name);
    }
    return fail_invalid_type("variant identifier");
  }
  if (c == -1) return peek_error(kEofValue);
  return peek_error(kExpectedValue);
}

// Valid only after read_variant reported the object form, as it starts at the colon. The value
// must be null and the object must close right after it, so a second key is an error.
Status TextSource::finish_variant() {
  TAMBER_TRY_STATUS(expect_colon());
  if (peek_ws() != 'n') return fail_invalid_type("unit");
  ++pos_;
  TAMBER_TRY_STATUS(parse_ident("ull"));
  int c = peek_ws();
  if (c == '}') {
    ++pos_;
    return {};
  }
  if (c == -1) return error(kEofObject);
  // Uses error instead of peek_error, so the column does not include the unexpected byte.
  return error(kExpectedValue);
}

// Only whitespace may remain after the top-level value.
Status TextSource::finish_document() {
  if (peek_ws() == -1) return {};
  return peek_error(kTrailingCharacters);
}

// Copies the value at the position into a tree by recursion. Children are appended, so out must be
// a fresh value. Object members keep their order in the text, and repeated keys are all stored.
Status TextSource::read_buffered(BufferedValue& out, int depth) {
  int c = peek_ws();
  switch (c) {
    case -1: return peek_error(kEofValue);
    case 'n':
      ++pos_;
      out.type = BufferedValue::Type::null;
      return parse_ident("ull");
    case 't':
    case 'f':
      ++pos_;
      out.type = BufferedValue::Type::boolean;
      out.b = c == 't';
      return parse_ident(c == 't' ? "rue" : "alse");
    case '"': {
      ++pos_;
      std::string_view s;
      TAMBER_TRY_STATUS(parse_string(s));
      out.type = BufferedValue::Type::string;
      out.text.assign(s.data(), s.size());
      return {};
    }
    case '[': {
      // The deepest container accepted is at depth 126; one at depth 127 is refused, which bounds
      // the recursion. The check comes before the bracket is consumed, so the error points at it.
      if (depth + 1 >= kMaxDepth) return peek_error(kRecursion);
      ++pos_;
      out.type = BufferedValue::Type::array;
      // The bracket is already consumed, so begin_array is not used. A default-constructed state
      // must therefore equal the one begin_array sets up, and the same goes for ObjectState below.
      ArrayState st;
      for (;;) {
        bool has = false;
        TAMBER_TRY_STATUS(next_element(st, has));
        if (!has) return {};
        // The slot is added first and filled in place, which avoids moving a finished subtree. The
        // reference stays valid because the nested call changes only the child.
        out.items.emplace_back();
        TAMBER_TRY_STATUS(read_buffered(out.items.back(), depth + 1));
      }
    }
    case '{': {
      if (depth + 1 >= kMaxDepth) return peek_error(kRecursion);
      ++pos_;
      out.type = BufferedValue::Type::object;
      ObjectState st;
      for (;;) {
        bool has = false;
        std::string_view key;
        TAMBER_TRY_STATUS(next_key(st, has, key));
        if (!has) return {};
        // The key must be copied before the value is read: it may be a view into scratch_, which
        // an escaped string in the value would overwrite.
        out.members.push_back(BufferedMember{std::string(key), {}});
        TAMBER_TRY_STATUS(read_buffered(out.members.back().value, depth + 1));
      }
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        TAMBER_TRY_STATUS(parse_number(n));
        switch (n.form) {
          case Number::Form::unsigned_int: out.type = BufferedValue::Type::unsigned_int; out.u = n.u; break;
          case Number::Form::negative_int: out.type = BufferedValue::Type::negative_int; out.i = n.i; break;
          case Number::Form::floating: out.type = BufferedValue::Type::floating; out.f = n.f; break;
          case Number::Form::big_int:
            out.type = BufferedValue::Type::big_int;
            // Copied because n.text points into the input.
            out.text.assign(n.text.data(), n.text.size());
            break;
        }
        return {};
      }
      return peek_error(kExpectedValue);
  }
}

// ---------------------------------------------------------------------------
// Buffered values.

const BufferedValue* BufferedValue::find(std::string_view key) const {
  // Returns nullptr both for a missing key and for a value that is not an object. With repeated
  // keys the first one wins, and the search is linear in the number of members.
  if (type != Type::object) return nullptr;
  for (const auto& m : members)
    if (m.key == key) return &m.value;
  return nullptr;
}

// Requires the text to hold exactly one value; anything but whitespace after it is an error.
Result<BufferedValue> parse_buffered(std::string_view text) {
  TextSource src(text);
  BufferedValue out;
  TAMBER_TRY_STATUS(src.read_buffered(out));
  TAMBER_TRY_STATUS(src.finish_document());
  return out;
}

namespace {
// Does for an nlohmann tree what read_buffered does for text, with the same depth limit. Its error
// has no line or column, because there is no text to point into. As there, out must be fresh.
Status copy_value(const nlohmann::json& v, BufferedValue& out, int depth) {
  using T = BufferedValue::Type;
  switch (v.type()) {
    case nlohmann::json::value_t::boolean:
      out.type = T::boolean;
      out.b = v.get<bool>();
      return {};
    case nlohmann::json::value_t::number_unsigned:
      out.type = T::unsigned_int;
      out.u = v.get<std::uint64_t>();
      return {};
    case nlohmann::json::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      // nlohmann can hold a non-negative number in its signed type. Folding it into unsigned_int
      // keeps the rule of parse_number that negative_int means below zero, so 5 has the same form
      // whatever its origin.
      if (i >= 0) {
        out.type = T::unsigned_int;
        out.u = static_cast<std::uint64_t>(i);
      } else {
        out.type = T::negative_int;
        out.i = i;
      }
      return {};
    }
    case nlohmann::json::value_t::number_float:
      out.type = T::floating;
      out.f = v.get<double>();
      return {};
    case nlohmann::json::value_t::string:
      out.type = T::string;
      out.text = v.get_ref<const std::string&>();
      return {};
    case nlohmann::json::value_t::array:
      if (depth + 1 >= kMaxDepth) return Error(std::string(kRecursion));
      out.type = T::array;
      for (const auto& e : v) {
        out.items.emplace_back();
        TAMBER_TRY_STATUS(copy_value(e, out.items.back(), depth + 1));
      }
      return {};
    case nlohmann::json::value_t::object:
      if (depth + 1 >= kMaxDepth) return Error(std::string(kRecursion));
      out.type = T::object;
      for (const auto& [k, e] : v.items()) {
        out.members.push_back(BufferedMember{k, {}});
        TAMBER_TRY_STATUS(copy_value(e, out.members.back().value, depth + 1));
      }
      return {};
    // Besides null this takes the remaining nlohmann types, such as binary, and stores them as
    // null.
    default:
      out.type = T::null;
      return {};
  }
}
}  // namespace

Result<BufferedValue> buffered_from_value(const nlohmann::json& value) {
  BufferedValue out;
  TAMBER_TRY_STATUS(copy_value(value, out, 0));
  return out;
}

// ---------------------------------------------------------------------------
// Value source (nlohmann::json; objects are std::map, so keys come in
// ascending byte order).

namespace {
// Returns false for anything but a number and leaves n alone then. Signed values from zero up are
// folded into the unsigned form, as in copy_value.
bool to_number(const nlohmann::json& v, Number& n) {
  switch (v.type()) {
    case nlohmann::json::value_t::number_unsigned:
      n.form = Number::Form::unsigned_int;
      n.u = v.get<std::uint64_t>();
      return true;
    case nlohmann::json::value_t::number_integer: {
      auto i = v.get<std::int64_t>();
      if (i >= 0) {
        n.form = Number::Form::unsigned_int;
        n.u = static_cast<std::uint64_t>(i);
      } else {
        n.form = Number::Form::negative_int;
        n.i = i;
      }
      return true;
    }
    case nlohmann::json::value_t::number_float:
      n.form = Number::Form::floating;
      n.f = v.get<double>();
      return true;
    default:
      return false;
  }
}

// Uses the same words as the text source, so a mismatch reads alike for both inputs. Types not
// listed are described as null, matching peek_kind below.
std::string describe_json(const nlohmann::json& v) {
  Number n;
  if (to_number(v, n)) return describe_number(n);
  switch (v.type()) {
    case nlohmann::json::value_t::boolean: return describe_bool(v.get<bool>());
    case nlohmann::json::value_t::string: return describe_string(v.get_ref<const std::string&>());
    case nlohmann::json::value_t::array: return "sequence";
    case nlohmann::json::value_t::object: return "map";
    default: return "null";
  }
}
}  // namespace

std::string ValueSource::describe() const { return describe_json(*cur_); }

Status ValueSource::peek_kind(Kind& kind) {
  switch (cur_->type()) {
    case nlohmann::json::value_t::boolean: kind = Kind::boolean; break;
    case nlohmann::json::value_t::number_unsigned:
    case nlohmann::json::value_t::number_integer:
    case nlohmann::json::value_t::number_float: kind = Kind::number; break;
    case nlohmann::json::value_t::string: kind = Kind::string; break;
    case nlohmann::json::value_t::array: kind = Kind::array; break;
    case nlohmann::json::value_t::object: kind = Kind::object; break;
    default: kind = Kind::null; break;
  }
  return {};
}

// Reading does not move the cursor; only next_key and next_element do. The same value can thus be
// examined or read more than once.
Status ValueSource::read_string(std::string& out, std::string_view expected) {
  if (!cur_->is_string()) return invalid_type(describe(), expected);
  out = cur_->get_ref<const std::string&>();
  return {};
}

Status ValueSource::read_bool(bool& out, std::string_view expected) {
  if (!cur_->is_boolean()) return invalid_type(describe(), expected);
  out = cur_->get<bool>();
  return {};
}

Status ValueSource::read_number(Number& out, std::string_view expected) {
  if (!to_number(*cur_, out)) return invalid_type(describe(), expected);
  return {};
}

Result<bool> ValueSource::try_null() { return cur_->is_null(); }

Status ValueSource::begin_object(ObjectState& st, std::string_view expected) {
  if (!cur_->is_object()) return invalid_type(describe(), expected);
  // Takes a list of key views and value pointers up front, because cur_ moves to the children and
  // cannot serve to continue the walk. The entries borrow from the tree, which must stay alive and
  // unchanged while the state is in use. Clearing first lets a state be used again.
  st.members.clear();
  st.members.reserve(cur_->size());
  for (auto it = cur_->begin(); it != cur_->end(); ++it)
    st.members.emplace_back(std::string_view(it.key()), &it.value());
  st.next = 0;
  return {};
}

Status ValueSource::next_key(ObjectState& st, bool& has, std::string_view& key) {
  if (st.next >= st.members.size()) {
    has = false;
    return {};
  }
  key = st.members[st.next].first;
  // The cursor now stands on the member's value. It need not be read before the next call, because
  // the walk continues from st.
  cur_ = st.members[st.next].second;
  ++st.next;
  has = true;
  return {};
}

Status ValueSource::begin_array(ArrayState& st, std::string_view expected) {
  if (!cur_->is_array()) return invalid_type(describe(), expected);
  // The array is remembered in the state because cur_ is about to point at its elements, and at
  // theirs in turn when they are nested.
  st.array = cur_;
  st.size = cur_->size();
  st.next = 0;
  return {};
}

Status ValueSource::next_element(ArrayState& st, bool& has) {
  if (st.next >= st.size) {
    has = false;
    return {};
  }
  cur_ = &(*st.array)[st.next++];
  has = true;
  return {};
}

// Fails only when elements are left over: size 3 with 2 consumed reports length 3. An array that
// is too short shows up earlier, as has being false in next_element.
Status ValueSource::finish_fixed(ArrayState& st, std::size_t consumed) {
  if (st.size > consumed) return invalid_length(st.size, "fewer elements in array");
  return {};
}

// Accepts a string or an object with exactly one key. The object's value is kept in variant_value_
// for finish_variant, which belongs to the object form only; the string form leaves that pointer
// untouched. The name is a view into the tree.
Status ValueSource::read_variant(std::string_view& name, bool& object_form) {
  if (cur_->is_string()) {
    name = cur_->get_ref<const std::string&>();
    object_form = false;
    return {};
  }
  if (cur_->is_object()) {
    if (cur_->size() != 1) return invalid_value("map", "map with a single key");
    auto it = cur_->begin();
    name = it.key();
    variant_value_ = &it.value();
    object_form = true;
    return {};
  }
  return invalid_type(describe(), "string or map");
}

Status ValueSource::finish_variant() {
  // The variant carries no data, so its value must be null; the message describes that value and
  // not the enclosing object.
  if (variant_value_ && !variant_value_->is_null()) return invalid_type(describe_json(*variant_value_), "unit");
  return {};
}

Error ValueSource::fail_invalid_type(std::string_view expected) { return invalid_type(describe(), expected); }

// ---------------------------------------------------------------------------
// Buffered source.

namespace {
// For big_int, n.text is a view of the text in v, so n must not be used after v is gone or
// changed.
bool to_number(const BufferedValue& v, Number& n) {
  using T = BufferedValue::Type;
  switch (v.type) {
    case T::unsigned_int: n.form = Number::Form::unsigned_int; n.u = v.u; return true;
    case T::negative_int: n.form = Number::Form::negative_int; n.i = v.i; return true;
    case T::big_int: n.form = Number::Form::big_int; n.text = v.text; return true;
    case T::floating: n.form = Number::Form::floating; n.f = v.f; return true;
    default: return false;
  }
}

std::string describe_buffered(const BufferedValue& v) {
  Number n;
  if (to_number(v, n)) return describe_number(n);
  switch (v.type) {
    case BufferedValue::Type::boolean: return describe_bool(v.b);
    case BufferedValue::Type::string: return describe_string(v.text);
    case BufferedValue::Type::array: return "sequence";
    case BufferedValue::Type::object: return "map";
    default: return "null";
  }
}
}  // namespace

std::string BufferedSource::describe() const { return describe_buffered(*cur_); }

Status BufferedSource::peek_kind(Kind& kind) {
  using T = BufferedValue::Type;
  switch (cur_->type) {
    case T::null: kind = Kind::null; break;
    case T::boolean: kind = Kind::boolean; break;
    case T::string: kind = Kind::string; break;
    case T::array: kind = Kind::array; break;
    case T::object: kind = Kind::object; break;
    // Every type without a case of its own counts as a number, which covers the four numeric
    // forms. A new type that is not numeric needs its own case here.
    default: kind = Kind::number; break;
  }
  return {};
}

Status BufferedSource::read_string(std::string& out, std::string_view expected) {
  if (cur_->type != BufferedValue::Type::string) return invalid_type(describe(), expected);
  out = cur_->text;
  return {};
}

Status BufferedSource::read_bool(bool& out, std::string_view expected) {
  if (cur_->type != BufferedValue::Type::boolean) return invalid_type(describe(), expected);
  out = cur_->b;
  return {};
}

Status BufferedSource::read_number(Number& out, std::string_view expected) {
  if (!to_number(*cur_, out)) return invalid_type(describe(), expected);
  return {};
}

Result<bool> BufferedSource::try_null() { return cur_->type == BufferedValue::Type::null; }

Status BufferedSource::begin_object(ObjectState& st, std::string_view expected) {
  if (cur_->type != BufferedValue::Type::object) return invalid_type(describe(), expected);
  // The container is kept in the state because next_key moves cur_ to the member values. Nested
  // objects each need their own state for the same reason.
  st.object = cur_;
  st.next = 0;
  return {};
}

Status BufferedSource::next_key(ObjectState& st, bool& has, std::string_view& key) {
  if (st.next >= st.object->members.size()) {
    has = false;
    return {};
  }
  // Members come in stored order, and a repeated key is returned once for each occurrence, unlike
  // find, which stops at the first.
  const auto& m = st.object->members[st.next++];
  key = m.key;
  cur_ = &m.value;
  has = true;
  return {};
}

Status BufferedSource::begin_array(ArrayState& st, std::string_view expected) {
  if (cur_->type != BufferedValue::Type::array) return invalid_type(describe(), expected);
  st.array = cur_;
  st.next = 0;
  return {};
}

Status BufferedSource::next_element(ArrayState& st, bool& has) {
  if (st.next >= st.array->items.size()) {
    has = false;
    return {};
  }
  // Points into the items vector, so the tree must not be changed while it is being read.
  cur_ = &st.array->items[st.next++];
  has = true;
  return {};
}

Status BufferedSource::finish_fixed(ArrayState& st, std::size_t consumed) {
  std::size_t size = st.array->items.size();
  if (size <= consumed) return {};
  // The message names the number of elements the reader took, with the singular for one: 3 items
  // with 2 consumed gives length 3, expected "2 elements in sequence".
  std::string expected = consumed == 1 ? "1 element in sequence" : std::to_string(consumed) + " elements in sequence";
  return invalid_length(size, expected);
}

// Follows the same rules as the nlohmann version: a string, or an object with a single member
// whose value finish_variant then checks. Since repeated keys are stored separately, an object
// naming the same key twice has two members and is refused.
Status BufferedSource::read_variant(std::string_view& name, bool& object_form) {
  if (cur_->type == BufferedValue::Type::string) {
    name = cur_->text;
    object_form = false;
    return {};
  }
  if (cur_->type == BufferedValue::Type::object) {
    if (cur_->members.size() != 1) return invalid_value("map", "map with a single key");
    name = cur_->members[0].key;
    variant_value_ = &cur_->members[0].value;
    object_form = true;
    return {};
  }
  return invalid_type(describe(), "string or map");
}

Status BufferedSource::finish_variant() {
  if (variant_value_ && variant_value_->type != BufferedValue::Type::null)
    return invalid_type(describe_buffered(*variant_value_), "unit");
  return {};
}

Error BufferedSource::fail_invalid_type(std::string_view expected) { return invalid_type(describe(), expected); }

}  // namespace tamber::json
