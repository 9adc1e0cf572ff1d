#pragma once
// Internal to src/shared/json: the three sources a codec reads through (JSON
// text, a parsed nlohmann value, a buffered copy in document order), the
// number and value forms they hand over, and the texts of their errors.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/result.h"

namespace tamber::json {

// Values as the sources hand them to codecs.

enum class Kind : std::uint8_t { null, boolean, number, string, array, object };

struct Number {
  enum class Form : std::uint8_t {
    unsigned_int,  // integer literal 0..2^64-1 (u)
    negative_int,  // integer literal -2^63..-1 (i)
    big_int,       // integer literal outside both ranges (text)
    floating,      // fraction or exponent (f)
  };
  Form form = Form::unsigned_int;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string_view text;  // the digits, for big_int
};

// The found part of the invalid-type and invalid-value errors.
std::string describe_number(const Number& n);
std::string describe_string(std::string_view s);  // string "..." with escapes
// "unknown variant `x`, expected `a` or `b`" / "..., expected one of `a`, `b`, `c`"
std::string unknown_variant_message(std::string_view given, std::span<const std::string_view> values);
std::string invalid_type_message(std::string_view found, std::string_view expected);
std::string invalid_value_message(std::string_view found, std::string_view expected);
std::string invalid_length_message(std::size_t n, std::string_view expected);

// Nearest double of a big_int literal; false when it is out of range.
bool big_int_to_double(std::string_view text, double& out);
// Nearest 32-bit float (1e39 becomes infinity), without relying on an
// out-of-range conversion.
float narrow_to_f32(double d);

class BufferedValue;

// The codec-facing errors every source offers, each raised through the
// source's own error() (and so at its position, where it has one).
template <class Source>
class SourceErrors {
 public:
  Error invalid_type(std::string_view found, std::string_view expected) const {
    return self().error(invalid_type_message(found, expected));
  }
  Error invalid_value(std::string_view found, std::string_view expected) const {
    return self().error(invalid_value_message(found, expected));
  }
  Error invalid_length(std::size_t n, std::string_view expected) const {
    return self().error(invalid_length_message(n, expected));
  }
  Error unknown_variant(std::string_view given, std::span<const std::string_view> values) const {
    return self().error(unknown_variant_message(given, values));
  }

 private:
  const Source& self() const { return static_cast<const Source&>(*this); }
};

// ---------------------------------------------------------------------------
// Text reader source: a cursor over JSON text.

class TextSource : public SourceErrors<TextSource> {
 public:
  struct ObjectState {
    bool first = true;
  };
  struct ArrayState {
    bool first = true;
    bool closed = false;
  };

  explicit TextSource(std::string_view text)
      : begin_(text.data()), pos_(text.data()), end_(text.data() + text.size()) {}

  // Errors at the current position (after the last byte read) or at the next byte.
  Error error(std::string_view message) const;
  Error peek_error(std::string_view message) const;

  // Kind of the next value; a byte that starts no value is "expected value".
  Status peek_kind(Kind& kind);
  // Reads the next value as the kind asked for, or fails with the invalid-type
  // error describing what is there.
  Status read_string(std::string& out, std::string_view expected);
  Status read_bool(bool& out, std::string_view expected);
  Status read_number(Number& out, std::string_view expected);
  // Consumes a null and answers true, or leaves anything else in place.
  Result<bool> try_null();
  Status begin_object(ObjectState& st, std::string_view expected);
  // Next member key (escapes decoded, valid until the next call) with its ':'
  // consumed, or has == false after the closing brace.
  Status next_key(ObjectState& st, bool& has, std::string_view& key);
  Status begin_array(ArrayState& st, std::string_view expected);
  Status next_element(ArrayState& st, bool& has);
  // After reading `consumed` elements of a fixed-length form: the array must end.
  Status finish_fixed(ArrayState& st, std::size_t consumed);
  // Skips one well-formed value of any depth without recursion.
  Status skip_value();
  // Enumerations: a string, or an object with one key (object_form); after the
  // name is matched, finish_variant checks `: null }`.
  Status read_variant(std::string_view& name, bool& object_form);
  Status finish_variant();
  // The consumer invalid-type error for whatever value comes next.
  Error fail_invalid_type(std::string_view expected);
  // Whole document: only white space may follow.
  Status finish_document();

  // Builds a buffered copy of the next value (nesting limited to 128 levels).
  Status read_buffered(BufferedValue& out, int depth = 0);

 private:
  void skip_ws() {
    while (pos_ != end_ && (*pos_ == ' ' || *pos_ == '\n' || *pos_ == '\t' || *pos_ == '\r')) ++pos_;
  }
  int peek_ws() {
    skip_ws();
    return pos_ == end_ ? -1 : static_cast<unsigned char>(*pos_);
  }
  // After the opening quote: the string's text, escapes decoded.
  Status parse_string(std::string_view& out);
  // `check_range` false only scans: a value being skipped may be any JSON
  // number, 1e400 included.
  Status parse_number(Number& out, bool check_range = true);
  Status parse_ident(std::string_view rest);
  Status expect_colon();

  const char* begin_;
  const char* pos_;
  const char* end_;
  std::string scratch_;
};

// ---------------------------------------------------------------------------
// Buffered copy of a JSON value: keeps members in document order, duplicates
// included.

struct BufferedMember;

class BufferedValue {
 public:
  enum class Type : std::uint8_t { null, boolean, unsigned_int, negative_int, big_int, floating, string, array, object };

  Type type = Type::null;
  bool b = false;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;
  std::string text;  // string contents, or the digits of a big_int
  std::vector<BufferedValue> items;
  std::vector<BufferedMember> members;

  bool is_object() const { return type == Type::object; }
  // First member with this key, or nullptr (also for a non-object).
  const BufferedValue* find(std::string_view key) const;

  BufferedValue() = default;
  BufferedValue(BufferedValue&&) noexcept = default;
  BufferedValue& operator=(BufferedValue&&) noexcept = default;
  BufferedValue(const BufferedValue&) = default;
  BufferedValue& operator=(const BufferedValue&) = default;
  ~BufferedValue() = default;
};

struct BufferedMember {
  std::string key;
  BufferedValue value;
};

// Text → buffered copy; errors are text-reader errors (with the position).
Result<BufferedValue> parse_buffered(std::string_view text);
// Parsed value → buffered copy (object members in the value's own order);
// nesting is limited as for parse_buffered.
Result<BufferedValue> buffered_from_value(const nlohmann::json& value);

// ---------------------------------------------------------------------------
// Sources over parsed trees: errors carry no position.

class ValueSource : public SourceErrors<ValueSource> {
 public:
  struct ObjectState {
    std::vector<std::pair<std::string_view, const nlohmann::json*>> members;
    std::size_t next = 0;
  };
  struct ArrayState {
    const nlohmann::json* array = nullptr;
    std::size_t size = 0;
    std::size_t next = 0;
  };

  explicit ValueSource(const nlohmann::json& v) : cur_(&v) {}

  Error error(std::string_view message) const { return Error(std::string(message)); }
  Error peek_error(std::string_view message) const { return error(message); }

  Status peek_kind(Kind& kind);
  Status read_string(std::string& out, std::string_view expected);
  Status read_bool(bool& out, std::string_view expected);
  Status read_number(Number& out, std::string_view expected);
  Result<bool> try_null();
  Status begin_object(ObjectState& st, std::string_view expected);
  Status next_key(ObjectState& st, bool& has, std::string_view& key);
  Status begin_array(ArrayState& st, std::string_view expected);
  Status next_element(ArrayState& st, bool& has);
  Status finish_fixed(ArrayState& st, std::size_t consumed);
  Status skip_value() { return {}; }
  Status read_variant(std::string_view& name, bool& object_form);
  Status finish_variant();
  Error fail_invalid_type(std::string_view expected);

 private:
  std::string describe() const;

  const nlohmann::json* cur_;
  const nlohmann::json* variant_value_ = nullptr;
};

class BufferedSource : public SourceErrors<BufferedSource> {
 public:
  struct ObjectState {
    const BufferedValue* object = nullptr;
    std::size_t next = 0;
  };
  struct ArrayState {
    const BufferedValue* array = nullptr;
    std::size_t next = 0;
  };

  explicit BufferedSource(const BufferedValue& v) : cur_(&v) {}

  Error error(std::string_view message) const { return Error(std::string(message)); }
  Error peek_error(std::string_view message) const { return error(message); }

  Status peek_kind(Kind& kind);
  Status read_string(std::string& out, std::string_view expected);
  Status read_bool(bool& out, std::string_view expected);
  Status read_number(Number& out, std::string_view expected);
  Result<bool> try_null();
  Status begin_object(ObjectState& st, std::string_view expected);
  Status next_key(ObjectState& st, bool& has, std::string_view& key);
  Status begin_array(ArrayState& st, std::string_view expected);
  Status next_element(ArrayState& st, bool& has);
  Status finish_fixed(ArrayState& st, std::size_t consumed);
  Status skip_value() { return {}; }
  Status read_variant(std::string_view& name, bool& object_form);
  Status finish_variant();
  Error fail_invalid_type(std::string_view expected);

 private:
  std::string describe() const;

  const BufferedValue* cur_;
  const BufferedValue* variant_value_ = nullptr;
};

}  // namespace tamber::json
