/*
 * Pins down the text helpers on literal UTF-8 input, above all their treatment of ill-formed
 * bytes: trimming and collapsing keep them, while per-character lowering and utf8_lossy put U+FFFD
 * in their place. The larger tests run tables that pair an input with its expected results, and a
 * failing row prints its input.
 */
#include "shared/text.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace tamber {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

TEST(Text, WhiteSpaceIsUnicodesWhiteSpaceProperty) {
  // The cast makes a failure print the code point's number.
  for (char32_t c : {U'\t', U'\r', U' ', U'\u0085', U'\u00A0', U'\u1680', U'\u2000', U'\u200A', U'\u2028', U'\u202F',
                     U'\u205F', U'\u3000'})
    EXPECT_TRUE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
  // Mongolian vowel separator left the property; zero-width space and BOM were never in it.
  for (char32_t c : {U'a', U'\u180E', U'\u200B', U'\uFEFF', U'\u001F'})
    EXPECT_FALSE(is_unicode_white_space(c)) << static_cast<unsigned>(c);
}

TEST(Text, TrimmingKeepsIllFormedBytesAndInnerSpace) {
  struct Case {
    std::string in, both, leading;
  };
  // Literals are split where a hex digit follows an escape: without the split, the a after \xA0
  // would be read as part of that escape.
  const std::vector<Case> cases{
      {"", "", ""},
      {" \t\n", "", ""},
      {"\xC2\xA0" "a b\xE3\x80\x80", "a b", "a b\xE3\x80\x80"},
      {"\xE2\x80\x83x\xE2\x80\x8B", "x\xE2\x80\x8B", "x\xE2\x80\x8B"},  // zero-width space stays
      {" \xFF ", "\xFF", "\xFF "},
      {"\xE2\x80 ", "\xE2\x80", "\xE2\x80 "},  // a truncated sequence is not white space
      {"\x80\xC2\xA0", "\x80", "\x80\xC2\xA0"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(trim_unicode_white_space(c.in), c.both) << c.in;
    EXPECT_EQ(trim_leading_unicode_white_space(c.in), c.leading) << c.in;
    EXPECT_EQ(is_unicode_blank(c.in), c.both.empty()) << c.in;
  }
}

TEST(Text, CollapseJoinsWordsWithOneSpace) {
  // The em space, tab and space between the words become one space, and the runs at both ends
  // vanish.
  EXPECT_EQ(collapse_unicode_white_space("  Post\xE2\x80\x83\t Rock \xC2\xA0"), "Post Rock");
  EXPECT_EQ(collapse_unicode_white_space("\xFF  \xFF"), "\xFF \xFF");
  EXPECT_EQ(collapse_unicode_white_space(" \n "), "");
}

TEST(Text, CaseMappings) {
  EXPECT_EQ(lower_ascii("ÀBC-é"), "Àbc-é");
  // Whole-text lowering knows the final sigma; per-character lowering does not.
  EXPECT_EQ(lower_unicode("ΟΔΟΣ ΣΑ"), "οδος σα");
  EXPECT_EQ(lower_unicode_each_char("ΟΔΟΣ"), "οδοσ");
  EXPECT_EQ(lower_unicode("İ"), "i\xCC\x87");  // full mapping, root locale
  EXPECT_EQ(lower_unicode_each_char("A\xFF"), "a" + kFffd);
  // Upper-casing can lengthen a word: ß becomes SS, so six letters turn into seven.
  EXPECT_EQ(upper_unicode("straße flac"), "STRASSE FLAC");
}

TEST(Text, Utf8ValidityAndLossyReplacement) {
  struct Case {
    std::string in;
    bool valid;
    std::string lossy;
  };
  // Each longest prefix that could begin a valid sequence gives one U+FFFD. E2 82 is such a
  // prefix, so it gives one; ED cannot be followed by A0, so ED A0 80 gives three.
  const std::vector<Case> cases{
      {"caf\xC3\xA9 \xF0\x9F\x8E\xB5", true, "caf\xC3\xA9 \xF0\x9F\x8E\xB5"},
      {"a\xFF" "b", false, "a" + kFffd + "b"},
      {"\xE2\x82" "x", false, kFffd + "x"},      // truncated sequence: one replacement
      {"\xF0\x9F\x8E", false, kFffd},           // truncated at the end
      {"\xC0\xAF", false, kFffd + kFffd},        // overlong
      {"\xED\xA0\x80", false, kFffd + kFffd + kFffd},  // encoded surrogate
      {"\xF4\x90\x80\x80", false, kFffd + kFffd + kFffd + kFffd},  // past U+10FFFF
  };
  for (const auto& c : cases) {
    EXPECT_EQ(is_valid_utf8(c.in), c.valid) << c.in;
    EXPECT_EQ(utf8_lossy(c.in), c.lossy) << c.in;
  }
}

TEST(Text, SplitAnyKeepsEmptyPieces) {
  // The second argument is a set of separators, and n of them in the text give n + 1 pieces: three
  // here make four.
  EXPECT_EQ(split_any("a,b;;c", ",;"), (std::vector<std::string_view>{"a", "b", "", "c"}));
  EXPECT_EQ(split_any("", ","), (std::vector<std::string_view>{""}));
  EXPECT_EQ(split_any("a,", ","), (std::vector<std::string_view>{"a", ""}));
}

}  // namespace
}  // namespace tamber
