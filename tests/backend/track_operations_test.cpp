/*
 * Checks the calls that change or look up a single backend track. Rating, favourite and bpm writes
 * send a POST and then reload the library through the status and bootstrap routes, so their result
 * is a fresh payload. A scrobble stops after its POST, and the gain lookup is a lone GET. The
 * settings and the track reference are checked before anything is sent.
 */
#include "backend/track_operations.h"

#include <gtest/gtest.h>

#include "backend/backend_test_support.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using backend::testing::backend_settings;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Sets up a backend where the four writes succeed and a reload yields one track, so a test
// replaces just the reply it wants to change.
class TrackOperationsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
    Track t;
    t.id = "7";
    t.path = "tamber-track:7";
    t.title = "Seven";
    server_.reply("GET", "/api/tamber/desktop/bootstrap",
                  FakeReply::json(R"({"library":{"tracks":[)" + serialize_track(t) +
                                  R"(],"track_count":1,"album_count":1,"artist_count":1},"playlists":[],"playback_session":{}})"));
    for (const char* route : {"/api/scrobble", "/api/tracks/rating", "/api/tracks/favorite", "/api/tracks/bpm"})
      server_.reply("POST", route, FakeReply::text(200, ""));
  }
  // The body of the one POST sent, and the GETs that followed it.
  std::pair<std::string, std::vector<std::string>> sent() {
    std::string body;
    std::vector<std::string> reads;
    for (const auto& r : server_.requests()) {
      if (r.method == "POST") body = r.body;
      else reads.push_back(r.target);
    }
    // Emptying the log lets the next call see its own requests, so sent() must run once after a
    // write; a second call would find nothing.
    server_.clear_requests();
    return {body, reads};
  }
  // Must stay above settings_, because members are built in order of declaration and settings_
  // takes its address from this server.
  FakeHttpServer server_;
  AppSettings settings_ = backend_settings(server_.url());
};

TEST_F(TrackOperationsTest, WritesSendTheirBodyThenReload) {
  const std::vector<std::string> reload{"/api/tamber/status", "/api/tamber/desktop/bootstrap"};
  // Ratings are held between 0 and 5, so 9 is sent as 5 and -3 as 0, and a missing rating also
  // becomes 0. A bpm of 0 is raised to 1, but a missing one is sent as null. The calls are stored
  // as functions so that each runs after the previous round has cleared the log.
  struct Case {
    std::function<Result<BootstrapPayload>()> run;
    std::string body;
  } cases[] = {
      {[&] { return rate_backend_track(settings_, "tamber-track:7", 9); }, R"({"id":"7","rating":5})"},
      {[&] { return rate_backend_track(settings_, "tamber-track:7", -3); }, R"({"id":"7","rating":0})"},
      {[&] { return rate_backend_track(settings_, "tamber-track:7", std::nullopt); }, R"({"id":"7","rating":0})"},
      {[&] { return favorite_backend_track(settings_, "tamber-track:7", false); }, R"({"id":"7","starred":false})"},
      {[&] { return save_backend_track_bpm(settings_, "tamber-track:7", 0, MetadataEditMode::tamber_only); },
       R"({"id":"7","bpm":1,"mode":"tamber_only"})"},
      {[&] { return save_backend_track_bpm(settings_, "tamber-track:7", 420, MetadataEditMode::write_to_files); },
       R"({"id":"7","bpm":420,"mode":"write_to_files"})"},
      {[&] { return save_backend_track_bpm(settings_, "tamber-track:7", std::nullopt, MetadataEditMode::tamber_only); },
       R"({"id":"7","bpm":null,"mode":"tamber_only"})"},
  };
  for (auto& c : cases) {
    auto payload = c.run();
    ASSERT_TRUE(payload.ok()) << payload.error().full_text();
    EXPECT_EQ(payload->library.tracks.at(0).path, "tamber-track:7");
    EXPECT_EQ(sent(), std::make_pair(c.body, reload));
  }

  // A scrobble triggers no reload, and the blanks around the id are sent as they stand.
  ASSERT_TRUE(scrobble_backend_track(settings_, "tamber-track: 7 ").ok());
  EXPECT_EQ(sent(), std::make_pair(std::string(R"({"id":" 7 "})"), std::vector<std::string>{}));

  // A write the server refuses is not followed by a reload; a failed reload is the answer.
  server_.reply("POST", "/api/tracks/rating", FakeReply::text(500, " boom \n"));
  EXPECT_EQ(rate_backend_track(settings_, "tamber-track:7", 1).error().message(),
            "Tamber backend request to /api/tracks/rating failed with 500 Internal Server Error: boom");
  EXPECT_TRUE(sent().second.empty());
  server_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::text(503, ""));
  // The POST itself succeeded here, so an error from a write can also mean that just the reload
  // failed.
  EXPECT_EQ(favorite_backend_track(settings_, "tamber-track:7", true).error().message(),
            "Tamber backend request to /api/tamber/desktop/bootstrap failed with 503 Service Unavailable");
}

TEST_F(TrackOperationsTest, ReferencesAndModeAreCheckedBeforeSending) {
  // The id must hold something other than blanks, and the prefix is matched with its case.
  for (const char* bad : {"tamber-track:", "tamber-track:  ", "TAMBER-TRACK:7", "/music/a.flac"})
    EXPECT_EQ(scrobble_backend_track(settings_, bad).error().message(), "Invalid backend track reference") << bad;
  // The gain route takes the id as a path segment: ".." would climb out of it.
  EXPECT_EQ(fetch_backend_track_gain(settings_, "tamber-track:..").error().message(), "Invalid backend track reference");
  AppSettings local = settings_;
  local.library_source = LibrarySource::local_folders;
  // The path would be a bad reference too, so this text shows that the settings are checked first.
  EXPECT_EQ(rate_backend_track(local, "/music/a.flac", 1).error().message(), "Tamber backend URL is not configured");
  EXPECT_EQ(fetch_backend_track_gain(local, "tamber-track:7").error().message(), "Tamber backend URL is not configured");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(TrackOperationsTest, GainLookup) {
  // The slash and the blank in the id are percent-encoded, so "a/b " stays one path segment. A 404
  // means no gain and is settled without its body, which is not JSON and stalls. A null or missing
  // gain_db is an error, not "none".
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(R"({"gain_db":-6.5})"), "-6.500000"},
      {FakeReply::json(R"({"gain_db":3,"other":1})"), "3.000000"},
      {FakeReply::json("nope", 404).stall_after(1), "none"},
      {FakeReply::json(R"({"gain_db":null})"), "Tamber backend returned unreadable JSON for /api/tamber/desktop/track-gain/a%2Fb%20"},
      {FakeReply::json("{}"), "Tamber backend returned unreadable JSON for /api/tamber/desktop/track-gain/a%2Fb%20"},
      {FakeReply::text(500, ""), "Tamber backend request to /api/tamber/desktop/track-gain/a%2Fb%20 failed with 500 Internal Server Error"},
  };
  for (auto& c : cases) {
    server_.reply("GET", "/api/tamber/desktop/track-gain/a%2Fb%20", c.reply);
    auto gain = fetch_backend_track_gain(settings_, "tamber-track:a/b ");
    // Folds error, value and absence into one string; std::to_string prints six decimals, so -6.5
    // reads -6.500000.
    const std::string got = !gain.ok() ? gain.error().message() : *gain ? std::to_string(**gain) : "none";
    EXPECT_EQ(got, c.expected);
  }
}

}  // namespace
}  // namespace tamber::backend
