/*
 * Exercises the album edits for genre, source tags and primary genre in two settings. The first
 * group edits tagged files scanned into a library and compares the returned payload with the tags
 * in the files. The second edits a cached copy of a server's library: genre and source tag edits
 * answer from the changed cache while a background task passes them to the server, so those tests
 * call join_tasks before looking at what was sent or reloaded. The primary genre edit instead
 * answers after the server has been asked.
 */
#include <gtest/gtest.h>

#include "app/commands/album_commands.h"
#include "library/tag_reader.h"
#include "backend_album_fixture.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::LibraryCommandsTest;

// Gives each test one album of two Jazz tracks. Both files are written before the scan, so the
// library knows them; a file made later in a test is unknown to it.
class AlbumCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    one_ = make_track("album/1.flac", {{"title", "One"}, {"album", "Blue"}, {"album_artist", "X"}, {"genre", "Jazz"}});
    two_ = make_track("album/2.flac", {{"title", "Two"}, {"album", "Blue"}, {"album_artist", "X"}, {"genre", "Jazz"}});
    scan();
  }
  // An empty path list stands for both tracks, so this helper cannot express an edit without
  // tracks. A missing genre is sent as JSON null.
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
  // With the override cleared, the payload falls back to the genre in the file's tag, which the
  // tamber_only edits left at Jazz.
  EXPECT_EQ(track(payload, one_)["genre"], "Jazz");
  EXPECT_EQ(read_track_tags(one_).genre, "Jazz");

  // Built by hand because genre_edit would replace the empty list with both tracks.
  EXPECT_EQ(call("save_album_genre", {{"album", "Blue"}, {"trackPaths", json::array()}, {"mode", "tamber_only"}}).error(),
            "No tracks were provided for this album edit");
}

TEST_F(AlbumCommandsTest, SourceTagEditsAreCanonicalAndMarkVinylRips) {
  // "CD" and "cd-rip" name the same tag and collapse into one, while "Vinyl" becomes "vinyl-rip"
  // and also sets the flag. The empty list below clears both.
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
  // A mixed list is accepted: the unknown path is passed over and the library track is edited.
  // Only a list without a single known track is refused, as the last check shows.
  auto payload = ok("save_album_genre", genre_edit("Soul", "write_to_files", {stranger, one_}));
  EXPECT_EQ(track(payload, one_)["genre"], "Soul");
  EXPECT_EQ(track(payload, one_)["primary_genre"], nullptr);
  // The payload already shows the new genre, but the file is written by a job that may still be
  // running, so its tag has to be polled.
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

// Backend mode: the album edits against a fake library server on loopback.
namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeReply;

TEST_F(BackendAlbumCommandsTest, GenreEditAnswersTheEditedCacheBeforeTheServerIsAsked) {
  // Both albums share name and artist, so the task cannot choose by those and has to find the one
  // that holds the edited tracks. Holding the reply keeps the task from getting past this first
  // request.
  server_.reply("GET", "/api/albums",
                FakeReply::json(R"([{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])")
                    .held_by("albums"));
  auto answer = genre_edit("  Soul ");
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  // Waiting until the request is held makes the count of one below certain; without it the task
  // might not have reached the server yet.
  ASSERT_TRUE(server_.wait_held("albums"));
  const json payload = json::parse(*answer);
  EXPECT_EQ(track(payload, "tamber-track:s2")["genre"], "Soul");
  EXPECT_EQ(track(payload, "tamber-track:s2")["primary_genre"], nullptr);
  EXPECT_EQ(cache().library.tracks.at(1).genre, "Soul");
  EXPECT_EQ(server_.requests().size(), 1u);

  server_.release("albums");
  join_tasks();
  // The genre goes out as given; the second album holds the edited tracks.
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").at(0).body,
            R"({"id":"al-2","genre":"  Soul ","mode":"tamber_only"})");
  // Once the task is done, the cache carries the server's genre instead of the local edit.
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");
  EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths, std::vector<std::string>{"tamber-track:s3"});
}

TEST_F(BackendAlbumCommandsTest, FailedTasksLeaveTheEditInTheCacheAndOneLineOnStandardError) {
  const struct {
    std::string album_list;  // empty: the server cannot be reached
    std::string line;
  } cases[] = {
      {"", "Failed to save backend album genre in the background: Unable to reach Tamber backend route /api/albums\n"},
      {R"([{"id":"x","name":"Other"}])",
       "Failed to save backend album genre in the background: Album not found in Tamber backend\n"},
  };
  for (const auto& c : cases) {
    if (c.album_list.empty()) {
      use_server("http://127.0.0.1:1");
    } else {
      // Points back at the fake server, since the unreachable case before it changed the address.
      use_server(server_.url());
      server_.reply("GET", "/api/albums", FakeReply::json(c.album_list));
    }
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(genre_edit("Soul").ok());
    // The task has to finish before the capture is read, or its line could arrive too late.
    // Comparing the whole text also rules out a second line.
    join_tasks();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(cache().library.tracks.at(0).genre, "Soul");
  }
  EXPECT_TRUE(server_.requests_to("POST", "/api/albums/genre").empty());
}

TEST_F(BackendAlbumCommandsTest, EditsThatCannotUseTheCacheStartNoTask) {
  // The cache was stored for a different user, so it no longer matches the settings and the edit
  // is refused. Switching back below makes it usable again, so the next refusal is about the track
  // path alone.
  use_server(server_.url(), "someone else");
  EXPECT_EQ(genre_edit("Soul").error().message(),
            "Tamber's backend library cache is out of date. Please let the backend refresh finish, then try again.");
  use_server(server_.url());
  EXPECT_EQ(genre_edit("Soul", {"tamber-track:nope"}).error().message(),
            "No cached tracks were found for this album edit");
  {
    auto db = db::open_database(db_path_);
    // Without the cached row the message changes from out of date to still loading.
    ASSERT_TRUE(db->execute("DELETE FROM backend_bootstrap_cache").ok());
  }
  EXPECT_EQ(genre_edit("Soul").error().message(),
            "Tamber is still loading the backend library cache. Please try again in a moment.");
  EXPECT_TRUE(tasks_.empty());
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BackendAlbumCommandsTest, SourceTagsAreSentCanonicalAndMarkTheCachedVinylRips) {
  auto answer = save_album_source_tags(*state_, "Night Songs", std::string("Aster Lane"),
                                       {"tamber-track:s2", "tamber-track:s3"}, {" CD ", "vinyl", "cd-rip"},
                                       MetadataEditMode::tamber_only, [](std::function<void()>) {}, spawner());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(track(json::parse(answer->join()), "tamber-track:s3")["is_vinyl_rip"], true);
  join_tasks();
  // Three given tags become two: " CD " is trimmed and merges with "cd-rip".
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/source-tags").at(0).body,
            R"({"id":"al-2","sourceTags":["cd-rip","vinyl-rip"],"mode":"tamber_only"})");
}

TEST_F(BackendAlbumCommandsTest, PrimaryGenreWaitsForTheServerAndAnswersTheCachedReload) {
  // No primary genre is given, which goes to the server as a null genre. No join_tasks is needed,
  // because the request has been logged by the time the command answers.
  auto payload = ok("set_album_primary_genre", {{"album", "Night Songs"}, {"albumArtist", "Aster Lane"}});
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").at(0).body,
            R"({"id":"al-1","genre":null,"mode":"tamber_only"})");
  EXPECT_EQ(track(payload, "tamber-track:s2")["genre"], "From Server");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");
  // The album is taken from the list without fetching its details, unlike the genre edit above,
  // which settles on al-2 by its tracks.
  EXPECT_TRUE(server_.requests_to("GET", "/api/album/al-1").empty());
  EXPECT_EQ(call("set_album_primary_genre", {{"album", "Day Songs"}, {"primaryGenre", "Jazz"}}).error(),
            "Album not found in Tamber backend");
}

}  // namespace
}  // namespace tamber::app::testing
