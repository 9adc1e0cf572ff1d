/*
 * Checks that a list of strings survives the trip through its JSON text, and that text of another
 * shape reads back as an empty list, not as an error.
 */
#include "db/source_tags.h"

#include <gtest/gtest.h>

namespace tamber::db {
namespace {

using Tags = std::vector<std::string>;

TEST(SourceTagsText, WritesACompactArrayThatReadsBack) {
  EXPECT_EQ(source_tags_to_json({}), "[]");
  EXPECT_EQ(source_tags_to_json({"vinyl", "cd"}), R"(["vinyl","cd"])");
  // A quote, a backslash, two-byte UTF-8, a line break and an empty string each have to come back
  // unchanged.
  const Tags odd = {"a\"b\\c", "caf\xC3\xA9", "line\nbreak", ""};
  EXPECT_EQ(parse_source_tags_json(source_tags_to_json(odd)), odd);
}

TEST(SourceTagsText, AnythingButOneArrayOfStringsReadsAsNoTags) {
  struct Case {
    const char* text;
    Tags tags;
  };
  const Case cases[] = {
      {" \t\r\n[\"vinyl\", \"vinyl\"]\n", {"vinyl", "vinyl"}},  // kept as stored, repeats included
      {"[]", {}},
      {"null", {}},
      {"\"vinyl\"", {}},
      {"[\"vinyl\", 1]", {}},
      {"[\"vinyl\", null]", {}},
      {"[\"vinyl\"] x", {}},
      {"[\"vinyl\"", {}},
      {"", {}},
      // Only JSON white space may surround the array: no byte-order mark.
      {"\xEF\xBB\xBF[\"vinyl\"]", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_source_tags_json(c.text), c.tags) << c.text;
}

}  // namespace
}  // namespace tamber::db
