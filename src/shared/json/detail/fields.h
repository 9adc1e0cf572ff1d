#pragma once
// Internal to src/shared/json: a record's field table (json::field, Schema)
// and the record codec that reads the object and array forms through it.

#include <bitset>
#include <cassert>
#include <concepts>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "shared/json/detail/codecs.h"
#include "shared/json/detail/sources.h"
#include "shared/json/json_writer.h"
#include "shared/result.h"

namespace tamber::json {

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

}  // namespace tamber::json
