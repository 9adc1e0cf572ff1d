/*
 * Runs the app's commands against a fake server on loopback and checks both the answers and the
 * exact requests sent. The first suite covers the status command and the storing of the server
 * settings, in backend and local mode. The second builds on it with a server holding a single
 * track: a write goes out first, then status and bootstrap are fetched, and that fresh state is
 * both answered and cached. Refused input is checked by an empty request log or the absence of a
 * write.
 */
#include <gtest/gtest.h>

#include "db/session_store.h"
#include "library_commands_fixture.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::LibraryCommandsTest;

// The path in roots is what the status command should answer as configured_roots.
const char* kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":1,"roots":[{"path":"/srv/music"}]})";

class BackendCommandsTest : public LibraryCommandsTest {
 protected:
  json settings() { return ok("bootstrap_app")["settings"]; }
  // Starts from the complete current settings, since save_settings is given a whole object; the
  // fields not set here go back unchanged.
  void store(const std::string& url, const std::string& user, const std::string& password, bool backend_mode) {
    json s = settings();
    s["tamber_backend_url"] = url;
    s["tamber_backend_username"] = user;
    s["tamber_backend_password"] = password;
    s["library_source"] = backend_mode ? "tamber_backend" : "local_folders";
    ok("save_settings", {{"settings", s}});
  }
};

// A missing backendUrl, a null and a blank string all fall back to the stored URL, with one
// request for each of the three.
TEST_F(BackendCommandsTest, StatusOfTheStoredServerInBackendMode) {
  FakeHttpServer server;
  server.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
  store(server.url(), "ann", "pw", true);
  for (const json& args : {json::object(), json{{"backendUrl", nullptr}}, json{{"backendUrl", "  "}}}) {
    auto status = ok("get_tamber_backend_status", args);
    EXPECT_EQ(status["url"], server.url());
    EXPECT_EQ(status["configured_roots"], json::array({"/srv/music"}));
  }
  EXPECT_EQ(server.requests().size(), 3u);
}

// The stored URL is valid, but in local mode it is not used as a fallback, so a call without a URL
// fails as if none were configured.
TEST_F(BackendCommandsTest, LocalModeWithoutUrlSendsNothing) {
  FakeHttpServer server;
  store(server.url(), "ann", "pw", false);
  EXPECT_EQ(call("get_tamber_backend_status").error(), "Tamber backend URL is not configured");
  // 99999 is above the highest port, 65535. The address has no scheme, and its port is still
  // checked before anything is sent.
  EXPECT_EQ(call("get_tamber_backend_status", {{"backendUrl", "h:99999"}}).error(),
            "Invalid Tamber backend URL: invalid port number");
  // A number where a string is expected fails the call; the wording of that error is left open.
  EXPECT_EQ(call("get_tamber_backend_status", {{"backendUrl", 5}}).ok, false);
  EXPECT_TRUE(server.requests().empty());
}

// Covers user and password with a scheme, the same without one, and a user name alone inside
// surrounding blanks.
TEST_F(BackendCommandsTest, SaveSettingsRefusesCredentialsInTheUrl) {
  const json before = settings();
  for (const char* url : {"http://ann:pw@h:1", "ann:pw@h:1", " https://ann@h "}) {
    json s = before;
    s["tamber_backend_url"] = url;
    EXPECT_EQ(call("save_settings", {{"settings", s}}).error(),
              "Invalid Tamber backend URL: user name and password belong in their own fields")
        << url;
  }
  // A refused save must leave the stored settings untouched, not just report the error.
  EXPECT_EQ(settings(), before);
  // Without a scheme or unparseable, a URL is stored as given and fails where it is used.
  json s = before;
  s["tamber_backend_url"] = "127.0.0.1:1";
  ok("save_settings", {{"settings", s}});
  EXPECT_EQ(settings()["tamber_backend_url"], "127.0.0.1:1");
}

}  // namespace
}  // namespace tamber::app

namespace tamber::app {
namespace {

// The server's track has rating 4 and 121 bpm, and the replies are fixed. Answers keep showing
// these values whatever is written, which proves that they come from the server and not from the
// command's arguments.
class BackendTrackCommandsTest : public BackendCommandsTest {
 protected:
  void SetUp() override {
    BackendCommandsTest::SetUp();
    server_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
    Track t;
    t.id = "7";
    t.path = "tamber-track:7";
    t.title = "Seven";
    t.rating = 4;
    t.bpm = 121;
    // current_index 3 lies outside the queue of one entry on purpose; the commands are expected to
    // answer 0 instead.
    server_.reply("GET", "/api/tamber/desktop/bootstrap",
                  FakeReply::json(R"({"library":{"tracks":[)" + serialize_track(t) +
                                  R"(],"track_count":1,"album_count":1,"artist_count":1},"playlists":[],)"
                                  R"("playback_session":{"queue_paths":["tamber-track:7"],"current_index":3}})"));
    for (const char* route : {"/api/scrobble", "/api/tracks/rating", "/api/tracks/favorite", "/api/tracks/bpm"})
      server_.reply("POST", route, FakeReply::text(200, ""));
    // Stored after the replies are set, and with backend mode on, so the track commands go to this
    // server.
    store(server_.url(), "ann", "pw", true);
  }
  FakeHttpServer server_;
};

TEST_F(BackendTrackCommandsTest, WritesAnswerAndCacheTheServersState) {
  // Values are brought into range before sending: rating 9 becomes 5, a null rating becomes 0, and
  // a bpm of 0 becomes 1.
  struct Case {
    std::string command;
    json args;
    std::string route;
    std::string body;
  } cases[] = {
      {"set_track_rating", {{"path", "tamber-track:7"}, {"rating", 9}}, "/api/tracks/rating", R"({"id":"7","rating":5})"},
      {"set_track_rating", {{"path", "tamber-track:7"}, {"rating", nullptr}}, "/api/tracks/rating", R"({"id":"7","rating":0})"},
      {"set_track_favorite", {{"path", "tamber-track:7"}, {"favorite", false}}, "/api/tracks/favorite",
       R"({"id":"7","starred":false})"},
      {"save_track_bpm", {{"path", "tamber-track:7"}, {"bpm", 0}, {"mode", "tamber_only"}}, "/api/tracks/bpm",
       R"({"id":"7","bpm":1,"mode":"tamber_only"})"},
  };
  for (const auto& c : cases) {
    // Starts each case with an empty log, so that log[0] is its own write.
    server_.clear_requests();
    auto payload = ok(c.command, c.args);
    EXPECT_EQ(payload["library"]["tracks"][0]["path"], "tamber-track:7") << c.command;
    // The server's index 3 does not fit a queue of length 1 and comes back as 0.
    EXPECT_EQ(payload["playback_session"]["current_index"], 0);
    const auto log = server_.requests();
    // Exactly three requests, in this order: the write has to come before the bootstrap, or the
    // answer would show the state from before it.
    ASSERT_EQ(log.size(), 3u) << c.command;
    EXPECT_EQ(log[0].target, c.route);
    EXPECT_EQ(log[0].body, c.body);
    EXPECT_EQ(log[1].target, "/api/tamber/status");
    EXPECT_EQ(log[2].target, "/api/tamber/desktop/bootstrap");

    auto cached = db::load_bootstrap_cache(db_path_);
    ASSERT_TRUE(cached.ok() && *cached);
    EXPECT_EQ((*cached)->library.tracks.at(0).path, "tamber-track:7");
    // The playback session is stored apart from the library cache, so it is checked on its own.
    EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths, std::vector<std::string>{"tamber-track:7"});
  }

  server_.clear_requests();
  // What follows the prefix is sent as it stands, so the id keeps its blanks as " 7 ". This
  // command answers null and does not reload: one request in all.
  EXPECT_EQ(ok("record_play", {{"path", "tamber-track: 7 "}}), json(nullptr));
  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].body, R"({"id":" 7 "})");

  server_.clear_requests();
  // A local file path lacks the "tamber-track:" prefix and is refused before any request is made.
  EXPECT_EQ(call("set_track_favorite", {{"path", "/music/a.flac"}, {"favorite", true}}).error(),
            "Invalid backend track reference");
  EXPECT_TRUE(server_.requests().empty());
}

// The arithmetic starts from the server's 121: half is 60.5 and is sent as 61, double is 242, and
// reset sends null so that no number is set.
TEST_F(BackendTrackCommandsTest, BpmAdjustmentsWorkFromTheServersFreshBpm) {
  const struct {
    const char* adjustment;
    const char* body;
  } cases[] = {
      {"half", R"({"id":"7","bpm":61,"mode":"tamber_only"})"},
      {"double", R"({"id":"7","bpm":242,"mode":"tamber_only"})"},
      {"reset", R"({"id":"7","bpm":null,"mode":"tamber_only"})"},
  };
  for (const auto& c : cases) {
    server_.clear_requests();
    auto payload = ok("adjust_track_bpm", {{"path", "tamber-track:7"}, {"adjustment", c.adjustment}});
    // Still 121, because the fake bootstrap does not change with the write; the answer is the
    // reloaded library and not the computed value.
    EXPECT_EQ(payload["library"]["tracks"][0]["bpm"], 121);
    std::vector<std::string> sent;
    for (const auto& r : server_.requests()) sent.push_back(r.method + " " + r.target + " " + r.body);
    // Two reloads surround the write: the first supplies the bpm to work from, the second the
    // answer. GET lines end in a blank because their body is empty.
    EXPECT_EQ(sent, (std::vector<std::string>{"GET /api/tamber/status ", "GET /api/tamber/desktop/bootstrap ",
                                              std::string("POST /api/tracks/bpm ") + c.body,
                                              "GET /api/tamber/status ", "GET /api/tamber/desktop/bootstrap "}))
        << c.adjustment;
  }

  server_.clear_requests();
  // Track 99 is not in the server's library, so there is no bpm to double and no write may follow.
  EXPECT_EQ(call("adjust_track_bpm", {{"path", "tamber-track:99"}, {"adjustment", "double"}}).error(),
            "Track not found in the current backend library");
  EXPECT_TRUE(server_.requests_to("POST", "/api/tracks/bpm").empty());
}

}  // namespace
}  // namespace tamber::app
