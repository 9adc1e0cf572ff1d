/*
 * Turns single members into JSON and back, with one `Codec` specialisation per kind of type. Each
 * `read` asks the source for a value of the kind it needs, checks or converts it, and returns the
 * first failure as a Status; each `write` hands the value to JsonWriter. Optionals, lists and
 * fixed arrays call the codec of their element type, so nested types resolve at compile time.
 * After a failed read the output may be partly filled, so callers should use it only on success.
 */
#pragma once
// Internal to src/shared/json: the codec of each member type (texts, booleans,
// integers, floats, optionals, lists, fixed arrays, enumerations), each reading
// through any of the three sources and writing through JsonWriter.

#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "shared/json/detail/sources.h"
#include "shared/json/json_writer.h"
#include "shared/result.h"

namespace tamber {
// Specialised by each enumeration (src/shared/model/enums.h): `values` lists the
// value texts in declaration order; the enumerators are 0..N-1 in that order.
template <class E>
struct EnumTexts;
}  // namespace tamber

namespace tamber::json {

// Declared but never defined, so a member of an unsupported type fails to compile. `Enable` is
// there for specialisations that cover a whole family of types by condition, as the integer one
// does.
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
    // An in-range value returns from its case; every `break` leads to the shared invalid-value
    // error below.
    switch (n.form) {
      case Number::Form::unsigned_int:
        // Compared in 64 bits before the cast, so nothing is truncated first: for a `uint8_t`, 255
        // is stored and 256 is refused.
        if (n.u <= static_cast<std::uint64_t>(L::max())) {
          out = static_cast<T>(n.u);
          return {};
        }
        break;
      case Number::Form::negative_int:
        // For an unsigned T this test is compiled out, and -1 ends as an invalid value. A signed T
        // needs only the lower bound, because this form holds negatives alone: an `int8_t` takes
        // -128 and refuses -129.
        if constexpr (std::is_signed_v<T>) {
          if (n.i >= static_cast<std::int64_t>(L::min())) {
            out = static_cast<T>(n.i);
            return {};
          }
        }
        break;
      // Outside both 64-bit ranges, so it fits no T.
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
// A variable rather than a call to int_name, because the reference parameter `Name` must bind to
// an object with static storage.
template <class T>
inline constexpr std::string_view int_name_v = int_name<T>();
inline constexpr std::string_view usize_name = "usize";
}  // namespace detail

// `bool` has its own codec and `char` gets none. The size limit matches the 64-bit values that
// Number carries.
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
    // Integer literals are accepted too, so 3 reads as 3.0. Beyond 2^53 the conversion may round:
    // 9007199254740993 becomes 9007199254740992.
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
    // A value other than null stays unread, ready for the inner codec.
    TAMBER_ASSIGN_OR_RETURN(bool is_null, src.try_null());
    if (is_null) {
      out.reset();
      return {};
    }
    // The inner codec needs an object to fill, and a new one keeps nothing of an earlier value.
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
    // Cleared only once an array has begun, so a value of another type leaves the old contents
    // alone.
    out.clear();
    for (;;) {
      bool has = false;
      TAMBER_TRY_STATUS(src.next_element(st, has));
      if (!has) return {};
      // Each element is read in place into a new default-constructed T, as records require.
      // `std::vector<bool>` cannot be read this way, since its back() is no `bool&`.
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
  // Built once for each instantiation and kept for the whole run, so the returned view stays
  // valid.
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
      // `i` is the number of elements found: for N = 3, `[1,2]` fails here with length 2.
      if (!has) return src.invalid_length(i, expected());
      TAMBER_TRY_STATUS(Codec<T>::read(src, out[i]));
    }
    // The loop stops after N elements without looking for the end, so this call is what refuses a
    // longer array.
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
    // The position of the matching text is the enumerator's value: with texts `a`, `b`, the name
    // `b` stops at 1. Reaching size() means no match.
    std::size_t i = 0;
    while (i < values.size() && values[i] != name) ++i;
    if (i == values.size()) return src.unknown_variant(name, std::span<const std::string_view>(values));
    out = static_cast<E>(i);
    // The object form still has its null and closing brace to check, so `out` is already set if
    // this fails.
    if (object_form) return src.finish_variant();
    return {};
  }
  static void write(JsonWriter& w, E v) {
    // The enumerator is used directly as the index, so `v` must be one of the declared values.
    w.string(tamber::EnumTexts<E>::values[static_cast<std::size_t>(v)]);
  }
};

}  // namespace tamber::json
