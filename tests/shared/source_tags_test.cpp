/*
 * Checks the rules that recognise and normalise the tags describing where a recording came from.
 * Two marker tests answer yes or no for vinyl spellings, one strict and one looser, while two
 * folding functions turn free text into tag names. They overlap without being equal, so the first
 * test runs them all over one table and the later ones go deeper into each. The last test compares
 * the alias table with the JSON copy kept for the interface.
 */
#include "shared/source_tags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace tamber {
namespace {

using Texts = std::vector<std::string>;

// Every recogniser over the same texts: the piece and list markers, the
// vinyl-rip check of a list, the album edit's folding and the tag reader's.
TEST(SourceTagRules, EveryRecogniserOverOneTable) {
  struct Case {
    std::string text;
    bool piece;                                // is_vinyl_piece_marker(text)
    bool list;                                 // is_vinyl_list_marker(text), and tags_mark_vinyl_rip({text})
    std::optional<std::string> normalized;     // normalize_source_tag(text)
    std::vector<std::string> detected;         // detect_source_tags({text})
  };
  // The rows to watch are those where the columns disagree. "digital" becomes digital-purchase in
  // normalize_source_tag but stays as it is in detect_source_tags, and the em dash separates words
  // only for the former. "Vinyl_Rip" folds to vinyl-rip in both, yet neither marker test accepts
  // it. An invalid byte comes through unchanged, not as an error.
  const std::vector<Case> cases = {
      {"vinyl", true, true, "vinyl-rip", {"vinyl-rip"}},
      {"Vinyl", false, true, "vinyl-rip", {"vinyl-rip"}},
      {" vinyl ", false, true, "vinyl-rip", {"vinyl-rip"}},
      {"vinyl-rip", true, true, "vinyl-rip", {"vinyl-rip"}},
      {"vinyl rip", false, true, "vinyl-rip", {"vinyl-rip"}},
      {"Vinyl_Rip", false, false, "vinyl-rip", {"vinyl-rip"}},
      {"vinyl  rip", false, false, "vinyl-rip", {"vinyl-rip"}},
      {"vinyl\u00A0rip", false, false, "vinyl-rip", {"vinyl-rip"}},
      {"vinyl\u2014rip", false, false, "vinyl-rip", {"vinyl\u2014rip"}},
      {"vinyl\u2012rip", false, false, "vinyl\u2012rip", {"vinyl\u2012rip"}},
      {"vinylrip", false, false, "vinylrip", {"vinylrip"}},
      {"needledrop", true, true, "vinyl-rip", {"vinyl-rip"}},
      {"needle drop", false, true, "vinyl-rip", {"vinyl-rip"}},
      {"needle-drop", true, true, "vinyl-rip", {"vinyl-rip"}},
      {"Needle Drop", false, true, "vinyl-rip", {"vinyl-rip"}},
      {"needle_drop", false, false, "vinyl-rip", {"vinyl-rip"}},
      {"CD", false, false, "cd-rip", {"cd-rip"}},
      {"cd rip", false, false, "cd-rip", {"cd-rip"}},
      {"digital", false, false, "digital-purchase", {"digital"}},
      {"Digital Download", false, false, "digital-purchase", {"digital-purchase"}},
      {"download", false, false, "digital-purchase", {"digital-purchase"}},
      {"flac", false, false, "flac", {"FLAC"}},
      {"Web  Store", false, false, "web-store", {"web-store"}},
      {"--vinyl--", false, false, "vinyl-rip", {"vinyl-rip"}},
      {"", false, false, std::nullopt, {}},
      {" \t", false, false, std::nullopt, {}},
      {"\xff", false, false, "\xff", {"\xff"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(is_vinyl_piece_marker(c.text), c.piece);
    EXPECT_EQ(is_vinyl_list_marker(c.text), c.list);
    EXPECT_EQ(tags_mark_vinyl_rip({c.text}), c.list);
    EXPECT_EQ(normalize_source_tag(c.text), c.normalized);
    EXPECT_EQ(detect_source_tags({c.text}), c.detected);
  }
  // One marked entry is enough, and other tags or blanks around it do not matter. An empty list is
  // not a vinyl rip.
  EXPECT_TRUE(tags_mark_vinyl_rip({"cd-rip", " ", "Needle Drop"}));
  EXPECT_FALSE(tags_mark_vinyl_rip({}));
}

TEST(NormalizeSourceTag, FoldsSeparatorsAndCaseThenMapsTheVocabulary) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" CD ", "cd-rip"},
      {"Vinyl_Rip", "vinyl-rip"},
      {"vinyl", "vinyl-rip"},
      {"Needle Drop", "vinyl-rip"},
      {"needledrop", "vinyl-rip"},
      {"Digital Download", "digital-purchase"},
      {"digital", "digital-purchase"},
      {"download", "digital-purchase"},
      {"Web  Store", "web-store"},
      {"--", std::nullopt},
      {"   ", std::nullopt},
      {"", std::nullopt},
      {"LP \u2013 180g", "lp-180g"},
      {"a\u2010b\u2011c\u2014d", "a-b-c-d"},
      {"a\u2012b", "a\u2012b"},          // the figure dash is no separator
      {"\u00C9dition", "\u00C9dition"},  // capitals outside A to Z keep their case
      {"\u3000Box\u00A0Set\u2003", "box-set"},
      {"-_Tape-", "tape"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(normalize_source_tag(text), expected) << text;
  // Six inputs give three tags: "CD" and "cd-rip" fold together, as do both spellings of tape, and
  // the blank is dropped. The order of first appearance is kept.
  EXPECT_EQ(canonical_source_tags({"CD", "cd-rip", "Vinyl", " ", "Tape", "tape"}),
            (std::vector<std::string>{"cd-rip", "vinyl-rip", "tape"}));
}

// Duplicates are judged after mapping, so different spellings of one source leave a single tag.
// Aliases match the whole tag, not its beginning: "cd-r" is not taken for cd-rip. FLAC and AIFF
// come out in capitals, m4a in small letters.
TEST(DetectSourceTags, MapsAliasesAndDropsDuplicates) {
  const std::vector<std::pair<Texts, Texts>> cases{
      {{"CD", "cd_rip", "CD-Rip"}, {"cd-rip"}},
      {{"Vinyl", "vinyl rip", "vinyl-rip", "vinyl_rip"}, {"vinyl-rip"}},
      {{"needledrop", "Needle Drop", "needle-drop"}, {"vinyl-rip"}},
      {{"digital-download", "Digital Purchase"}, {"digital-purchase"}},
      {{"Download"}, {"digital-purchase"}},
      {{"digital"}, {"digital"}},
      {{"flac", "FLAC", "m4a", "aiff"}, {"FLAC", "m4a", "AIFF"}},
      {{"Web  Store"}, {"web-store"}},
      {{"cd-r"}, {"cd-r"}},
      {{"  ", "", "--", "_"}, {}},
      // Only ASCII letters are lower-cased; Unicode white space still splits words.
      {{"Ärger\u00A0Mix"}, {"Ärger-mix"}},
      {{"web-store", "WEB STORE", "Web_Store"}, {"web-store"}},
  };
  for (const auto& [in, want] : cases) {
    EXPECT_EQ(detect_source_tags(in), want) << ::testing::PrintToString(in);
  }
}

TEST(VinylMarkers, PieceAndListSpellingsDiffer) {
  // "vinyl rip" with a space is a list marker but not a piece marker.
  EXPECT_TRUE(is_vinyl_list_marker("  Vinyl Rip "));
  // The piece test takes exact spellings only, while the list test trims, ignores case and also
  // knows the spaced form. Neither collapses inner white space or reads an underscore as a
  // separator.
  EXPECT_FALSE(is_vinyl_piece_marker("vinyl rip"));
  EXPECT_TRUE(is_vinyl_piece_marker("vinyl-rip"));
  EXPECT_TRUE(is_vinyl_piece_marker("needle-drop"));
  EXPECT_FALSE(is_vinyl_piece_marker("needle drop"));
  EXPECT_TRUE(is_vinyl_list_marker("Needle Drop"));
  EXPECT_FALSE(is_vinyl_list_marker("vinyl_rip"));
  EXPECT_FALSE(is_vinyl_list_marker("vinyl  rip"));
}

TEST(VinylRipAliases, AgreeWithTheInterfaceCopy) {
  // TAMBER_SOURCE_DIR has to be defined by the build as the root of the source tree.
  std::ifstream file(std::string(TAMBER_SOURCE_DIR) + "/ui/src/library/vinylRipAliases.json");
  const std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // A file that could not be opened reads as empty text, so this stops the test with a plain
  // failure before the parser throws.
  ASSERT_FALSE(text.empty());
  const auto json = nlohmann::json::parse(text);
  ASSERT_TRUE(json.is_array());
  // The loop uses one index for both tables, so the sizes must match first. Entries are compared
  // by position, which means that the two copies must also keep the same order.
  ASSERT_EQ(json.size(), kVinylRipAliases.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    EXPECT_EQ(json[i].at("joined").get<std::string>(), kVinylRipAliases[i].joined);
    EXPECT_EQ(json[i].at("spaced").get<std::string>(), kVinylRipAliases[i].spaced);
    EXPECT_EQ(json[i].at("hyphenated").get<std::string>(), kVinylRipAliases[i].hyphenated);
  }
}

}  // namespace
}  // namespace tamber
