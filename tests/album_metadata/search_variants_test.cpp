/*
 * Pins the exact lists, order included, that album_title_variants and split_artist_names return,
 * and the yes-or-no answers of is_edition_label. The two list tests walk a table of input and
 * expected output and print the input when a row fails. The rows share no state, so one can be
 * added or moved freely.
 */
#include "album_metadata/search_variants.h"

#include <gtest/gtest.h>

namespace tamber::album_metadata {
namespace {

using Names = std::vector<std::string>;

// "A - B - Deluxe" stops at "A - B", because "B" is no edition label. A title that is nothing but
// a label stays whole instead of becoming empty.
TEST(SearchVariants, TitleVariantsStripEditionLabelsOnePassAtATime) {
  const std::vector<std::pair<std::string, Names>> cases = {
      {"", {}},
      {"   ", {}},
      {"Night Songs", {"Night Songs"}},
      {"  Night Songs  ", {"Night Songs"}},
      {"Night Songs (Deluxe Edition) [Remastered]",
       {"Night Songs (Deluxe Edition) [Remastered]", "Night Songs (Deluxe Edition)", "Night Songs"}},
      {"Night Songs - 2011 Remaster", {"Night Songs - 2011 Remaster", "Night Songs"}},
      {"Night Songs: The Anniversary Edition", {"Night Songs: The Anniversary Edition", "Night Songs"}},
      {"Blue \u2013 Red", {"Blue \u2013 Red"}},
      {"Blue \u2014 Bonus Tracks", {"Blue \u2014 Bonus Tracks", "Blue"}},
      {"A - B - Deluxe", {"A - B - Deluxe", "A - B"}},
      {"Songs (from the Motion Picture)", {"Songs (from the Motion Picture)", "Songs"}},
      {"Songs (Live)", {"Songs (Live)"}},
      {"Songs (Live Acoustic)", {"Songs (Live Acoustic)"}},
      {"Songs [from the Motion Picture]", {"Songs [from the Motion Picture]"}},
      {"(Deluxe Edition)", {"(Deluxe Edition)"}},
      {"Versions (Versions)", {"Versions (Versions)", "Versions"}},
  };
  for (const auto& [title, expected] : cases) EXPECT_EQ(album_title_variants(title), expected) << title;
}

// "Specialist" and "Conversion" count because "special" and "version" sit inside them; word
// boundaries play no part.
TEST(SearchVariants, EditionLabelIsAPlainSubstringTest) {
  EXPECT_TRUE(is_edition_label(" Bonus Tracks "));
  EXPECT_TRUE(is_edition_label("Specialist"));
  EXPECT_TRUE(is_edition_label("Conversion"));
  EXPECT_TRUE(is_edition_label("REMASTERED"));
  EXPECT_FALSE(is_edition_label(""));
  EXPECT_FALSE(is_edition_label("Live"));
}

// "A feat. B & C" yields both first-level splits before "B", which appears only when a part is
// split again. Separators are case-sensitive, so "Feat." splits nothing.
TEST(SearchVariants, ArtistNamesAreSplitBreadthFirstAndFoldedOnlyInAscii) {
  const std::vector<std::pair<std::string, Names>> cases = {
      {"", {}},
      {"A feat. B & C", {"A feat. B & C", "A", "B & C", "A feat. B", "C", "B"}},
      {"Rain, Hail & Snow", {"Rain, Hail & Snow", "Rain, Hail", "Snow", "Rain", "Hail & Snow", "Hail"}},
      {"A Feat. B", {"A Feat. B"}},
      {"XY/ZW", {"XY/ZW"}},
      {"Sandy", {"Sandy"}},
      {"Lee & lee", {"Lee & lee", "Lee"}},
      {"A;;B", {"A;;B", "A", "B"}},
      {"  A  ", {"A"}},
      {"\u00c9 \u00d7 \u00e9", {"\u00c9 \u00d7 \u00e9", "\u00c9", "\u00e9"}},
  };
  for (const auto& [credit, expected] : cases) EXPECT_EQ(split_artist_names(credit), expected) << credit;
}

}  // namespace
}  // namespace tamber::album_metadata
