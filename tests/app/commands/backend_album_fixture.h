/*
 * Derived tests start in backend mode with canned replies in place and two cached tracks of genre
 * "Jazz". An edit changes that cache and may start a thread, kept in tasks_, which talks to the
 * fake server and reloads the cache as "From Server". A test therefore calls join_tasks before it
 * checks what a task has done, and TearDown joins the rest. Settings go through the save_settings
 * command, while the cache is written straight to the database.
 */
#pragma once
// Backend mode against a fake library server on loopback, for the album and
// playlist command suites: the server's albums and library, a cache of it
// taken by the stored user, and write-behind tasks the test joins.

#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/commands/album_commands.h"
#include "app/commands/detail/support.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"

namespace tamber::app::testing {

using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Inline, so that several test sources can include this header without defining the function
// twice. The id appears again in the path, which ties a cached track to a song id in the album
// replies.
inline Track server_track(const std::string& id, const std::string& genre) {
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
inline std::string server_bootstrap(const std::string& genre) {
  // The queue names just s3, so a stored session with that single entry can be traced to this
  // reply.
  return R"({"library":{"tracks":[)" + serialize_track(server_track("s2", genre)) + "," +
         serialize_track(server_track("s3", genre)) +
         R"(],"track_count":2,"album_count":1,"artist_count":1},"playlists":[],)"
         R"("playback_session":{"queue_paths":["tamber-track:s3"]}})";
}

// al-1 and al-2 have the same name and artist and differ in their songs; s2 and s3 belong to al-2,
// and s9 is not cached.
class BackendAlbumCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    server_.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
    server_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(server_bootstrap("From Server")));
    server_.reply("GET", "/api/albums",
                  FakeReply::json(R"([{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                  R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])"));
    server_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[{"id":"s9"}]}})"));
    server_.reply("GET", "/api/album/al-2", FakeReply::json(R"({"album":{"song":[{"id":"s2"},{"id":"s3"}]}})"));
    for (const char* route : {"/api/albums/genre", "/api/albums/source-tags"})
      server_.reply("POST", route, FakeReply::text(204, ""));
    // Comes after the replies and needs the running server's URL; it leaves a cache that matches
    // the stored user.
    use_server(server_.url());
  }

  // Backend mode at `url`, and a cache of the server's library taken with
  // `cache_user` (the stored user by default).
  void use_server(const std::string& url, const std::string& cache_user = "ann") {
    auto current = load_app_settings(*state_);
    ASSERT_TRUE(current.ok());
    nlohmann::json s = nlohmann::json::parse(serialize_app_settings(*current));
    s["tamber_backend_url"] = url;
    s["tamber_backend_username"] = "ann";
    s["tamber_backend_password"] = "pw";
    s["library_source"] = "tamber_backend";
    ok("save_settings", {{"settings", s}});
    // The settings are loaded again because the cache should hold them as stored; just the user
    // name is then set apart, to imitate a cache taken by another user.
    auto settings = load_app_settings(*state_);
    ASSERT_TRUE(settings.ok());
    BootstrapPayload cached;
    cached.settings = *settings;
    cached.settings.tamber_backend_username = cache_user;
    cached.library.tracks = {server_track("s2", "Jazz"), server_track("s3", "Jazz")};
    ASSERT_TRUE(db::upsert_bootstrap_cache(db_path_, cached).ok());
  }

  // A missing cache fails the test without ending it, and the empty payload returned then makes a
  // later at(0) throw.
  BootstrapPayload cache() {
    auto cached = db::load_bootstrap_cache(db_path_);
    EXPECT_TRUE(cached.ok() && *cached);
    return cached.ok() && *cached ? **cached : BootstrapPayload{};
  }

  // Starts write-behind tasks on threads the test joins.
  TaskSpawner spawner() {
    return [this](std::function<void()> task) { tasks_.emplace_back(std::move(task)); };
  }
  void join_tasks() {
    // Emptying the list after the joins allows repeated calls, such as one in the test and one
    // from TearDown.
    for (auto& t : tasks_) t.join();
    tasks_.clear();
  }
  void TearDown() override { join_tasks(); }

  Result<std::string> genre_edit(const std::optional<std::string>& genre, std::vector<std::string> paths = {}) {
    if (paths.empty()) paths = {"tamber-track:s2", "tamber-track:s3"};
    // An edit that is refused returns its error here; otherwise the answer arrives in a form that
    // still has to be joined into one string.
    TAMBER_ASSIGN_OR_RETURN(auto answer, save_album_genre(*state_, "Night Songs", std::string("Aster Lane"), paths,
                                                          genre, MetadataEditMode::tamber_only,
                                                          [](std::function<void()>) {}, spawner()));
    // join is called on an rvalue, so the answer gives up its contents and must not be used
    // afterwards.
    return std::move(answer).join();
  }

  // Declared before tasks_ and so destroyed after it, which keeps the server alive for as long as
  // the thread list exists.
  FakeHttpServer server_;
  std::vector<std::thread> tasks_;
};

}  // namespace tamber::app::testing
