// The album edits and playlist commands in backend mode, against a fake
// library server on loopback and a real database.

#include <gtest/gtest.h>

#include <thread>

#include "app/commands/album_commands.h"
#include "app/commands/detail/support.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"

namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Answer to the status request that the reload makes before it fetches the bootstrap: backend
// enabled and no scan running.
const char* kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":0})";

// The path is the id behind the "tamber-track:" prefix, so "s2" here, "tamber-track:s2" in an edit
// and song id "s2" in the album replies all mean one track. Album and artist match both server
// albums set up below.
Track server_track(const std::string& id, const std::string& genre) {
  Track t;
  t.id = id;
  t.path = "tamber-track:" + id;
  t.title = id;
  t.album = "Night Songs";
  t.album_artist = "Aster Lane";
  t.genre = genre;
  return t;
}

// The server's library after an edit, with a session of its own.
std::string server_bootstrap(const std::string& genre) {
  // The tracks go through serialize_track, so the reply has the shape the app itself writes. The
  // queue holds just s3, which lets a test see that the stored playback session came from this
  // reply.
  return R"({"library":{"tracks":[)" + serialize_track(server_track("s2", genre)) + "," +
         serialize_track(server_track("s3", genre)) +
         R"(],"track_count":2,"album_count":1,"artist_count":1},"playlists":[],)"
         R"("playback_session":{"queue_paths":["tamber-track:s3"]}})";
}

// The genre of a track tells where it came from: "Jazz" is the seeded cache, "From Server" is a
// reload from the fake server, and other values are the edit under test. Two server albums share
// name and artist, and just al-2 holds the cached tracks.
class BackendAlbumCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    server_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
    server_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(server_bootstrap("From Server")));
    // Name and artist cannot tell these two apart. al-1 stands first, so a lookup that stops at
    // the first match gives a different id from one that compares track ids.
    server_.reply("GET", "/api/albums",
                  FakeReply::json(R"([{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                  R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])"));
    // s9 is not among the cached tracks, so an edit of s2 and s3 has to pass over this album and
    // settle on al-2.
    server_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[{"id":"s9"}]}})"));
    server_.reply("GET", "/api/album/al-2", FakeReply::json(R"({"album":{"song":[{"id":"s2"},{"id":"s3"}]}})"));
    for (const char* route : {"/api/albums/genre", "/api/albums/source-tags"})
      server_.reply("POST", route, FakeReply::text(204, ""));
    // Last, since it seeds the cache and stores the URL that the commands will use; the replies
    // above are then already in place.
    use_server(server_.url());
  }

  // Backend mode at `url`, and a cache of the server's library taken with
  // `cache_user` (the stored user by default).
  void use_server(const std::string& url, const std::string& cache_user = "ann") {
    auto current = load_app_settings(*state_);
    ASSERT_TRUE(current.ok());
    // The current settings are taken as JSON and changed in part, so the fields not named here
    // keep their values when the whole object is saved.
    json s = json::parse(serialize_app_settings(*current));
    s["tamber_backend_url"] = url;
    s["tamber_backend_username"] = "ann";
    s["tamber_backend_password"] = "pw";
    s["library_source"] = "tamber_backend";
    ok("save_settings", {{"settings", s}});
    // Read back after the save, so that the cached payload carries the settings as they were
    // stored and not as they were sent.
    auto settings = load_app_settings(*state_);
    ASSERT_TRUE(settings.ok());
    BootstrapPayload cached;
    cached.settings = *settings;
    // The one field that may differ from the stored settings. With "someone else" here and "ann"
    // stored, edits refuse the cache as out of date.
    cached.settings.tamber_backend_username = cache_user;
    cached.library.tracks = {server_track("s2", "Jazz"), server_track("s3", "Jazz")};
    ASSERT_TRUE(db::upsert_bootstrap_cache(db_path_, cached).ok());
  }

  // Uses EXPECT because a fatal ASSERT needs a function returning void. With no cache it returns
  // an empty payload, so a following tracks.at(0) throws instead of reading through an empty
  // optional.
  BootstrapPayload cache() {
    auto cached = db::load_bootstrap_cache(db_path_);
    EXPECT_TRUE(cached.ok() && *cached);
    return cached.ok() && *cached ? **cached : BootstrapPayload{};
  }

  // Starts write-behind tasks on threads the test joins.
  TaskSpawner spawner() {
    // The lambda keeps a pointer to the fixture and the task starts at once on its own thread. Its
    // effects on the cache and the server's log are settled after join_tasks.
    return [this](std::function<void()> task) { tasks_.emplace_back(std::move(task)); };
  }
  // Clearing the list makes a second call harmless: joining a thread twice throws, and TearDown
  // calls this again after tests that have already joined.
  void join_tasks() {
    for (auto& t : tasks_) t.join();
    tasks_.clear();
  }
  // Joins what a test left running when it ended early; destroying a std::thread that is still
  // joinable terminates the process.
  void TearDown() override { join_tasks(); }

  // An empty path list stands for both cached tracks. The first callback drops any task handed to
  // it, while tasks given to spawner() really run.
  Result<std::string> genre_edit(const std::optional<std::string>& genre, std::vector<std::string> paths = {}) {
    if (paths.empty()) paths = {"tamber-track:s2", "tamber-track:s3"};
    return save_album_genre(*state_, "Night Songs", std::string("Aster Lane"), paths, genre,
                            MetadataEditMode::tamber_only, [](std::function<void()>) {}, spawner());
  }

  FakeHttpServer server_;
  std::vector<std::thread> tasks_;
};

// Holding the album list stops the background task at its first request, so the answer and the
// cache can be checked while they show the edit alone. After the release the same cache is checked
// again for the server's state.
TEST_F(BackendAlbumCommandsTest, GenreEditAnswersTheEditedCacheBeforeTheServerIsAsked) {
  server_.reply("GET", "/api/albums",
                FakeReply::json(R"([{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])")
                    .held_by("albums"));
  // The blanks are deliberate: the cache and the answer get the trimmed "Soul", while the server
  // is sent "  Soul " unchanged.
  auto answer = genre_edit("  Soul ");
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  // Waits until the task has arrived at the held reply. Without it the request count below could
  // be read as 0, before the thread has sent anything.
  ASSERT_TRUE(server_.wait_held("albums"));
  const json payload = json::parse(*answer);
  EXPECT_EQ(track(payload, "tamber-track:s2")["genre"], "Soul");
  EXPECT_EQ(track(payload, "tamber-track:s2")["primary_genre"], nullptr);
  EXPECT_EQ(cache().library.tracks.at(1).genre, "Soul");
  // The one request is the held album list; the genre write and the reload have not been sent yet.
  EXPECT_EQ(server_.requests().size(), 1u);

  // The task must be let go before the join, which would otherwise wait on a thread that is itself
  // waiting for this reply.
  server_.release("albums");
  join_tasks();
  // The genre goes out as given; the second album holds the edited tracks.
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").at(0).body,
            R"({"id":"al-2","genre":"  Soul ","mode":"tamber_only"})");
  // The reload after the write replaces the edited cache, so "Soul" gives way to what the server
  // reports.
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");
  EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths, std::vector<std::string>{"tamber-track:s3"});
}

// Each case seeds the cache with "Jazz" again, so finding "Soul" afterwards proves that this
// case's edit was written and not rolled back.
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
      // Port 1 on loopback, where the test counts on the connection being refused.
      use_server("http://127.0.0.1:1");
    } else {
      // The case before left the settings pointing at port 1, so the fake server's URL has to be
      // stored again before its album list can matter.
      use_server(server_.url());
      server_.reply("GET", "/api/albums", FakeReply::json(c.album_list));
    }
    ::testing::internal::CaptureStderr();
    // The edit reports success although its background task is bound to fail, as it answers from
    // the cache.
    ASSERT_TRUE(genre_edit("Soul").ok());
    // The join belongs inside the capture: the message is written by the task's thread and could
    // be missed if the output were read first.
    join_tasks();
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.line);
    EXPECT_EQ(cache().library.tracks.at(0).genre, "Soul");
  }
  // Checked after the loop for both cases: one had no connection and the other no matching album,
  // so neither got as far as the write.
  EXPECT_TRUE(server_.requests_to("POST", "/api/albums/genre").empty());
}

// Three refusals, each needing its own cache state: a cache taken by another user, a good cache
// without the edited track, and no cache row at all.
TEST_F(BackendAlbumCommandsTest, EditsThatCannotUseTheCacheStartNoTask) {
  use_server(server_.url(), "someone else");
  EXPECT_EQ(genre_edit("Soul").error().message(),
            "Tamber's backend library cache is out of date. Please let the backend refresh finish, then try again.");
  // Seeds the cache for the stored user again, so that the next error comes from the unknown path
  // and not from the user mismatch.
  use_server(server_.url());
  EXPECT_EQ(genre_edit("Soul", {"tamber-track:nope"}).error().message(),
            "No cached tracks were found for this album edit");
  {
    // The inner scope closes this connection before the next command opens the database.
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db->execute("DELETE FROM backend_bootstrap_cache").ok());
  }
  EXPECT_EQ(genre_edit("Soul").error().message(),
            "Tamber is still loading the backend library cache. Please try again in a moment.");
  EXPECT_TRUE(tasks_.empty());
  // Also covers the use_server calls above: saving the settings sends the server nothing.
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(BackendAlbumCommandsTest, SourceTagsAreSentCanonicalAndMarkTheCachedVinylRips) {
  // " CD " and "cd-rip" both come down to "cd-rip", which is sent once, and "vinyl" becomes
  // "vinyl-rip", so three given tags leave as two.
  auto answer = save_album_source_tags(*state_, "Night Songs", std::string("Aster Lane"),
                                       {"tamber-track:s2", "tamber-track:s3"}, {" CD ", "vinyl", "cd-rip"},
                                       MetadataEditMode::tamber_only, [](std::function<void()>) {}, spawner());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(track(json::parse(*answer), "tamber-track:s3")["is_vinyl_rip"], true);
  // The tags are posted by the background task, so the request log is complete only after the
  // join.
  join_tasks();
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/source-tags").at(0).body,
            R"({"id":"al-2","sourceTags":["cd-rip","vinyl-rip"],"mode":"tamber_only"})");
}

// No join is needed here, because the command writes and reloads before it answers. It is given no
// track paths, so the first album with the right name and artist, al-1, is taken, unlike the genre
// edits that end at al-2.
TEST_F(BackendAlbumCommandsTest, PrimaryGenreWaitsForTheServerAndAnswersTheCachedReload) {
  auto payload = ok("set_album_primary_genre", {{"album", "Night Songs"}, {"albumArtist", "Aster Lane"}});
  // The call leaves out primaryGenre, and the server receives an explicit null for it.
  EXPECT_EQ(server_.requests_to("POST", "/api/albums/genre").at(0).body,
            R"({"id":"al-1","genre":null,"mode":"tamber_only"})");
  EXPECT_EQ(track(payload, "tamber-track:s2")["genre"], "From Server");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");
  // With no track ids to compare, the songs of the album are not fetched.
  EXPECT_TRUE(server_.requests_to("GET", "/api/album/al-1").empty());
  EXPECT_EQ(call("set_album_primary_genre", {{"album", "Day Songs"}, {"primaryGenre", "Jazz"}}).error(),
            "Album not found in Tamber backend");
}

TEST_F(BackendAlbumCommandsTest, PlaylistCommandsCacheAndAnswerTheServersLibrary) {
  server_.reply("POST", "/api/playlists", FakeReply::json("[]"));
  // Of the two paths just "tamber-track:s2" refers to a server track, so songIds holds s2 alone.
  // The name keeps its blanks and the rule is not part of the request.
  auto payload = ok("create_playlist", {{"name", " Mix "}, {"trackPaths", {"tamber-track:s2", "/m/x.flac"}},
                                        {"rule", {{"kind", "filtered_library"}, {"search", "x"}}}});
  EXPECT_EQ(payload["library"]["tracks"][0]["genre"], "From Server");
  EXPECT_EQ(server_.requests_to("POST", "/api/playlists").at(0).body, R"({"name":" Mix ","songIds":["s2"]})");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");

  // A failed write leaves the cache as it was.
  use_server(server_.url());
  // The blank in the id "p 1" is percent-encoded in the route. The cache was just seeded with
  // "Jazz" again, so a reload after the failure would show up as "From Server".
  server_.reply("PATCH", "/api/playlists/p%201", FakeReply::text(500, "nope"));
  EXPECT_EQ(call("rename_playlist", {{"playlistId", "p 1"}, {"name", "x"}}).error(),
            "Tamber backend request to /api/playlists/p%201 failed with 500 Internal Server Error: nope");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "Jazz");
  // The server's bootstrap has an empty playlist array, so there is no "p 1" whose entry at index
  // 0 could be removed.
  EXPECT_EQ(call("remove_playlist_track", {{"playlistId", "p 1"}, {"index", 0}}).error(),
            "Playlist not found in Tamber backend");
}

}  // namespace
}  // namespace tamber::app::testing
