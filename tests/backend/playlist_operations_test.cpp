/*
 * Runs the playlist operations against a small in-process server that remembers its playlists,
 * then checks both the requests it received and the lists it ends up with. A successful write is
 * followed by a reload through the status and bootstrap routes, and the payload returned comes
 * from that reload. Track edits also read the list first, change it in memory and write it back
 * whole. The pure list edits are tested on their own, and the last test proves that bad settings
 * or ids stop a call before anything is sent.
 */
#include "backend/playlist_operations.h"

#include <gtest/gtest.h>

#include <mutex>

#include <nlohmann/json.hpp>

#include "backend/backend_test_support.h"
#include "backend/request_frame.h"
#include "shared/http/url.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using backend::testing::backend_settings;
using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using tamber::testing::RecordedRequest;

// A library server that keeps its playlists: the bootstrap lists them, a
// create adds one, PATCH and PUT change one (unless told to answer a status).
class PlaylistServer {
 public:
  // The handlers capture `this`, so they work on the live object and see later changes to its
  // fields. A created playlist gets its id from the current count: the first on an empty server is
  // `p1`.
  PlaylistServer() {
    http.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
    http.respond("GET", "/api/tamber/desktop/bootstrap", [this](const RecordedRequest&) { return bootstrap(); });
    http.respond("POST", "/api/playlists", [this](const RecordedRequest& r) {
      std::lock_guard lock(mutex);
      const json body = json::parse(r.body);
      playlists.push_back({"p" + std::to_string(playlists.size() + 1), body["name"], body["songIds"]});
      return FakeReply::json(create_reply);
    });
  }

  // Serves PATCH, PUT and DELETE of the playlist `id` at `target`.
  void serve(const std::string& id, const std::string& target) {
    // PATCH and PUT share one handler body and differ only in which status field can override
    // them, so the fallback tests compare like with like.
    for (const char* method : {"PATCH", "PUT"}) {
      http.respond(method, target, [this, id, method = std::string(method)](const RecordedRequest& r) {
        std::lock_guard lock(mutex);
        const int status = method == "PATCH" ? patch_status : put_status;
        // A forced status returns before the body is read, leaving the playlist as it was.
        if (status != 0) return FakeReply::text(status, "");
        const json body = json::parse(r.body);
        for (auto& p : playlists) {
          if (p.id != id) continue;
          // A key that is missing from the body leaves that field untouched, so a rename keeps the
          // songs and a song update keeps the name.
          if (body.contains("name")) p.name = body["name"];
          if (body.contains("songIds")) p.song_ids = body["songIds"].get<std::vector<std::string>>();
        }
        // The answer is 204 even when no stored playlist has this id; tests must check the stored
        // list to see that a write took effect.
        return FakeReply::text(204, "");
      });
    }
  }

  void add(std::string id, std::vector<std::string> song_ids) {
    std::lock_guard lock(mutex);
    playlists.push_back({std::move(id), "list", std::move(song_ids)});
  }
  // Returns a copy made under the lock. An unknown id gives an empty list, the same result as a
  // playlist without songs.
  std::vector<std::string> songs_of(const std::string& id) {
    std::lock_guard lock(mutex);
    for (const auto& p : playlists)
      if (p.id == id) return p.song_ids;
    return {};
  }
  // Gives the log in request order as method, space, target, so one comparison checks order, count
  // and routes together.
  std::vector<std::string> targets() {
    std::vector<std::string> out;
    for (const auto& r : http.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  struct Stored {
    std::string id;
    std::string name;
    std::vector<std::string> song_ids;
  };
  FakeHttpServer http;
  std::mutex mutex;
  std::vector<Stored> playlists;
  // The default is an empty array, the smallest reply a create accepts.
  std::string create_reply = "[]";
  // For both status fields, 0 means apply the change and answer 204; another value is sent as the
  // status and nothing is changed.
  int patch_status = 0;
  int put_status = 0;

 private:
  // Takes the lock itself, and `std::mutex` is not recursive, so it must not be called from code
  // that already holds it.
  FakeReply bootstrap() {
    std::lock_guard lock(mutex);
    json lists = json::array();
    for (const auto& p : playlists) {
      json paths = json::array();
      // Stored ids are bare, while the client expects references, so the prefix is added back
      // here; a create or update strips it on the way in.
      for (const auto& id : p.song_ids) paths.push_back("tamber-track:" + id);
      lists.push_back({{"id", p.id}, {"name", p.name}, {"track_paths", paths}, {"rule", nullptr},
                       {"created_at", "2026-01-01T00:00:00Z"}, {"updated_at", "2026-01-01T00:00:00Z"}});
    }
    json body = {{"library", {{"tracks", json::array()}, {"track_count", 0}, {"album_count", 0}, {"artist_count", 0}}},
                 {"playlists", lists},
                 {"playback_session", json::object()}};
    return FakeReply::json(body.dump());
  }
};

// The space and slash make the id useless as a raw path segment. The route shows the encoding
// needed, with the slash as `%2F` so that it does not start a new segment.
const std::string kOddId = "a b/c";
const std::string kOddRoute = "/api/playlists/a%20b%2Fc";

TEST(BackendPlaylists, CreateSendsTheNameAsGivenAndOnlyTrackReferencesThenReloads) {
  PlaylistServer server;
  const auto settings = backend_settings(server.http.url());
  // Of the five entries two are sent. The file path and the blank id are dropped, and the
  // upper-case prefix does not match because case counts. Spaces around the playlist name and
  // around the 7 are kept.
  auto payload = create_backend_playlist(
      settings, " Mix ", {"tamber-track:a", "/music/x.flac", "tamber-track: 7 ", "tamber-track:  ", "TAMBER-TRACK:b"});
  ASSERT_TRUE(payload.ok()) << payload.error().message();
  ASSERT_EQ(payload->playlists.size(), 1u);
  EXPECT_EQ(payload->playlists[0].name, " Mix ");
  // The write comes first and the reload after it; reloading earlier would return a list without
  // the new playlist.
  EXPECT_EQ(server.targets(), (std::vector<std::string>{"POST /api/playlists", "GET /api/tamber/status",
                                                        "GET /api/tamber/desktop/bootstrap"}));
  const auto post = server.http.requests()[0];
  EXPECT_EQ(post.body, R"({"name":" Mix ","songIds":["a"," 7 "]})");
  EXPECT_EQ(post.header("Content-Type"), "application/json");
  EXPECT_TRUE(post.header("Authorization").has_value());

  // Any array is a good reply; anything else fails, though the server holds the playlist.
  const struct {
    std::string reply;
    bool accepted;
  } replies[] = {{" [ {\"id\":\"p9\"}, 3 ] ", true}, {"{}", false}, {"", false}, {"[] x", false}};
  for (const auto& [reply, accepted] : replies) {
    // Clearing the log makes the count below cover this one call, so a size of 1 means the POST
    // went out and no reload followed.
    server.http.clear_requests();
    server.create_reply = reply;
    auto created = create_backend_playlist(settings, "n", {});
    if (accepted) {
      EXPECT_TRUE(created.ok()) << reply;
      continue;
    }
    ASSERT_FALSE(created.ok()) << reply;
    EXPECT_EQ(created.error().message(), "Tamber backend returned unreadable JSON for /api/playlists") << reply;
    EXPECT_EQ(server.http.requests().size(), 1u) << "no reload after " << reply;
  }
}

TEST(BackendPlaylists, UpdatesPatchAndFallBackToOnePutOnlyFor404And405) {
  // `patch` and `put` are the statuses the server is told to answer, with 0 for success. Only 404
  // and 405 lead to a PUT. When both methods give 404 the call ends with an error after those two
  // requests, while 400 and 500 end it after the PATCH.
  struct Case {
    int patch;
    int put;
    std::vector<std::string> methods;
    std::string error;  // empty: success
  } cases[] = {
      {0, 0, {"PATCH"}, ""},
      {405, 0, {"PATCH", "PUT"}, ""},
      {404, 0, {"PATCH", "PUT"}, ""},
      {404, 404, {"PATCH", "PUT"}, "Tamber backend request to " + kOddRoute + " failed with 404 Not Found"},
      {400, 0, {"PATCH"}, "Tamber backend request to " + kOddRoute + " failed with 400 Bad Request"},
      {500, 0, {"PATCH"}, "Tamber backend request to " + kOddRoute + " failed with 500 Internal Server Error"},
  };
  for (const auto& c : cases) {
    // A new server for each case starts with an empty log and the original name, so no earlier
    // rename can make a later one look successful.
    PlaylistServer server;
    server.add(kOddId, {"1"});
    server.serve(kOddId, kOddRoute);
    server.patch_status = c.patch;
    server.put_status = c.put;
    auto renamed = rename_backend_playlist(backend_settings(server.http.url()), kOddId, "x");
    std::vector<std::string> writes;
    for (const auto& r : server.http.requests()) {
      // The reload adds status and bootstrap requests to the log, which are skipped so that
      // `writes` holds the methods sent to the playlist alone.
      if (r.target != kOddRoute) continue;
      writes.push_back(r.method);
      // Checked for both methods: the fallback PUT carries the same body and credentials as the
      // PATCH before it.
      EXPECT_EQ(r.body, R"({"name":"x"})");
      EXPECT_TRUE(r.header("Authorization").has_value());
    }
    EXPECT_EQ(writes, c.methods) << c.patch;
    if (c.error.empty()) {
      ASSERT_TRUE(renamed.ok()) << renamed.error().message();
      EXPECT_EQ(renamed->playlists.at(0).name, "x");
    } else {
      ASSERT_FALSE(renamed.ok());
      EXPECT_EQ(renamed.error().message(), c.error);
    }
  }
}

TEST(BackendPlaylists, ReplaceWritesSongIdsAloneAndDeleteIsNeverResent) {
  PlaylistServer server;
  server.add(kOddId, {"1"});
  server.serve(kOddId, kOddRoute);
  const auto settings = backend_settings(server.http.url());
  // The file path is filtered out, yet the update is still sent with an empty array, which empties
  // the playlist. The name is left out of the body, so it cannot be overwritten.
  ASSERT_TRUE(update_backend_playlist(settings, kOddId, {"/local.flac"}).ok());
  EXPECT_EQ(server.http.requests_to("PATCH", kOddRoute).at(0).body, R"({"songIds":[]})");

  // The DELETE reply is registered here, since `serve` sets up PATCH and PUT. Its padded text
  // shows that the detail is trimmed before it joins the message.
  server.http.reply("DELETE", kOddRoute, FakeReply::text(404, " gone "));
  server.http.clear_requests();
  auto deleted = delete_backend_playlist(settings, kOddId);
  ASSERT_FALSE(deleted.ok());
  EXPECT_EQ(deleted.error().message(), "Tamber backend request to " + kOddRoute + " failed with 404 Not Found: gone");
  // A single entry proves two things: a 404 on delete starts no second attempt, and a failed
  // delete does not reload.
  EXPECT_EQ(server.targets(), std::vector<std::string>{"DELETE " + kOddRoute});
}

TEST(BackendPlaylists, TrackEditsReadAFreshListAndWriteTheWholeListBack) {
  PlaylistServer server;
  server.add(kOddId, {"a", "b", "c", "d"});
  server.serve(kOddId, kOddRoute);
  const auto settings = backend_settings(server.http.url());

  // The target index is the place in the finished list: a is taken out, leaving b, c, d, and then
  // goes in at 2, giving b, c, a, d.
  auto moved = move_backend_playlist_track(settings, kOddId, 0, 2);
  ASSERT_TRUE(moved.ok()) << moved.error().message();
  EXPECT_EQ(server.songs_of(kOddId), (std::vector<std::string>{"b", "c", "a", "d"}));
  EXPECT_EQ(moved->playlists.at(0).track_paths.at(2), "tamber-track:a");
  // The first pair of GETs is the fresh read the edit is based on, and the second is the reload.
  // Editing a list held from earlier could overwrite changes made elsewhere in between.
  EXPECT_EQ(server.targets(),
            (std::vector<std::string>{"GET /api/tamber/status", "GET /api/tamber/desktop/bootstrap",
                                      "PATCH " + kOddRoute, "GET /api/tamber/status",
                                      "GET /api/tamber/desktop/bootstrap"}));

  // The list has four entries, so 4 is one past the end and is refused as a move target as well as
  // a removal index. The error is found after the read and before the write, which is why no PATCH
  // may appear.
  server.http.clear_requests();
  EXPECT_EQ(move_backend_playlist_track(settings, kOddId, 1, 4).error().message(),
            "Playlist track index is out of range");
  EXPECT_EQ(remove_backend_playlist_track(settings, kOddId, 4).error().message(),
            "Playlist track index is out of range");
  // The id is compared exactly.
  EXPECT_EQ(append_backend_playlist_tracks(settings, "A b/c", {"tamber-track:x"}).error().message(),
            "Playlist not found in Tamber backend");
  EXPECT_TRUE(server.http.requests_to("PATCH", kOddRoute).empty());

  // Appending adds x once and skips a, because an id already in the list, or already added by this
  // call, is not added again.
  ASSERT_TRUE(append_backend_playlist_tracks(settings, kOddId, {"tamber-track:x", "tamber-track:x", "tamber-track:a"}).ok());
  EXPECT_EQ(server.songs_of(kOddId), (std::vector<std::string>{"b", "c", "a", "d", "x"}));
}

TEST(BackendPlaylists, ListEditsMoveRemoveAndAppendInMemory) {
  const std::vector<std::string> abcd = {"a", "b", "c", "d"};
  struct Move {
    std::uint64_t from, to;
    std::vector<std::string> expected;
  } moves[] = {{0, 2, {"b", "c", "a", "d"}}, {3, 0, {"d", "a", "b", "c"}}, {1, 1, abcd}, {0, 3, {"b", "c", "d", "a"}}};
  // Moving 3 to 0 gives d, a, b, c, and moving to the same index changes nothing. The two indexes
  // are printed on failure to tell the rows apart.
  for (const auto& m : moves) EXPECT_EQ(*move_playlist_entry_in(abcd, m.from, m.to), m.expected) << m.from << m.to;
  // Each index is out of range once, so both bounds are checked and not just the source.
  EXPECT_FALSE(move_playlist_entry_in(abcd, 4, 0).ok());
  EXPECT_FALSE(move_playlist_entry_in(abcd, 0, 4).ok());

  EXPECT_EQ(*remove_playlist_entry_in({"a"}, 0), std::vector<std::string>{});
  EXPECT_EQ(remove_playlist_entry_in({"a"}, 1).error().message(), "Playlist track index is out of range");

  // Duplicates are dropped within the added ids and against the existing list, whose order is
  // kept.
  EXPECT_EQ(append_playlist_entries_to({}, {"x", "x"}), std::vector<std::string>{"x"});
  EXPECT_EQ(append_playlist_entries_to({"a"}, {"a"}), std::vector<std::string>{"a"});
}

TEST(BackendPlaylists, NothingIsSentOutsideBackendModeOrWithoutCredentials) {
  PlaylistServer server;
  // The settings carry a usable URL and credentials, so the changed library source is what stops
  // the call.
  auto local = backend_settings(server.http.url());
  local.library_source = LibrarySource::local_folders;
  EXPECT_EQ(create_backend_playlist(local, "n", {}).error().message(), "Tamber backend URL is not configured");
  EXPECT_EQ(rename_backend_playlist(backend_settings(server.http.url(), " "), "p", "n").error().message(),
            "Tamber backend username is required");
  EXPECT_TRUE(server.http.requests().empty());
  // Nothing answers at this port, so the connection fails and the message names the route in place
  // of a status.
  EXPECT_EQ(delete_backend_playlist(backend_settings("http://127.0.0.1:1"), "p").error().message(),
            "Unable to reach Tamber backend route /api/playlists/p");

  // Dot ids would leave the playlist's route once the path is resolved.
  const auto settings = backend_settings(server.http.url());
  // Encoding cannot help here because dots are not escaped, so these ids are refused before a
  // request is built.
  for (const std::string dots : {".", ".."}) {
    SCOPED_TRACE(dots);
    EXPECT_EQ(update_backend_playlist(settings, dots, {}).error().message(), "Invalid backend track reference");
    EXPECT_EQ(rename_backend_playlist(settings, dots, "n").error().message(), "Invalid backend track reference");
    EXPECT_EQ(delete_backend_playlist(settings, dots).error().message(), "Invalid backend track reference");
  }
  EXPECT_TRUE(server.http.requests().empty());
}

}  // namespace
}  // namespace tamber::backend
