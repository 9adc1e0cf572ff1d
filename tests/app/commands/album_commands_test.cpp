#include <gtest/gtest.h>

#include "app/commands/album_commands.h"
#include "library/tag_reader.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::LibraryCommandsTest;

class AlbumCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    one_ = make_track("album/1.flac", {{"title", "One"}, {"album", "Blue"}, {"album_artist", "X"}, {"genre", "Jazz"}});
    two_ = make_track("album/2.flac", {{"title", "Two"}, {"album", "Blue"}, {"album_artist", "X"}, {"genre", "Jazz"}});
    scan();
  }
  json genre_edit(std::optional<std::string> genre, const std::string& mode, std::vector<std::string> paths = {}) {
    if (paths.empty()) paths = {one_, two_};
    return {{"album", "Blue"}, {"albumArtist", "X"}, {"trackPaths", paths},
            {"genre", genre ? json(*genre) : json(nullptr)}, {"mode", mode}};
  }
  json tags_edit(std::vector<std::string> tags, const std::string& mode, std::vector<std::string> paths = {}) {
    if (paths.empty()) paths = {one_, two_};
    return {{"album", "Blue"}, {"albumArtist", "X"}, {"trackPaths", paths}, {"sourceTags", tags}, {"mode", mode}};
  }
  std::string one_, two_;
};

TEST_F(AlbumCommandsTest, GenreEditsAreStoredAsOverridesAndBlankClearsThem) {
  auto payload = ok("save_album_genre", genre_edit("  Soul ", "tamber_only"));
  EXPECT_EQ(track(payload, one_)["genre"], "Soul");
  EXPECT_EQ(track(payload, two_)["genre"], "Soul");
  payload = ok("save_album_genre", genre_edit("   ", "tamber_only"));
  EXPECT_EQ(track(payload, one_)["genre"], "Jazz");
  EXPECT_EQ(read_track_tags(one_).genre, "Jazz");

  EXPECT_EQ(call("save_album_genre", {{"album", "Blue"}, {"trackPaths", json::array()}, {"mode", "tamber_only"}}).error(),
            "No tracks were provided for this album edit");
}

TEST_F(AlbumCommandsTest, SourceTagEditsAreCanonicalAndMarkVinylRips) {
  auto payload = ok("save_album_source_tags", tags_edit({"CD", "cd-rip", "Vinyl"}, "tamber_only"));
  EXPECT_EQ(track(payload, one_)["source_tags"], json::array({"cd-rip", "vinyl-rip"}));
  EXPECT_EQ(track(payload, one_)["is_vinyl_rip"], true);
  payload = ok("save_album_source_tags", tags_edit({}, "tamber_only"));
  EXPECT_EQ(track(payload, one_)["source_tags"], json::array());
  EXPECT_EQ(track(payload, one_)["is_vinyl_rip"], false);
}

TEST_F(AlbumCommandsTest, PrimaryGenreNeedsAnAlbumName) {
  auto payload = ok("set_album_primary_genre", {{"album", " Blue "}, {"albumArtist", "X"}, {"primaryGenre", "Bop"}});
  EXPECT_EQ(track(payload, one_)["primary_genre"], "Bop");
  EXPECT_EQ(call("set_album_primary_genre", {{"album", "  "}, {"primaryGenre", "Bop"}}).error(), "Album name is required");
  // An album genre edit drops the album's primary genre choice.
  payload = ok("save_album_genre", genre_edit("Soul", "tamber_only"));
  EXPECT_NE(track(payload, one_)["primary_genre"], "Bop");
}

TEST_F(AlbumCommandsTest, WriteToFilesAnswersAtOnceAndTheJobWritesOnlyLibraryFiles) {
  auto stranger = make_track("../elsewhere/3.flac", {{"title", "Three"}, {"genre", "Jazz"}});
  auto payload = ok("save_album_genre", genre_edit("Soul", "write_to_files", {stranger, one_}));
  EXPECT_EQ(track(payload, one_)["genre"], "Soul");
  EXPECT_EQ(track(payload, one_)["primary_genre"], nullptr);
  EXPECT_TRUE(testing::eventually([&] { return read_track_tags(one_).genre == std::optional<std::string>("Soul"); }));
  EXPECT_EQ(read_track_tags(two_).genre, "Jazz");
  EXPECT_EQ(read_track_tags(stranger).genre, "Jazz");  // it came first, so it would be written by now

  payload = ok("save_album_source_tags", tags_edit({"Vinyl"}, "write_to_files", {two_}));
  EXPECT_EQ(track(payload, two_)["source_tags"], json::array({"vinyl-rip"}));
  EXPECT_TRUE(testing::eventually([&] { return !read_track_tags(two_).source_tags.empty(); }));

  EXPECT_EQ(call("save_album_genre", genre_edit("Soul", "write_to_files", {stranger})).error(),
            "No cached tracks were found for this album edit");
}

}  // namespace
}  // namespace tamber::app
