#pragma once
// Record engine: one field table per record serves three readers and the writer.
//
//   text reader      read_text<T>(std::string_view)          errors end " at line L column C"
//   value reader     read_value<T>(const nlohmann::json&)    keys in ascending byte order
//   buffered reader  read_buffered<T>(const BufferedValue&)  a copy in document order
//                    (parse_buffered(text) builds it; duplicates are kept)
//   writer           write_json(JsonWriter&, const T&) / to_json(const T&)
//
// Declaring a record (the schema function is found by argument-dependent lookup,
// so it lives in the record's own namespace):
//
//   struct Rule { std::string name; std::optional<std::string> artist;
//                 std::uint32_t year = 1970; std::vector<std::string> tags; };
//
//   const json::Schema<Rule>& json_schema(json::Tag<Rule>) {
//     static const json::Schema<Rule> s("Rule", {
//         json::field<&Rule::name>("name").alias("title"),   // required
//         json::field<&Rule::artist>("artist"),              // std::optional: optional
//         json::field<&Rule::year>("year").with_default(),   // keeps the initializer (1970)
//         json::field<&Rule::tags>("tags").with_default(std::vector<std::string>{"x"}),
//     });
//     return s;
//   }
//
//   Result<Rule> r = json::read_text<Rule>(R"({"name":"a","tags":[]})");
//   std::string out = json::to_json(*r);
//
// Field kinds come from the member type: std::string, bool, u8/u16/u32/u64,
// i8..i64, double, float, std::vector<T>, std::array<T, N>, std::optional<T>,
// enumerations with tamber::EnumTexts<E>, nested records with a json_schema.
// A field may name its own codec: json::field<&R::count, json::UsizeCodec>("count").
// A codec is a type with `template <class Src> static Status read(Src&, T&)` and
// `static void write(JsonWriter&, const T&)`; it reads through the Src calls
// below (read_string, read_number, begin_array/next_element, ...), which all
// three sources offer.
//
// Records are read into a freshly default-constructed object; a failed read
// returns only the error (nothing partial reaches the caller). Two members that
// fill one field (the same key twice, or a key and its alias) are the
// duplicate-field error under every reader; a parsed value can only hold the
// second case.

#include <array>
#include <bitset>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/json/json_writer.h"
#include "shared/result.h"

namespace tamber {
// Specialised by each enumeration (src/shared/model/enums.h): `values` lists the
// value texts in declaration order; the enumerators are 0..N-1 in that order.
template <class E>
struct EnumTexts;
}  // namespace tamber

namespace tamber::json {

// ---------------------------------------------------------------------------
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
  Status parse_number(Number& out);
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

// ---------------------------------------------------------------------------
// Codecs.

template <class T, class Enable = void>
struct Codec;  // no codec for this type

template <>
struct Codec<std::string> {
  template <class Src>
  static Status read(Src& src, std::string& out) {
    return src.read_string(out, "a string");
  }
  static void write(JsonWriter& w, const std::string& v) { w.string(v); }
};

template <>
struct Codec<bool> {
  template <class Src>
  static Status read(Src& src, bool& out) {
    return src.read_bool(out, "a boolean");
  }
  static void write(JsonWriter& w, bool v) { w.boolean(v); }
};

namespace detail {
template <class T>
constexpr std::string_view int_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>) return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>) return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>) return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>) return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>) return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>) return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>) return "i32";
  else return "i64";
}
}  // namespace detail

// Integers: only integer literals in range; a fraction or exponent, even 50.0,
// is the invalid-type error, an integer out of range the invalid-value error.
template <class T, const std::string_view& Name>
struct IntCodecNamed {
  template <class Src>
  static Status read(Src& src, T& out) {
    Number n;
    TAMBER_TRY_STATUS(src.read_number(n, Name));
    using L = std::numeric_limits<T>;
    switch (n.form) {
      case Number::Form::unsigned_int:
        if (n.u <= static_cast<std::uint64_t>(L::max())) {
          out = static_cast<T>(n.u);
          return {};
        }
        break;
      case Number::Form::negative_int:
        if constexpr (std::is_signed_v<T>) {
          if (n.i >= static_cast<std::int64_t>(L::min())) {
            out = static_cast<T>(n.i);
            return {};
          }
        }
        break;
      case Number::Form::big_int:
        break;
      case Number::Form::floating:
        return src.invalid_type(describe_number(n), Name);
    }
    return src.invalid_value(describe_number(n), Name);
  }
  static void write(JsonWriter& w, T v) {
    if constexpr (std::is_signed_v<T>) w.integer(static_cast<std::int64_t>(v));
    else w.integer(static_cast<std::uint64_t>(v));
  }
};

namespace detail {
template <class T>
inline constexpr std::string_view int_name_v = int_name<T>();
inline constexpr std::string_view usize_name = "usize";
}  // namespace detail

template <class T>
struct Codec<T, std::enable_if_t<std::is_integral_v<T> && !std::is_same_v<T, bool> &&
                                 (sizeof(T) <= 8) && !std::is_same_v<T, char>>>
    : IntCodecNamed<T, detail::int_name_v<T>> {};

// The server's count fields: 64-bit range, named "usize" in errors.
using UsizeCodec = IntCodecNamed<std::uint64_t, detail::usize_name>;

template <class F>
struct FloatCodec {
  static constexpr std::string_view name = std::is_same_v<F, float> ? "f32" : "f64";
  template <class Src>
  static Status read(Src& src, F& out) {
    Number n;
    TAMBER_TRY_STATUS(src.read_number(n, name));
    double d = 0;
    switch (n.form) {
      case Number::Form::unsigned_int: d = static_cast<double>(n.u); break;
      case Number::Form::negative_int: d = static_cast<double>(n.i); break;
      case Number::Form::floating: d = n.f; break;
      case Number::Form::big_int:
        if (!big_int_to_double(n.text, d)) return src.error("number out of range");
        break;
    }
    if constexpr (std::is_same_v<F, float>) out = narrow_to_f32(d);
    else out = d;
    return {};
  }
  static void write(JsonWriter& w, F v) {
    if constexpr (std::is_same_v<F, float>) w.f32(v);
    else w.f64(v);
  }
};
template <>
struct Codec<double> : FloatCodec<double> {};
template <>
struct Codec<float> : FloatCodec<float> {};

template <class T>
struct Codec<std::optional<T>> {
  template <class Src>
  static Status read(Src& src, std::optional<T>& out) {
    TAMBER_ASSIGN_OR_RETURN(bool is_null, src.try_null());
    if (is_null) {
      out.reset();
      return {};
    }
    out.emplace();
    return Codec<T>::read(src, *out);
  }
  static void write(JsonWriter& w, const std::optional<T>& v) {
    if (v) Codec<T>::write(w, *v);
    else w.null();
  }
};

template <class T>
struct Codec<std::vector<T>> {
  template <class Src>
  static Status read(Src& src, std::vector<T>& out) {
    typename Src::ArrayState st;
    TAMBER_TRY_STATUS(src.begin_array(st, "a sequence"));
    out.clear();
    for (;;) {
      bool has = false;
      TAMBER_TRY_STATUS(src.next_element(st, has));
      if (!has) return {};
      out.emplace_back();
      TAMBER_TRY_STATUS(Codec<T>::read(src, out.back()));
    }
  }
  static void write(JsonWriter& w, const std::vector<T>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

template <class T, std::size_t N>
struct Codec<std::array<T, N>> {
  static std::string_view expected() {
    static const std::string text = "an array of length " + std::to_string(N);
    return text;
  }
  template <class Src>
  static Status read(Src& src, std::array<T, N>& out) {
    typename Src::ArrayState st;
    TAMBER_TRY_STATUS(src.begin_array(st, expected()));
    for (std::size_t i = 0; i < N; ++i) {
      bool has = false;
      TAMBER_TRY_STATUS(src.next_element(st, has));
      if (!has) return src.invalid_length(i, expected());
      TAMBER_TRY_STATUS(Codec<T>::read(src, out[i]));
    }
    return src.finish_fixed(st, N);
  }
  static void write(JsonWriter& w, const std::array<T, N>& v) {
    w.begin_array();
    for (const auto& e : v) Codec<T>::write(w, e);
    w.end_array();
  }
};

// Enumerations: the value text as a string, or {"text":null}.
template <class E>
concept Enumeration = std::is_enum_v<E> && requires { tamber::EnumTexts<E>::values; };

template <Enumeration E>
struct Codec<E> {
  template <class Src>
  static Status read(Src& src, E& out) {
    std::string_view name;
    bool object_form = false;
    TAMBER_TRY_STATUS(src.read_variant(name, object_form));
    const auto& values = tamber::EnumTexts<E>::values;
    std::size_t i = 0;
    while (i < values.size() && values[i] != name) ++i;
    if (i == values.size()) return src.unknown_variant(name, std::span<const std::string_view>(values));
    out = static_cast<E>(i);
    if (object_form) return src.finish_variant();
    return {};
  }
  static void write(JsonWriter& w, E v) {
    w.string(tamber::EnumTexts<E>::values[static_cast<std::size_t>(v)]);
  }
};

// ---------------------------------------------------------------------------
// Records.

template <class T>
struct Tag {};

enum class Presence : std::uint8_t {
  required,   // absent: missing-field error
  optional,   // std::optional member; absent from an object: none
  defaulted,  // absent: its default
};

template <class Rec>
class Schema;

// One entry of a record's field table (built by json::field<&Rec::member>()).
template <class Rec>
struct FieldDesc {
  std::string_view key;  // output key; also the key named in errors
  std::vector<std::string_view> aliases;
  Presence presence = Presence::required;
  bool default_none = false;
  bool skip_if_none = false;
  Status (*read_text)(TextSource&, Rec&) = nullptr;
  Status (*read_value)(ValueSource&, Rec&) = nullptr;
  Status (*read_buffered)(BufferedSource&, Rec&) = nullptr;
  void (*write)(JsonWriter&, const Rec&) = nullptr;
  bool (*is_none)(const Rec&) = nullptr;  // optional members only
  void (*set_none)(Rec&) = nullptr;       // optional members only
  std::function<void(Rec&)> set_default;  // empty: keep the member's initializer
};

namespace detail {
template <class M>
struct member_pointer;
template <class C, class T>
struct member_pointer<T C::*> {
  using record = C;
  using type = T;
};
template <class T>
struct is_optional : std::false_type {};
template <class T>
struct is_optional<std::optional<T>> : std::true_type {};
}  // namespace detail

template <auto M, class C>
class Field {
 public:
  using Rec = typename detail::member_pointer<decltype(M)>::record;
  using T = typename detail::member_pointer<decltype(M)>::type;

  explicit Field(std::string_view key) {
    d_.key = key;
    d_.read_text = [](TextSource& s, Rec& r) { return C::read(s, r.*M); };
    d_.read_value = [](ValueSource& s, Rec& r) { return C::read(s, r.*M); };
    d_.read_buffered = [](BufferedSource& s, Rec& r) { return C::read(s, r.*M); };
    d_.write = [](JsonWriter& w, const Rec& r) { C::write(w, r.*M); };
    if constexpr (detail::is_optional<T>::value) {
      d_.presence = Presence::optional;
      d_.is_none = [](const Rec& r) { return !(r.*M).has_value(); };
      d_.set_none = [](Rec& r) { (r.*M).reset(); };
    }
  }

  // Another accepted key (compared byte for byte).
  Field& alias(std::string_view name) {
    d_.aliases.push_back(name);
    return *this;
  }
  // Absent (object or array form): the member's initializer, since records are
  // read into a default-constructed object.
  Field& with_default() {
    d_.presence = Presence::defaulted;
    d_.set_default = nullptr;
    return *this;
  }
  // Absent: this value.
  Field& with_default(T value) {
    d_.presence = Presence::defaulted;
    d_.set_default = [v = std::move(value)](Rec& r) { r.*M = v; };
    return *this;
  }
  // An optional field that also takes none when the array form ends before it.
  Field& default_none() {
    static_assert(detail::is_optional<T>::value, "default_none needs a std::optional member");
    d_.default_none = true;
    return *this;
  }
  // An optional member that must still be given (null allowed).
  Field& required() {
    d_.presence = Presence::required;
    return *this;
  }
  // Writers leave the member out when it holds none.
  Field& skip_write_if_none() {
    static_assert(detail::is_optional<T>::value, "skip_write_if_none needs a std::optional member");
    d_.skip_if_none = true;
    return *this;
  }

  operator FieldDesc<Rec>() const& { return d_; }  // NOLINT: implicit by design
  operator FieldDesc<Rec>() && { return std::move(d_); }  // NOLINT

 private:
  FieldDesc<Rec> d_;
};

// json::field<&Rec::member>("key"), or with an explicit codec:
// json::field<&Rec::count, json::UsizeCodec>("count").
template <auto M, class C = Codec<typename detail::member_pointer<decltype(M)>::type>>
Field<M, C> field(std::string_view key) {
  return Field<M, C>(key);
}

template <class Rec>
class Schema {
 public:
  Schema(std::string_view name, std::initializer_list<FieldDesc<Rec>> fields)
      : name_(name), fields_(fields) {
    assert(fields_.size() <= max_fields);
    struct_name_ = "struct " + std::string(name);
    array_name_ = struct_name_ + " with " + std::to_string(fields_.size()) + (fields_.size() == 1 ? " element" : " elements");
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      names_.push_back({fields_[i].key, i});
      for (auto a : fields_[i].aliases) names_.push_back({a, i});
    }
  }

  std::string_view name() const { return name_; }
  const std::vector<FieldDesc<Rec>>& fields() const { return fields_; }
  // "struct Name" and "struct Name with N elements".
  std::string_view struct_name() const { return struct_name_; }
  std::string_view array_name() const { return array_name_; }

  // Field index for an accepted key, or -1. `hint` is where the previous match
  // left off: members usually come in declaration order.
  int find(std::string_view key, std::size_t& hint) const {
    const std::size_t n = names_.size();
    for (std::size_t k = 0; k < n; ++k) {
      std::size_t j = hint + k;
      if (j >= n) j -= n;
      if (names_[j].name == key) {
        hint = j + 1 == n ? 0 : j + 1;
        return static_cast<int>(names_[j].field);
      }
    }
    return -1;
  }

  static constexpr std::size_t max_fields = 128;

 private:
  struct Name {
    std::string_view name;
    std::size_t field;
  };
  std::string_view name_;
  std::vector<FieldDesc<Rec>> fields_;
  std::vector<Name> names_;
  std::string struct_name_;
  std::string array_name_;
};

template <class T>
concept Record = requires { { json_schema(Tag<T>{}) } -> std::same_as<const Schema<T>&>; };

namespace detail {
template <class Rec, class Src>
Status read_field(const FieldDesc<Rec>& f, Src& src, Rec& out) {
  if constexpr (std::is_same_v<Src, TextSource>) return f.read_text(src, out);
  else if constexpr (std::is_same_v<Src, ValueSource>) return f.read_value(src, out);
  else return f.read_buffered(src, out);
}
}  // namespace detail

// Reads one record (object or array form) into `out`, which must be freshly
// default-constructed.
template <class Rec, class Src>
Status read_record(Src& src, const Schema<Rec>& schema, Rec& out) {
  const auto& fields = schema.fields();
  const std::size_t n = fields.size();
  Kind kind;
  TAMBER_TRY_STATUS(src.peek_kind(kind));
  if (kind == Kind::object) {
    typename Src::ObjectState st;
    TAMBER_TRY_STATUS(src.begin_object(st, schema.struct_name()));
    std::bitset<Schema<Rec>::max_fields> filled;
    std::size_t hint = 0;
    for (;;) {
      bool has = false;
      std::string_view key;
      TAMBER_TRY_STATUS(src.next_key(st, has, key));
      if (!has) break;
      int idx = schema.find(key, hint);
      if (idx < 0) {
        TAMBER_TRY_STATUS(src.skip_value());
        continue;
      }
      const auto& f = fields[static_cast<std::size_t>(idx)];
      if (filled.test(static_cast<std::size_t>(idx)))
        return src.error("duplicate field `" + std::string(f.key) + "`");
      filled.set(static_cast<std::size_t>(idx));
      TAMBER_TRY_STATUS(detail::read_field(f, src, out));
    }
    for (std::size_t i = 0; i < n; ++i) {
      if (filled.test(i)) continue;
      const auto& f = fields[i];
      switch (f.presence) {
        case Presence::required:
          return src.error("missing field `" + std::string(f.key) + "`");
        case Presence::optional:
          f.set_none(out);
          break;
        case Presence::defaulted:
          if (f.set_default) f.set_default(out);
          break;
      }
    }
    return {};
  }
  if (kind == Kind::array) {
    typename Src::ArrayState st;
    TAMBER_TRY_STATUS(src.begin_array(st, schema.struct_name()));
    for (std::size_t i = 0; i < n; ++i) {
      bool has = false;
      TAMBER_TRY_STATUS(src.next_element(st, has));
      if (has) {
        TAMBER_TRY_STATUS(detail::read_field(fields[i], src, out));
        continue;
      }
      // The array ended early: defaults fill in up to the first field without one.
      for (std::size_t j = i; j < n; ++j) {
        const auto& f = fields[j];
        if (f.presence == Presence::defaulted) {
          if (f.set_default) f.set_default(out);
        } else if (f.presence == Presence::optional && f.default_none) {
          f.set_none(out);
        } else {
          return src.invalid_length(j, schema.array_name());
        }
      }
      return {};
    }
    return src.finish_fixed(st, n);
  }
  return src.fail_invalid_type(schema.struct_name());
}

template <class Rec>
void write_record(JsonWriter& w, const Schema<Rec>& schema, const Rec& rec) {
  w.begin_object();
  for (const auto& f : schema.fields()) {
    if (f.skip_if_none && f.is_none(rec)) continue;
    w.key(f.key);
    f.write(w, rec);
  }
  w.end_object();
}

template <Record T>
struct Codec<T> {
  template <class Src>
  static Status read(Src& src, T& out) {
    return read_record(src, json_schema(Tag<T>{}), out);
  }
  static void write(JsonWriter& w, const T& v) { write_record(w, json_schema(Tag<T>{}), v); }
};

// ---------------------------------------------------------------------------
// Entry points. T is anything with a codec (records, enumerations, lists, ...).

// Text reader over a whole document: one value, white space around it.
template <class T, class C = Codec<T>>
Result<T> read_text(std::string_view text) {
  TextSource src(text);
  T out{};
  TAMBER_TRY_STATUS(C::read(src, out));
  TAMBER_TRY_STATUS(src.finish_document());
  return out;
}

// Value reader over a parsed value (command arguments).
template <class T, class C = Codec<T>>
Result<T> read_value(const nlohmann::json& value) {
  ValueSource src(value);
  T out{};
  TAMBER_TRY_STATUS(C::read(src, out));
  return out;
}

// Buffered reader over a buffered copy.
template <class T, class C = Codec<T>>
Result<T> read_buffered(const BufferedValue& value) {
  BufferedSource src(value);
  T out{};
  TAMBER_TRY_STATUS(C::read(src, out));
  return out;
}

template <class T, class C = Codec<T>>
void write_json(JsonWriter& w, const T& value) {
  C::write(w, value);
}

template <class T, class C = Codec<T>>
std::string to_json(const T& value) {
  std::string out;
  JsonWriter w(out);
  C::write(w, value);
  return out;
}

}  // namespace tamber::json
