/*
 * Checks how free-form source texts are turned into tags, which spellings count as vinyl markers,
 * and that the alias table compiled into the program matches the JSON copy used by the interface.
 */
#include "library/source_tags.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "library/audio_fixtures.h"
#include "library/vinyl_rip_aliases.h"

namespace tamber {
namespace {

using Texts = std::vector<std::string>;

TEST(DetectSourceTags, MapsAliasesAndDropsDuplicates) {
  // Each row pairs input texts with the tags expected, in order of first appearance. "flac" and
  // "FLAC" fold into one "FLAC", while "m4a" keeps its small letters. Texts made only of
  // separators give no tag.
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
  EXPECT_TRUE(library::is_vinyl_list_marker("  Vinyl Rip "));
  EXPECT_FALSE(library::is_vinyl_piece_marker("vinyl rip"));
  EXPECT_TRUE(library::is_vinyl_piece_marker("vinyl-rip"));
  EXPECT_TRUE(library::is_vinyl_piece_marker("needle-drop"));
  EXPECT_FALSE(library::is_vinyl_piece_marker("needle drop"));
  EXPECT_TRUE(library::is_vinyl_list_marker("Needle Drop"));
  // Outer spaces and case are forgiven, but underscores and a doubled inner space are not.
  EXPECT_FALSE(library::is_vinyl_list_marker("vinyl_rip"));
  EXPECT_FALSE(library::is_vinyl_list_marker("vinyl  rip"));
}

TEST(VinylRipAliases, AgreeWithTheInterfaceCopy) {
  // TAMBER_SOURCE_DIR has to be defined by the build, as the JSON is read from the source tree.
  const std::string text =
      testing::read_file(std::string(TAMBER_SOURCE_DIR) + "/ui/src/library/vinylRipAliases.json");
  // Stops before parse, which would throw on empty text.
  ASSERT_FALSE(text.empty());
  const auto json = nlohmann::json::parse(text);
  ASSERT_TRUE(json.is_array());
  // Equal sizes keep the index valid on both sides; comparing by index means the entries' order
  // has to agree too.
  ASSERT_EQ(json.size(), kVinylRipAliases.size());
  for (std::size_t i = 0; i < json.size(); ++i) {
    EXPECT_EQ(json[i].at("joined").get<std::string>(), kVinylRipAliases[i].joined);
    EXPECT_EQ(json[i].at("spaced").get<std::string>(), kVinylRipAliases[i].spaced);
    EXPECT_EQ(json[i].at("hyphenated").get<std::string>(), kVinylRipAliases[i].hyphenated);
  }
}

}  // namespace
}  // namespace tamber
