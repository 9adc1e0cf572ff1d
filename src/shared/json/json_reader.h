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

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/json/detail/codecs.h"
#include "shared/json/detail/fields.h"
#include "shared/json/detail/sources.h"
#include "shared/json/json_writer.h"
#include "shared/result.h"

namespace tamber::json {

// The reading and writing functions. T is anything with a codec (records, enumerations, lists, ...).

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
