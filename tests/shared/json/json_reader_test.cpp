// The record engine under its three readers: a small record declared the way
// model records are, then the reading rules as tables of (input, outcome) run
// through the text, value and buffered readers.

#include "shared/json/json_reader.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace jt {
enum class Shade { system, light, dark };
enum class Quality { streaming, original };
}  // namespace jt

namespace tamber {
// A specialisation has to be declared in a namespace that encloses its primary template, so jt is
// closed here and opened again for the records.
template <>
struct EnumTexts<jt::Shade> {
  // Texts pair with enumerators by position: "dark" is at index 2, as Shade::dark is. Reordering
  // one list without the other would silently swap meanings.
  static constexpr std::array<std::string_view, 3> values{"system", "light", "dark"};
};
template <>
struct EnumTexts<jt::Quality> {
  // Two entries on purpose: an unknown text is then reported with "or" between the choices, while
  // the three shades get the "one of" form.
  static constexpr std::array<std::string_view, 2> values{"streaming", "original"};
};
}  // namespace tamber

namespace jt {
namespace json = tamber::json;

// Declared like a model record: one table serves every reader and the writer.
struct Sample {
  Shade theme = Shade::system;
  std::optional<std::string> accent;
  // The default is the second enumerator, so a missing key that fell back to zero would read as
  // streaming and fail the comparison with a fresh Sample.
  Quality quality = Quality::original;
  // The schema repeats this 50 in with_default(50u); the two must agree, because the defaults test
  // compares a read record with a freshly constructed one.
  std::uint32_t page = 50;
  float gain = 0;
  double ratio = 0;
  std::int64_t offset = 0;
  std::optional<std::string> note;
  std::vector<std::string> roots;
  bool operator==(const Sample&) const = default;
};

// Having Sample as the template argument of Tag makes jt one of the namespaces searched for an
// unqualified json_schema call, so the overload can stay beside its record.
const json::Schema<Sample>& json_schema(json::Tag<Sample>) {
  // Built on the first call and kept for the whole run, so the returned reference stays valid. The
  // order of the fields matters in three ways: it is the order of keys when writing, the order of
  // elements in the array form, and it decides which of several missing fields is reported. In an
  // object both accent and note may be absent, but in an array only accent can be filled in
  // without being given.
  static const json::Schema<Sample> s("Sample", {
      json::field<&Sample::theme>("theme"),
      json::field<&Sample::accent>("accent").default_none(),
      json::field<&Sample::quality>("quality").with_default(),
      json::field<&Sample::page>("page").with_default(50u),
      json::field<&Sample::gain>("gain").with_default(),
      json::field<&Sample::ratio>("ratio").with_default(),
      json::field<&Sample::offset>("offset").with_default(),
      json::field<&Sample::note>("note"),
      json::field<&Sample::roots>("roots").alias("folders"),
  });
  return s;
}

struct Item {
  std::string name;
  std::uint8_t level = 0;
  // Reads through UsizeCodec in the schema, which takes the same range as a plain 64-bit field but
  // says "usize" in its errors.
  std::uint64_t total = 0;
  bool operator==(const Item&) const = default;
};

const json::Schema<Item>& json_schema(json::Tag<Item>) {
  static const json::Schema<Item> s("Item", {
      json::field<&Item::name>("name"),
      json::field<&Item::level>("level").with_default(),
      json::field<&Item::total, json::UsizeCodec>("total").with_default(),
  });
  return s;
}

struct Holder {
  std::vector<Item> items;
  std::optional<Sample> sample;
  // A fixed length makes both too few and too many elements an error, unlike the vector above.
  std::array<float, 3> bands{};
  bool operator==(const Holder&) const = default;
};

const json::Schema<Holder>& json_schema(json::Tag<Holder>) {
  static const json::Schema<Holder> s("Holder", {
      json::field<&Holder::items>("items"),
      json::field<&Holder::sample>("sample"),
      json::field<&Holder::bands>("bands").with_default(),
  });
  return s;
}

// A single field is enough to reach the singular wording "expected 1 element" in the length error.
struct One {
  std::string a;
};
const json::Schema<One>& json_schema(json::Tag<One>) {
  static const json::Schema<One> s("One", {json::field<&One::a>("a")});
  return s;
}

}  // namespace jt

namespace tamber::json {
namespace {
using jt::Holder;
using jt::Item;
using jt::Quality;
using jt::Sample;
using jt::Shade;

// The three routes to the same record: straight from text, from a parsed nlohmann::json value, and
// from the buffered form. The tests loop over them to show where they agree and list separate
// outcomes where they do not.
enum class Via { text, value, buffered };
constexpr Via kAll[] = {Via::text, Via::value, Via::buffered};

const char* via_name(Via v) {
  switch (v) {
    case Via::text: return "text";
    case Via::value: return "value";
    default: return "buffered";
  }
}

template <class T>
Result<T> read_via(Via via, std::string_view text) {
  switch (via) {
    case Via::text:
      return read_text<T>(text);
    case Via::value: {
      // The false argument turns exceptions off, so malformed text comes back as a discarded value
      // and can be reported as an ordinary outcome.
      auto v = nlohmann::json::parse(text, nullptr, false);
      if (v.is_discarded()) return Error("unparsable");
      return read_value<T>(v);
    }
    case Via::buffered: {
      // Two stages with different errors: malformed text fails here with a line and column, while
      // a wrong field fails in read_buffered, whose messages carry no position.
      auto b = parse_buffered(text);
      if (!b.ok()) return std::move(b).error();
      return read_buffered<T>(*b);
    }
  }
  return Error("unreachable");
}

// "ok" or the error text.
template <class T>
std::string outcome(Via via, std::string_view text) {
  auto r = read_via<T>(via, text);
  return r.ok() ? "ok" : r.error().message();
}

TEST(JsonRecord, ReadsObjectWithDefaultsAndWritesInDeclarationOrder) {
  for (Via via : kAll) {
    // The unknown key holds nested arrays and objects, so a reader has to skip the entire value to
    // find the end of the record. All other absent fields must take their defaults.
    auto r = read_via<Sample>(via, R"({"theme":"dark","roots":[],"extra":{"deep":[1,{"x":null}]}})");
    ASSERT_TRUE(r.ok()) << via_name(via) << ": " << r.error().message();
    Sample expect;
    expect.theme = Shade::dark;
    EXPECT_EQ(*r, expect) << via_name(via);
  }
  Sample s;
  s.theme = Shade::light;
  s.accent = "#fff";
  // Must be written as 0.1, the shortest text that reads back to the same float. Widening to
  // double first would print digits such as 0.10000000149.
  s.gain = 0.1f;
  // One character beyond ASCII and one control character: the first is written as it is, the
  // newline as a backslash and an n.
  s.roots = {"/music", "é\n"};
  EXPECT_EQ(to_json(s),
            R"({"theme":"light","accent":"#fff","quality":"original","page":50,"gain":0.1,)"
            R"("ratio":0.0,"offset":0,"note":null,"roots":["/music","é\n"]})");
  auto back = read_text<Sample>(to_json(s));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, s);
}

TEST(JsonRecord, AliasFillsTheSameField) {
  for (Via via : kAll) {
    auto r = read_via<Sample>(via, R"({"theme":"dark","folders":["/a"]})");
    ASSERT_TRUE(r.ok()) << via_name(via);
    EXPECT_EQ(r->roots, std::vector<std::string>{"/a"});
  }
}

TEST(JsonRecord, NestedRecordsAndListsOfRecords) {
  // Covers the largest values of both integer fields, the object form of an enumeration inside a
  // nested record, and whole numbers given where floats are wanted.
  const char* text =
      R"({"items":[{"name":"a","level":255},{"name":"b","total":18446744073709551615}],)"
      R"("sample":{"theme":{"light":null},"roots":["r"]},"bands":[1,2.5,-3]})";
  for (Via via : kAll) {
    auto r = read_via<Holder>(via, text);
    ASSERT_TRUE(r.ok()) << via_name(via) << ": " << r.error().message();
    ASSERT_EQ(r->items.size(), 2u);
    EXPECT_EQ(r->items[0].level, 255);
    EXPECT_EQ(r->items[1].total, 18446744073709551615ull);
    ASSERT_TRUE(r->sample.has_value());
    EXPECT_EQ(r->sample->theme, Shade::light);
    EXPECT_EQ(r->bands, (std::array<float, 3>{1.0f, 2.5f, -3.0f}));
  }
  // Column 34 is the closing brace of the second item: only there is it certain that no name will
  // follow.
  EXPECT_EQ(outcome<Holder>(Via::text, R"({"items":[{"name":"a"},{"level":1}]})"),
            "missing field `name` at line 1 column 34");
  EXPECT_EQ(outcome<Holder>(Via::value, R"({"items":[{"name":1}]})"),
            "invalid type: integer `1`, expected a string");
}

struct Row {
  std::string input;
  std::string text, value, buffered;  // outcome per reader; "" = same as value
};

// Runs each input through all three readers. An empty buffered column can stand for "same as
// value" because a real outcome is never empty.
void run_rows_sample(const std::vector<Row>& rows) {
  for (const auto& row : rows) {
    EXPECT_EQ(outcome<Sample>(Via::text, row.input), row.text) << "text: " << row.input;
    EXPECT_EQ(outcome<Sample>(Via::value, row.input), row.value) << "value: " << row.input;
    EXPECT_EQ(outcome<Sample>(Via::buffered, row.input), row.buffered.empty() ? row.value : row.buffered)
        << "buffered: " << row.input;
  }
}

TEST(JsonRecord, ShapeMissingAndDuplicateFields) {
  // Columns count from 1. A wrong value is reported at its last character: "x" for page spans 35
  // to 37, hence 37. A repeated key is reported at the colon after it, before its value is read,
  // hence 35 for the second theme. The value reader accepts that row because nlohmann::json holds
  // one entry per key, so the repetition is gone before reading starts. It also sorts keys, so it
  // meets offset before page.
  run_rows_sample({
      {"null", "invalid type: null, expected struct Sample at line 1 column 4",
       "invalid type: null, expected struct Sample", ""},
      {R"("x")", R"(invalid type: string "x", expected struct Sample at line 1 column 3)",
       R"(invalid type: string "x", expected struct Sample)", ""},
      {"{}", "missing field `theme` at line 1 column 2", "missing field `theme`", ""},
      {R"({"unknown":1})", "missing field `theme` at line 1 column 13", "missing field `theme`", ""},
      // Case and blanks matter: neither key is `theme`.
      {R"({"Theme":"dark","theme ":"dark","roots":[]})", "missing field `theme` at line 1 column 43",
       "missing field `theme`", ""},
      // Several absent required fields: the first in declaration order.
      {R"({"page":1})", "missing field `theme` at line 1 column 10", "missing field `theme`", ""},
      {R"({"theme":"dark"})", "missing field `roots` at line 1 column 16", "missing field `roots`", ""},
      // A duplicate, directly or through an alias: text and buffered readers only.
      {R"({"theme":"dark","roots":[],"theme":"light"})", "duplicate field `theme` at line 1 column 35", "ok",
       "duplicate field `theme`"},
      // Two keys of one field are a duplicate under every reader.
      {R"({"theme":"dark","roots":[],"folders":[]})", "duplicate field `roots` at line 1 column 37",
       "duplicate field `roots`", ""},
      // First bad member: text order for the text reader, key order for the value reader.
      {R"({"theme":"dark","roots":[],"page":"x","offset":true})",
       R"(invalid type: string "x", expected u32 at line 1 column 37)",
       "invalid type: boolean `true`, expected i64", R"(invalid type: string "x", expected u32)"},
      // Null for a defaulted field is a wrong kind of value; for an optional one it is none.
      {R"({"theme":"dark","roots":[],"page":null})", "invalid type: null, expected u32 at line 1 column 38",
       "invalid type: null, expected u32", ""},
      {R"({"theme":"dark","roots":[],"accent":null,"note":null})", "ok", "ok", ""},
      {R"({"theme":"dark","roots":null})", "invalid type: null, expected a sequence at line 1 column 28",
       "invalid type: null, expected a sequence", ""},
      {R"({"theme":"dark","roots":["a",2]})", "invalid type: integer `2`, expected a string at line 1 column 30",
       "invalid type: integer `2`, expected a string", ""},
  });
}

TEST(JsonRecord, ArrayForm) {
  // The length in the error is the index of the first field that could not be filled, not the
  // number of elements given. With ["dark"] the element fills theme, defaults fill the next six
  // fields, and reading stops at note, index 7. With an element too many, the text reader stops at
  // the extra element in column 47, while the other two already know the full count of 10.
  run_rows_sample({
      {"[]", "invalid length 0, expected struct Sample with 9 elements at line 1 column 2",
       "invalid length 0, expected struct Sample with 9 elements", ""},
      // Defaults fill in up to `note`, optional without a default: it must be given.
      {R"(["dark"])", "invalid length 7, expected struct Sample with 9 elements at line 1 column 8",
       "invalid length 7, expected struct Sample with 9 elements", ""},
      {R"(["dark",null,"streaming",1,0.5,2.5,-3,null])",
       "invalid length 8, expected struct Sample with 9 elements at line 1 column 43",
       "invalid length 8, expected struct Sample with 9 elements", ""},
      {R"(["dark",null,"streaming",1,0.5,2.5,-3,null,[]])", "ok", "ok", ""},
      {R"(["dark",null,"streaming",1,0.5,2.5,-3,null,[],1])", "trailing characters at line 1 column 47",
       "invalid length 10, expected fewer elements in array", "invalid length 10, expected 9 elements in sequence"},
      {R"(["dark",null,"streaming",1,0.5,2.5,-3,null,[],])", "trailing comma at line 1 column 47",
       "unparsable", "trailing comma at line 1 column 47"},
  });
  EXPECT_EQ(outcome<jt::One>(Via::buffered, R"(["a","b"])"), "invalid length 2, expected 1 element in sequence");
  // Each element has a value different from its field's default, so an element landing in the
  // wrong place or being ignored would show.
  auto r = read_text<Sample>(R"(["light","#0af","streaming",7,0.25,1.5,-9,"n",["x"]])");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->accent, "#0af");
  EXPECT_EQ(r->quality, Quality::streaming);
  EXPECT_EQ(r->page, 7u);
  EXPECT_EQ(r->offset, -9);
  EXPECT_EQ(r->note, "n");
}

TEST(JsonRecord, FixedLengthArrays) {
  struct Case {
    const char* bands;
    const char* text;
    const char* value;
  } cases[] = {
      {"[1,2]", "invalid length 2, expected an array of length 3 at line 1 column 25",
       "invalid length 2, expected an array of length 3"},
      {"[1,2,3,4]", "trailing characters at line 1 column 28", "invalid length 4, expected fewer elements in array"},
      {"null", "invalid type: null, expected an array of length 3 at line 1 column 24",
       "invalid type: null, expected an array of length 3"},
      {"[1,true,3]", "invalid type: boolean `true`, expected f32 at line 1 column 27",
       "invalid type: boolean `true`, expected f32"},
  };
  for (const auto& c : cases) {
    // The text before the array is 20 characters long, so [1,2] spans columns 21 to 25 and its
    // short length is reported at the closing bracket. In [1,2,3,4] the surplus element is at
    // column 28.
    std::string doc = std::string(R"({"items":[],"bands":)") + c.bands + "}";
    EXPECT_EQ(outcome<Holder>(Via::text, doc), c.text) << doc;
    EXPECT_EQ(outcome<Holder>(Via::value, doc), c.value) << doc;
  }
}

// Kinds of field: one row per input, the value reader's text (the text reader
// adds its position, the buffered reader agrees with the value reader).
template <class T, class C = Codec<T>>
std::string value_outcome(std::string_view text) {
  // This parse call throws on malformed text, so inputs have to be valid JSON; syntax errors are
  // tested through outcome() instead.
  auto r = read_value<T, C>(nlohmann::json::parse(text));
  return r.ok() ? "ok" : r.error().message();
}

// Expects one message from the value and buffered readers, and the same message followed by a
// position from the text reader. The codec parameter allows a field type to be read in another
// way, as with UsizeCodec.
template <class T, class C = Codec<T>>
void check_kind(std::string_view input, std::string_view expected_value_reader) {
  auto text = read_text<T, C>(input);
  // The parsed result is dereferenced unchecked, which again requires input that parses.
  auto buffered = read_buffered<T, C>(*parse_buffered(input));
  std::string text_out = text.ok() ? "ok" : text.error().message();
  std::string buf_out = buffered.ok() ? "ok" : buffered.error().message();
  // The extra parentheses keep the preprocessor from taking the comma between the template
  // arguments as a separator of macro arguments.
  EXPECT_EQ((value_outcome<T, C>(input)), expected_value_reader) << input;
  EXPECT_EQ(buf_out, expected_value_reader) << "buffered: " << input;
  if (expected_value_reader == "ok") {
    EXPECT_EQ(text_out, "ok") << "text: " << input;
  } else {
    // Compares only the leading part, since the text reader's message goes on with the position
    // checked on the next line.
    EXPECT_EQ(text_out.substr(0, expected_value_reader.size()), expected_value_reader) << "text: " << input;
    EXPECT_NE(text_out.find(" at line 1 column "), std::string::npos) << text_out;
  }
}

TEST(JsonKinds, UnsignedIntegers) {
  check_kind<std::uint32_t>("50", "ok");
  check_kind<std::uint32_t>("4294967295", "ok");
  // The form of the number decides, not its value: 50.0 is whole but still a floating point
  // number, so it is the wrong type.
  check_kind<std::uint32_t>("50.0", "invalid type: floating point `50.0`, expected u32");
  check_kind<std::uint32_t>("1e2", "invalid type: floating point `100.0`, expected u32");
  // An integer outside the range is an "invalid value", whereas another kind of token is an
  // "invalid type".
  check_kind<std::uint32_t>("-1", "invalid value: integer `-1`, expected u32");
  check_kind<std::uint32_t>("4294967296", "invalid value: integer `4294967296`, expected u32");
  check_kind<std::uint32_t>("null", "invalid type: null, expected u32");
  check_kind<std::uint32_t>("\"5\"", "invalid type: string \"5\", expected u32");
  check_kind<std::uint32_t>("true", "invalid type: boolean `true`, expected u32");
  check_kind<std::uint32_t>("[1]", "invalid type: sequence, expected u32");
  check_kind<std::uint32_t>("{}", "invalid type: map, expected u32");
  check_kind<std::uint8_t>("255", "ok");
  check_kind<std::uint8_t>("256", "invalid value: integer `256`, expected u8");
  check_kind<std::uint64_t>("18446744073709551615", "ok");
  check_kind<std::uint64_t, UsizeCodec>("-1", "invalid value: integer `-1`, expected usize");
  check_kind<std::uint64_t, UsizeCodec>("1.5", "invalid type: floating point `1.5`, expected usize");
  // Beyond every integer range: still an integer literal for our parsers.
  EXPECT_EQ(outcome<std::uint64_t>(Via::text, "18446744073709551616"),
            "invalid value: integer `18446744073709551616`, expected u64 at line 1 column 20");
  // The value reader is not asked here, because nlohmann::json stores integers beyond 64 bits as
  // doubles and the original digits would be lost.
  EXPECT_EQ(outcome<std::uint64_t>(Via::buffered, "-18446744073709551616"),
            "invalid value: integer `-18446744073709551616`, expected u64");
  // A minus sign alone does not make a number negative: -0 is accepted for an unsigned field.
  EXPECT_EQ(*read_text<std::uint32_t>("-0"), 0u);
}

TEST(JsonKinds, SignedAndFloatingNumbers) {
  check_kind<std::int64_t>("-9223372036854775808", "ok");
  // One past the largest signed 64-bit value, 9223372036854775807, so it is still an integer but
  // out of range.
  check_kind<std::int64_t>("9223372036854775808", "invalid value: integer `9223372036854775808`, expected i64");
  check_kind<std::int64_t>("1.5", "invalid type: floating point `1.5`, expected i64");
  check_kind<std::int64_t>("\"1\"", "invalid type: string \"1\", expected i64");
  EXPECT_EQ(outcome<std::int64_t>(Via::text, "-9223372036854775809"),
            "invalid value: integer `-9223372036854775809`, expected i64 at line 1 column 20");
  check_kind<double>("\"1\"", "invalid type: string \"1\", expected f64");
  check_kind<float>("null", "invalid type: null, expected f32");
  for (Via via : kAll) {
    EXPECT_EQ(*read_via<double>(via, "3"), 3.0);
    EXPECT_EQ(*read_via<double>(via, "-2.5e-3"), -0.0025);
    // Neither side can hold this number exactly; both round to 2^64, so the comparison is exact.
    EXPECT_EQ(*read_via<double>(via, "18446744073709551615"), 18446744073709551615.0);
    EXPECT_EQ(*read_via<float>(via, "0.1"), 0.1f);
    // 16777217 is 2^24 + 1, halfway between two floats, and the tie goes to the even neighbour
    // 16777216.
    EXPECT_EQ(*read_via<float>(via, "16777217"), 16777216.0f);
    EXPECT_EQ(*read_via<float>(via, "-7"), -7.0f);
    // Read as a double, then narrowed: too large for 32 bits is infinity.
    EXPECT_EQ(*read_via<float>(via, "1e39"), std::numeric_limits<float>::infinity()) << via_name(via);
    EXPECT_EQ(*read_via<float>(via, "-1e39"), -std::numeric_limits<float>::infinity());
    // As a double this is slightly above the largest float, yet closer to it than to the next
    // step, so it must round down and not become infinity.
    EXPECT_EQ(*read_via<float>(via, "3.4028235e38"), std::numeric_limits<float>::max());
  }
  EXPECT_EQ(*read_text<double>("123456789012345678901234567890"), 1.2345678901234568e29);
  EXPECT_EQ(*read_text<double>("1e-400"), 0.0);
  // The equality above cannot tell 0.0 from -0.0, so the sign is checked on its own: a number too
  // small for a double keeps it.
  EXPECT_TRUE(std::signbit(*read_text<double>("-1e-400")));
  // Too large for a double is an error, unlike a double too large for a float, which becomes
  // infinity.
  EXPECT_EQ(outcome<double>(Via::text, "1e400"), "number out of range at line 1 column 5");
  EXPECT_EQ(narrow_to_f32(3.4028235e38), std::numeric_limits<float>::max());
  // This is 2^128 - 2^103, exactly halfway between the largest float and 2^128. It is the smallest
  // double that has to become infinity.
  EXPECT_EQ(narrow_to_f32(340282356779733661637539395458142568448.0), std::numeric_limits<float>::infinity());
}

TEST(JsonKinds, TextBooleanAndLists) {
  check_kind<std::string>("1", "invalid type: integer `1`, expected a string");
  check_kind<std::string>("null", "invalid type: null, expected a string");
  check_kind<bool>("1", "invalid type: integer `1`, expected a boolean");
  check_kind<bool>("\"true\"", "invalid type: string \"true\", expected a boolean");
  check_kind<std::vector<std::string>>("\"a\"", "invalid type: string \"a\", expected a sequence");
  check_kind<std::vector<std::string>>("{}", "invalid type: map, expected a sequence");
  check_kind<std::vector<std::string>>("[\"a\",false]", "invalid type: boolean `false`, expected a string");
  // The found text escapes what would be unreadable.
  check_kind<std::uint32_t>(R"("a\"b\\\n\t\u0001é")", "invalid type: string \"a\\\"b\\\\\\n\\t\\u{1}é\", expected u32");
  for (Via via : kAll) {
    // The two escapes d83c and dfb5 are a surrogate pair and must be joined into one character,
    // U+1F3B5, before being written as UTF-8.
    EXPECT_EQ(*read_via<std::string>(via, R"("caf\u00e9 \ud83c\udfb5 \/")"), "café 🎵 /");
    EXPECT_EQ(*read_via<std::vector<std::string>>(via, R"([ "a" , "" ])"), (std::vector<std::string>{"a", ""}));
    // The same null that a plain string rejects above is an empty optional here.
    EXPECT_EQ(*read_via<std::optional<std::string>>(via, "null"), std::nullopt);
  }
}

TEST(JsonEnumerations, AcceptedFormsUnderEveryReader) {
  for (Via via : kAll) {
    EXPECT_EQ(*read_via<Shade>(via, R"("dark")"), Shade::dark);
    EXPECT_EQ(*read_via<Shade>(via, R"({"dark":null})"), Shade::dark) << via_name(via);
    // Blanks and a line break are allowed around every token of the object form.
    EXPECT_EQ(*read_via<Shade>(via, " { \"light\" :\nnull } "), Shade::light);
    EXPECT_EQ(*read_via<std::optional<Shade>>(via, "null"), std::nullopt);
  }
  EXPECT_EQ(to_json(Shade::system), R"("system")");
}

// The text reader rejects null, 1, true and an array alike at column 1, while the other readers
// can name the kind they hold. Inside an object it checks the key before the colon, so dak fails
// at column 6, and it wants the closing brace straight after null, so a second key fails at column
// 12. The others count the keys of the finished map instead.
TEST(JsonEnumerations, RejectedForms) {
  struct Case {
    const char* input;
    const char* text;
    const char* value;
  } cases[] = {
      {R"("DARK")", "unknown variant `DARK`, expected one of `system`, `light`, `dark` at line 1 column 6",
       "unknown variant `DARK`, expected one of `system`, `light`, `dark`"},
      {R"({"dak":null})", "unknown variant `dak`, expected one of `system`, `light`, `dark` at line 1 column 6",
       "unknown variant `dak`, expected one of `system`, `light`, `dark`"},
      {R"({"dark":0})", "invalid type: integer `0`, expected unit at line 1 column 9",
       "invalid type: integer `0`, expected unit"},
      {"{}", "expected value at line 1 column 2", "invalid value: map, expected map with a single key"},
      {R"({"dark":null,"light":null})", "expected value at line 1 column 12",
       "invalid value: map, expected map with a single key"},
      {"null", "expected value at line 1 column 1", "invalid type: null, expected string or map"},
      {"1", "expected value at line 1 column 1", "invalid type: integer `1`, expected string or map"},
      {"true", "expected value at line 1 column 1", "invalid type: boolean `true`, expected string or map"},
      {"[\"dark\"]", "expected value at line 1 column 1", "invalid type: sequence, expected string or map"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(outcome<Shade>(Via::text, c.input), c.text) << c.input;
    EXPECT_EQ(outcome<Shade>(Via::value, c.input), c.value) << c.input;
    // The buffered reader has no column of its own: it must give the value reader's message in
    // every row.
    EXPECT_EQ(outcome<Shade>(Via::buffered, c.input), c.value) << c.input;
  }
  // A number as a key is not JSON, so the other two readers would already fail while parsing; only
  // the text reader gets as far as this message.
  EXPECT_EQ(outcome<Shade>(Via::text, R"({1:null})"),
            "invalid type: integer `1`, expected variant identifier at line 1 column 2");
  EXPECT_EQ(outcome<Quality>(Via::value, R"("Original")"),
            "unknown variant `Original`, expected `streaming` or `original`");
  // No enumeration above has a single text, so the wording for one choice is checked by calling
  // the message function directly.
  std::array<std::string_view, 1> one{"only"};
  EXPECT_EQ(unknown_variant_message("x", one), "unknown variant `x`, expected `only`");
}

}  // namespace
}  // namespace tamber::json
