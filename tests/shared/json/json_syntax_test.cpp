// Whole documents and JSON syntax under the text reader, deep nesting, and
// numbers under a decimal-comma locale.

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <clocale>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <optional>
#include <string>
#include <vector>

#include "shared/json/json_reader.h"
#include "shared/json/json_writer.h"
#include "support/temp_dir.h"

namespace js {
// n may be absent, which is why {"name":"a"} alone reads as ok below.
struct Doc {
  std::string name;
  std::optional<std::uint32_t> n;
};
namespace json = tamber::json;
// Found by argument-dependent lookup through the Doc in Tag<Doc>, so it must stay in the same
// namespace as Doc.
const json::Schema<Doc>& json_schema(json::Tag<Doc>) {
  // Built on the first call and kept until the process ends, so the returned reference stays
  // valid.
  static const json::Schema<Doc> s("Doc", {
      json::field<&Doc::name>("name"),
      json::field<&Doc::n>("n"),
  });
  return s;
}
}  // namespace js

namespace tamber::json {
namespace {
using js::Doc;

std::string text_outcome(std::string_view text) {
  auto r = read_text<Doc>(text);
  return r.ok() ? "ok" : r.error().message();
}

TEST(JsonSyntax, WholeDocumentAndSyntaxErrors) {
  struct Case {
    std::string input, outcome;
  } cases[] = {
      {R"( {"name":"a"} )", "ok"},
      {"\n\t{\"name\":\"a\"}\r\n", "ok"},
      {"", "EOF while parsing a value at line 1 column 0"},
      {"   ", "EOF while parsing a value at line 1 column 3"},
      {R"({"name":"a"} x)", "trailing characters at line 1 column 14"},
      {R"({"name":"a"}{})", "trailing characters at line 1 column 13"},
      {R"({"name":"a",})", "trailing comma at line 1 column 13"},
      {R"({"name" "a"})", "expected `:` at line 1 column 9"},
      {R"({"name":})", "expected value at line 1 column 9"},
      {R"({"name":"a")", "EOF while parsing an object at line 1 column 11"},
      {R"({"name":"a" "n":1})", "expected `,` or `}` at line 1 column 13"},
      {R"({name:"a"})", "key must be a string at line 1 column 2"},
      {R"({"name":"a)", "EOF while parsing a string at line 1 column 10"},
      {"{\"name\":\"a\nb\"}", "control character (\\u0000-\\u001F) found while parsing a string at line 2 column 0"},
      {"{\"name\":\"a\xFF\"}", "invalid unicode code point at line 1 column 11"},
      {R"({"name":"\q"})", "invalid escape at line 1 column 11"},
      {R"({"name":"\ud83c"})", "unexpected end of hex escape at line 1 column 16"},
      {R"({"name":"\udfb5"})", "lone leading surrogate in hex escape at line 1 column 15"},
      {R"({"name":"\u12G4"})", "invalid escape at line 1 column 14"},
      {R"({"name":"a","n":01})", "invalid number at line 1 column 18"},
      {R"({"name":"a","n":+1})", "expected value at line 1 column 17"},
      {R"({"name":"a","n":1.})", "invalid number at line 1 column 19"},
      {R"({"name":"a","n":nul})", "expected ident at line 1 column 20"},
      {"{\"name\":\"a\",\n\"n\": \"x\"}", "invalid type: string \"x\", expected u32 at line 2 column 8"},
      // Unknown members are skipped but must be well-formed.
      {R"({"x":[1,{"y":[true,null,"s",-1.5e3]}],"name":"a"})", "ok"},
      // whatever number they hold, beyond the range of a double included
      {R"({"x":1e400,"name":"a","y":[-1e400,{"z":1e-400}]})", "ok"},
      {R"({"x":[1,],"name":"a"})", "trailing comma at line 1 column 9"},
      {R"({"x":{"y":1,},"name":"a"})", "trailing comma at line 1 column 13"},
      {R"({"x":[1 2],"name":"a"})", "expected `,` or `]` at line 1 column 9"},
      {R"({"x":{"y" 1},"name":"a"})", "expected `:` at line 1 column 11"},
      {R"({"x":tru,"name":"a"})", "expected ident at line 1 column 9"},
      {R"({"x":[)", "EOF while parsing a list at line 1 column 6"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome(c.input), c.outcome) << c.input;
}

TEST(JsonSyntax, StringsRoundTripWhateverTheirLayout) {
  // Special characters at every offset around the reader's 8-byte steps.
  const std::string specials[] = {"\"", "\\", "\n", std::string(1, '\x01'), "\x7f", "é", "\xF0\x9F\x8E\xB5", "/"};
  for (const auto& special : specials) {
    // The filler totals 17 bytes, so the special character slides from offset 0 to 17, past two
    // full 8-byte steps. The bound also keeps 17 - before from wrapping.
    for (std::size_t before = 0; before < 18; ++before) {
      std::string text = std::string(before, 'a') + special + std::string(17 - before, 'b');
      std::string doc;
      append_json_string(doc, text);
      auto back = read_text<std::string>(doc);
      ASSERT_TRUE(back.ok()) << doc << ": " << back.error().message();
      EXPECT_EQ(*back, text);
    }
  }
  for (std::size_t before = 0; before < 18; ++before) {
    // Built by hand because append_json_string would escape the 0x01. The opening quote is column
    // 1 and the filler ends at before + 1, so the raw byte is at column 2 with no filler and 19
    // with 17.
    std::string doc = "\"" + std::string(before, 'a') + "\x01\"";
    EXPECT_EQ(read_text<std::string>(doc).error().message(),
              "control character (\\u0000-\\u001F) found while parsing a string at line 1 column " +
                  std::to_string(before + 2));
  }
  // Escaped keys are compared after decoding.
  auto r = read_text<Doc>(R"({"n\u0061me":"x"})");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->name, "x");
}

TEST(JsonSyntax, DeepNestingIsSkippedWithoutRecursion) {
  // Deep enough that one stack frame per level would be likely to exhaust the stack.
  constexpr std::size_t depth = 1'000'000;
  std::string deep = R"({"unknown":)" + std::string(depth, '[') + std::string(depth, ']') + R"(,"name":"a"})";
  auto r = read_text<Doc>(deep);
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(r->name, "a");

  std::string objects = R"({"unknown":)";
  for (std::size_t i = 0; i < depth; ++i) objects += R"({"k":)";
  objects += "1" + std::string(depth, '}') + R"(,"name":"b"})";
  EXPECT_TRUE(read_text<Doc>(objects).ok());

  // The prefix is 11 bytes, so this input ends at column 1000011, with a list as the innermost
  // open container.
  std::string unclosed = R"({"unknown":)" + std::string(depth, '[');
  EXPECT_EQ(read_text<Doc>(unclosed).error().message(),
            "EOF while parsing a list at line 1 column " + std::to_string(unclosed.size()));

  // A buffered copy is built recursively, so its depth is bounded instead.
  auto b = parse_buffered(deep);
  ASSERT_FALSE(b.ok());
  // The outer object is level 1 and its prefix ends at column 11, so column 138 is the 127th
  // bracket, the one that would open level 128.
  EXPECT_EQ(b.error().message(), "recursion limit exceeded at line 1 column 138");
  EXPECT_TRUE(parse_buffered(std::string(100, '[') + std::string(100, ']')).ok());
}

TEST(JsonSyntax, BufferedCopyKeepsDocumentOrderAndDuplicates) {
  auto b = parse_buffered(R"({"z":1,"a":[true,"x"],"z":2})");
  ASSERT_TRUE(b.ok());
  ASSERT_EQ(b->members.size(), 3u);
  EXPECT_EQ(b->members[0].key, "z");
  EXPECT_EQ(b->members[1].key, "a");
  // With duplicate keys find returns the first, here 1 and not the later 2.
  EXPECT_EQ(b->find("z")->u, 1u);
  EXPECT_EQ(b->find("missing"), nullptr);
  auto from_value = buffered_from_value(nlohmann::json::parse(R"({"name":"v","n":-1})"));
  ASSERT_TRUE(from_value.ok());
  // A tree made from a parsed value has no source text behind it, so this message carries no line
  // and column.
  EXPECT_EQ(read_buffered<Doc>(*from_value).error().message(), "invalid value: integer `-1`, expected u32");
}

// glibc keeps the locale search path it builds from LOCPATH for the life of
// the process; the leak checker must not count it against this test.
extern "C" void __lsan_disable() __attribute__((weak));
// A weak symbol is null when no leak checker is linked in, so each call needs a null test first.
extern "C" void __lsan_enable() __attribute__((weak));
// Ties the two calls to a scope, so checking resumes even when a test returns early through a skip
// or a failed assertion.
struct LeakCheckPause {
  LeakCheckPause() {
    if (__lsan_disable) __lsan_disable();
  }
  ~LeakCheckPause() {
    if (__lsan_enable) __lsan_enable();
  }
};

// A decimal-comma locale, generated into `dir` when the machine lacks it;
// nullopt when it cannot be made.
std::optional<std::string> decimal_comma_locale(const std::filesystem::path& dir) {
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "de_DE"}) {
    // A null result leaves the locale as it was; success switches the C locale of the whole
    // process, which the caller has to undo.
    if (std::setlocale(LC_ALL, name)) return name;
  }
  std::string cmd = "localedef -i de_DE -f UTF-8 '" + (dir / "de_DE.UTF-8").string() + "' >/dev/null 2>&1";
  // localedef can exit non-zero for mere warnings after writing its output, so it counts as failed
  // only if the directory is absent too.
  if (std::system(cmd.c_str()) != 0 && !std::filesystem::exists(dir / "de_DE.UTF-8")) return std::nullopt;
  ::setenv("LOCPATH", dir.c_str(), 1);
  if (std::setlocale(LC_ALL, "de_DE.UTF-8")) return "de_DE.UTF-8";
  return std::nullopt;
}

TEST(JsonSyntax, NumbersIgnoreADecimalCommaLocale) {
  LeakCheckPause pause;
  const tamber::testing::TempDir locale_dir;
  auto name = decimal_comma_locale(locale_dir.path());
  if (!name) GTEST_SKIP() << "no decimal-comma locale available and localedef could not make one";
  // Confirms the premise: with a point as separator the checks below would prove nothing.
  ASSERT_STREQ(std::localeconv()->decimal_point, ",");
  // The C++ global locale is separate state that new streams pick up, so it is switched too and
  // the old one kept for restoring.
  std::locale previous = std::locale::global(std::locale(name->c_str()));
  std::string out;
  JsonWriter w(out);
  w.begin_array();
  w.f64(1.5);
  w.f32(-0.25f);
  // Seven digits, so grouping by the locale would show up as 1.234.567.
  w.integer(std::int64_t{1234567});
  w.end_array();
  EXPECT_EQ(out, "[1.5,-0.25,1234567]");
  auto back = read_text<std::vector<double>>(out);
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, (std::vector<double>{1.5, -0.25, 1234567.0}));
  // The message prints the number again, so its point shows that error text ignores the locale as
  // well.
  EXPECT_EQ(read_text<std::uint32_t>("2.5").error().message(),
            "invalid type: floating point `2.5`, expected u32 at line 1 column 3");
  std::locale::global(previous);
  // decimal_comma_locale switched the C locale directly, so it is reset by name and does not
  // depend on what previous holds.
  std::setlocale(LC_ALL, "C");

}

}  // namespace
}  // namespace tamber::json
