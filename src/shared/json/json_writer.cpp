/*
 * Turns structure, text and numbers into compact JSON by appending to one string the caller owns.
 * Each value call goes through before_value(), which writes a pending comma, and then formats with
 * append_json_string, append_float or to_chars. The single flag need_comma_ serves every nesting
 * depth: opening a container or writing a key clears it, writing a value or closing a container
 * sets it. Calls must therefore come in document order, with a key before each object member.
 */
#include "shared/json/json_writer.h"

#include "shared/json/detail/utf8_scan.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tamber::json {
namespace {

// 1 for bytes that need an escape inside a JSON string.
constexpr bool needs_escape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

void append_escape(std::string& out, unsigned char c) {
  static constexpr char hex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\t': out += "\\t"; return;
    case '\n': out += "\\n"; return;
    case '\f': out += "\\f"; return;
    case '\r': out += "\\r"; return;
    default: {
      char u[6] = {'\\', 'u', '0', '0', hex[c >> 4], hex[c & 0xF]};
      out.append(u, 6);
    }
  }
}

// Formats the shortest round-trip digits of v (finite, non-zero magnitude
// allowed to be zero) in the plain/exponent layout used for JSON numbers.
// max_plain is the largest decimal exponent written without 'e', min_frac the
// smallest (exclusive) for the "0.000ddd" layout.
template <class F>
void append_float(std::string& out, F v, int max_plain, int min_frac) {
  // JSON has no spelling for infinity or NaN.
  if (!std::isfinite(v)) {
    out += "null";
    return;
  }
  if (v == 0) {
    out += std::signbit(v) ? "-0.0" : "0.0";
    return;
  }
  char buf[64];
  // When F is float these are the shortest digits that restore the float, so 0.1f gives 1e-01 and
  // not the longer digits of its double value.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));
  // sci looks like "-d.ddde+XX" or "de-XX".
  bool negative = sci.front() == '-';
  if (negative) sci.remove_prefix(1);
  std::size_t epos = sci.find('e');
  char digits[40];
  int length = 0;
  for (std::size_t i = 0; i < epos; ++i)
    if (sci[i] != '.') digits[length++] = sci[i];
  int exp10 = 0;
  {
    std::string_view e = sci.substr(epos + 1);
    bool eneg = e.front() == '-';
    // from_chars does not accept a leading plus, so the sign is stripped here and applied by hand.
    if (e.front() == '+' || e.front() == '-') e.remove_prefix(1);
    std::from_chars(e.data(), e.data() + e.size(), exp10);
    if (eneg) exp10 = -exp10;
  }
  // 1500.0 arrives as 1.5e+03: length 2 and exp10 3 give k = 2 and kk = 4, so the first layout
  // writes 15, two zeros and ".0".
  int k = exp10 - (length - 1);  // value = digits * 10^k
  int kk = length + k;           // position of the decimal point
  if (negative) out.push_back('-');
  if (k >= 0 && kk <= max_plain) {
    out.append(digits, static_cast<std::size_t>(length));
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= max_plain) {
    out.append(digits, static_cast<std::size_t>(kk));
    out.push_back('.');
    out.append(digits + kk, static_cast<std::size_t>(length - kk));
  } else if (kk > min_frac && kk <= 0) {
    // 0.00012 has digits 12 and kk = -3, so three zeros follow the point.
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out.append(digits, static_cast<std::size_t>(length));
  } else {
    out.push_back(digits[0]);
    if (length > 1) {
      out.push_back('.');
      out.append(digits + 1, static_cast<std::size_t>(length - 1));
    }
    out.push_back('e');
    char ebuf[8];
    // kk - 1 equals exp10; to_chars adds no plus and no padding, giving 1e16 or 1e-7.
    auto er = std::to_chars(ebuf, ebuf + sizeof ebuf, kk - 1);
    out.append(ebuf, static_cast<std::size_t>(er.ptr - ebuf));
  }
}

}  // namespace

void append_json_string(std::string& out, std::string_view text) {
  out.push_back('"');
  std::size_t i = 0, run = 0;  // run: start of bytes not yet copied
  const std::size_t n = text.size();
  while (i < n) {
#if defined(__SSE2__)
    // Skip blocks of plain ASCII; as signed bytes, non-ASCII bytes are
    // negative, so one compare finds them with the control characters.
    while (n - i >= 16) {
      __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + i));
      __m128i special = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, _mm_set1_epi8('"')),
                                                  _mm_cmpeq_epi8(v, _mm_set1_epi8('\\'))),
                                     _mm_cmplt_epi8(v, _mm_set1_epi8(0x20)));
      int mask = _mm_movemask_epi8(special);
      if (mask != 0) {
        // The lowest set bit marks the first special byte; the plain bytes before it stay in the
        // pending run.
        i += static_cast<std::size_t>(__builtin_ctz(static_cast<unsigned>(mask)));
        break;
      }
      i += 16;
    }
    // The block loop can stop exactly at the end of the text, where no byte is left to read.
    if (i >= n) break;
#endif
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      if (needs_escape(c)) {
        out.append(text.data() + run, i - run);
        append_escape(out, c);
        run = ++i;
      } else {
        ++i;
      }
      continue;
    }
    bool valid = false;
    // Both outcomes advance by len, so the loop only ends if it is non-zero for invalid bytes too.
    const std::size_t len = detail::utf8_sequence_at(text.data() + i, text.data() + n, valid);
    if (valid) {
      i += len;
      continue;
    }
    out.append(text.data() + run, i - run);
    out += "\xEF\xBF\xBD";
    i += len;
    run = i;
  }
  out.append(text.data() + run, n - run);
  out.push_back('"');
}

// 1e15 has kk = 16 and stays plain, 1e16 has kk = 17 and takes the exponent; 1e-5 (kk = -4)
// becomes 0.00001, while 1e-6 (kk = -5) stays 1e-6.
void append_f64(std::string& out, double v) { append_float(out, v, 16, -5); }
void append_f32(std::string& out, float v) { append_float(out, v, 13, -6); }

std::string format_f64(double v) {
  std::string s;
  append_f64(s, v);
  return s;
}

std::string format_f32(float v) {
  std::string s;
  append_f32(s, v);
  return s;
}

void JsonWriter::begin_object() {
  before_value();
  out_.push_back('{');
  // before_value() has just set the flag; clearing it keeps a comma from preceding the first
  // member.
  need_comma_ = false;
}

void JsonWriter::end_object() {
  out_.push_back('}');
  need_comma_ = true;
}

void JsonWriter::begin_array() {
  before_value();
  out_.push_back('[');
  need_comma_ = false;
}

void JsonWriter::end_array() {
  out_.push_back(']');
  need_comma_ = true;
}

void JsonWriter::key(std::string_view name) {
  if (need_comma_) out_.push_back(',');
  append_json_string(out_, name);
  out_.push_back(':');
  need_comma_ = false;
}

void JsonWriter::string(std::string_view text) {
  before_value();
  append_json_string(out_, text);
}

void JsonWriter::integer(std::int64_t v) {
  before_value();
  // The longest 64-bit values take 20 characters, sign included.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void JsonWriter::integer(std::uint64_t v) {
  before_value();
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out_.append(buf, static_cast<std::size_t>(r.ptr - buf));
}

void JsonWriter::f64(double v) {
  before_value();
  append_f64(out_, v);
}

void JsonWriter::f32(float v) {
  before_value();
  append_f32(out_, v);
}

void JsonWriter::boolean(bool v) {
  before_value();
  out_ += v ? "true" : "false";
}

void JsonWriter::null() {
  before_value();
  out_ += "null";
}

// The text is not checked: it has to be exactly one complete value for the output to stay valid.
void JsonWriter::raw(std::string_view json) {
  before_value();
  out_.append(json);
}

}  // namespace tamber::json
