/*
 * Pins the exact bytes produced when strings, floats and whole documents are written as JSON.
 * Tables of input and expected text go through append_json_string, format_f64 and format_f32,
 * while the document tests drive a JsonWriter call by call and compare its output string once the
 * outermost object is closed. The writer adds commas and colons itself, so the caller supplies
 * keys and values in order and matches each begin with its end. Values JSON cannot hold are
 * replaced, not refused: bad UTF-8 becomes U+FFFD, and NaN or infinity becomes null.
 */
#include "shared/json/json_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace tamber::json {
namespace {

std::string str(std::string_view s) {
  std::string out;
  append_json_string(out, s);
  return out;
}

TEST(JsonWriter, EscapesOnlyQuotesBackslashAndControlCharacters) {
  struct Case {
    std::string in, out;
  } cases[] = {
      {"plain", R"("plain")"},
      {"a\"b\\c", R"("a\"b\\c")"},
      {"\b\t\n\f\r", R"("\b\t\n\f\r")"},
      {std::string("\x00\x01\x1f", 3), R"("\u0000\u0001\u001f")"},
      {"/\x7f", "\"/\x7f\""},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5", "\"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x8E\xB5\""},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.in), c.out) << c.in;
}

// A sequence that is valid until it breaks off gets one replacement, so E2 82 before x gives one
// and keeps the x. Where the second byte is not allowed after the lead, each byte is replaced
// alone: ED A0 80 gives three.
TEST(JsonWriter, ReplacesInvalidUtf8WithReplacementCharacter) {
  const std::string fffd = "\xEF\xBF\xBD";
  struct Case {
    std::string in, out;
  } cases[] = {
      {"a\xFF" "b", "\"a" + fffd + "b\""},
      {"\xC3", "\"" + fffd + "\""},                   // truncated at the end
      {"\xE2\x82" "x", "\"" + fffd + "x\""},          // truncated three-byte form: one replacement
      {"\xC0\xAF", "\"" + fffd + fffd + "\""},        // overlong
      {"\xED\xA0\x80", "\"" + fffd + fffd + fffd + "\""},  // encoded surrogate
      {"\xF4\x90\x80\x80", "\"" + fffd + fffd + fffd + fffd + "\""},  // above U+10FFFF
      {"\x80" "\"", "\"" + fffd + "\\\"\""},
      // Past the first 16-byte block.
      {std::string(20, 'a') + "\xC3", "\"" + std::string(20, 'a') + fffd + "\""},
      {std::string(17, 'a') + "\xFF" + std::string(17, 'b'), "\"" + std::string(17, 'a') + fffd + std::string(17, 'b') + "\""},
  };
  for (const auto& c : cases) EXPECT_EQ(str(c.in), c.out);
}

// Plain notation runs from 1e-5 up to 1e15 in these cases, with .0 added to whole numbers; 1e-6
// and 1e16 take an exponent and no .0.
TEST(JsonWriter, FloatsUseShortestFormWithDecimalPoint) {
  struct Case {
    double in;
    const char* out;
  } cases[] = {
      {0.0, "0.0"},
      {-0.0, "-0.0"},
      {3.0, "3.0"},
      {-3.0, "-3.0"},
      {0.1, "0.1"},
      {1.5, "1.5"},
      {123.456, "123.456"},
      {1e15, "1000000000000000.0"},
      {1e16, "1e16"},
      {1.5e300, "1.5e300"},
      {0.0001, "0.0001"},
      {1e-5, "0.00001"},
      {1e-6, "1e-6"},
      {1.25e-7, "1.25e-7"},
      {std::numeric_limits<double>::quiet_NaN(), "null"},
      {std::numeric_limits<double>::infinity(), "null"},
      {-std::numeric_limits<double>::infinity(), "null"},
      {5e-324, "5e-324"},
      {1.7976931348623157e308, "1.7976931348623157e308"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f64(c.in), c.out) << c.out;
}

// Widening 0.1f to double first would give 0.10000000149011612. The switch to exponents also
// differs from double: 1e12f and 1e-6f stay plain, 1e13f and 1e-7f do not.
TEST(JsonWriter, F32IsWrittenAtItsOwnPrecision) {
  struct Case {
    float in;
    const char* out;
  } cases[] = {
      {0.1f, "0.1"},
      {-6.5f, "-6.5"},
      {12.0f, "12.0"},
      {-0.0f, "-0.0"},
      {1e12f, "1000000000000.0"},
      {1e13f, "1e13"},
      {3.4028235e38f, "3.4028235e38"},
      {1e-6f, "0.000001"},
      {1e-7f, "1e-7"},
      {std::numeric_limits<float>::infinity(), "null"},
      {std::numeric_limits<float>::quiet_NaN(), "null"},
  };
  for (const auto& c : cases) EXPECT_EQ(format_f32(c.in), c.out) << c.out;
}

TEST(JsonWriter, CompactDocumentWithAutomaticCommas) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("s");
  w.string("line\nbreak \"q\"");
  w.key("i");
  w.integer(std::int64_t{-42});
  w.key("u");
  w.integer(std::uint64_t{18446744073709551615ull});
  w.key("f");
  w.f32(0.1f);
  w.key("d");
  w.f64(2.0);
  w.key("b");
  w.boolean(true);
  w.key("n");
  w.null();
  w.key("a");
  w.begin_array();
  w.begin_object();
  w.end_object();
  w.begin_array();
  w.end_array();
  w.boolean(false);
  // raw copies its text unescaped but still counts as an element, so the comma after false is
  // written.
  w.raw(R"({"x":1})");
  w.end_array();
  w.key("o");
  w.begin_object();
  w.key("k");
  w.integer(0);
  w.end_object();
  w.end_object();
  EXPECT_EQ(out,
            R"({"s":"line\nbreak \"q\"","i":-42,"u":18446744073709551615,"f":0.1,"d":2.0,)"
            R"("b":true,"n":null,"a":[{},[],false,{"x":1}],"o":{"k":0}})");
}

TEST(JsonWriter, KeysAreEscapedLikeText) {
  std::string out;
  JsonWriter w(out);
  w.begin_object();
  w.key("a\"\x01");
  w.integer(1);
  w.end_object();
  EXPECT_EQ(out, R"({"a\"\u0001":1})");
}

}  // namespace
}  // namespace tamber::json
