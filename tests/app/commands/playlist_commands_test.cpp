/*
 * Drives the playlist commands by name with JSON arguments, first on a scanned local library, then
 * in backend mode. The local tests share three tagged tracks and judge a write by the payload it
 * answers, in which a playlist is looked up by name. Refusals are compared by their full error
 * text, so rewording a message breaks these tests. The backend test checks three things together:
 * the request sent, the payload answered and the cached library.
 */
#include <gtest/gtest.h>

#include "backend_album_fixture.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using nlohmann::json;
using testing::LibraryCommandsTest;

class PlaylistCommandsTest : public LibraryCommandsTest {
 protected:
  // The base set-up has to run first, and the scan last, since create_playlist keeps only paths
  // the library knows. Only a.flac carries a genre, so a jazz rule matches exactly one track.
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    a_ = make_track("a.flac", {{"title", "A"}, {"artist", "X"}, {"genre", "Jazz"}});
    b_ = make_track("b.flac", {{"title", "B"}, {"artist", "X"}});
    c_ = make_track("c.flac", {{"title", "C"}, {"artist", "Y"}});
    scan();
  }

  static json playlist(const json& bootstrap, const std::string& name) {
    // The first match wins, so a test must not give two playlists the same name. A missing name
    // records a failure and answers null, on which the string conversion in create then throws.
    for (const auto& p : bootstrap["playlists"])
      if (p["name"] == name) return p;
    ADD_FAILURE() << "no playlist " << name;
    return json();
  }

  // Creates a manual playlist and answers its id.
  std::string create(const std::string& name, const std::vector<std::string>& paths) {
    // The lookup uses the name as passed while the command stores it trimmed, so callers must pass
    // a name without outer blanks.
    auto payload = ok("create_playlist", {{"name", name}, {"trackPaths", paths}, {"rule", nullptr}});
    return playlist(payload, name)["id"].get<std::string>();
  }

  std::string a_, b_, c_;
};

TEST_F(PlaylistCommandsTest, CreateTrimsTheNameAndKeepsOnlyLibraryPathsOnce) {
  // The unknown path and the second a_ are dropped and first appearances keep their order: a,
  // unknown, a, b becomes a, b.
  auto payload = ok("create_playlist", {{"name", "  Mix  "}, {"trackPaths", {a_, "/not/in/library.flac", a_, b_}},
                                        {"rule", nullptr}});
  auto mix = playlist(payload, "Mix");
  EXPECT_EQ(mix["track_paths"], json::array({a_, b_}));
  EXPECT_EQ(call("create_playlist", {{"name", " \t "}, {"trackPaths", json::array()}}).error(),
            "Playlist name cannot be empty");
}

TEST_F(PlaylistCommandsTest, AutoUpdatingPlaylistsFollowTheirRuleAndRefuseManualEdits) {
  json rule = {{"kind", "filtered_library"}, {"search", ""}, {"artist", nullptr}, {"genre", "jazz"},
               {"vibe", nullptr}, {"year_from", nullptr}, {"year_to", nullptr}};
  // The paths b and c are passed but ignored, because the rule alone decides the tracks.
  // Lower-case "jazz" also matches the tag "Jazz".
  auto payload = ok("create_playlist", {{"name", "Jazz"}, {"trackPaths", {b_, c_}}, {"rule", rule}});
  auto jazz = playlist(payload, "Jazz");
  EXPECT_EQ(jazz["track_paths"], json::array({a_}));
  const std::string id = jazz["id"];

  EXPECT_EQ(call("append_tracks_to_playlist", {{"playlistId", id}, {"trackPaths", {b_}}}).error(),
            "Auto-updating playlists can't be edited manually");
  EXPECT_EQ(call("remove_playlist_track", {{"playlistId", id}, {"index", 0}}).error(),
            "Auto-updating playlists can't be edited manually");
  // Renaming is allowed, as it leaves the rule's tracks alone.
  EXPECT_EQ(playlist(ok("rename_playlist", {{"playlistId", id}, {"name", "Cool"}}), "Cool")["track_paths"],
            json::array({a_}));
  EXPECT_TRUE(ok("delete_playlist", {{"playlistId", id}})["playlists"].empty());

  json empty_rule = rule;
  // A blank genre counts as no filter, and the other fields are already empty or null.
  empty_rule["genre"] = "  ";
  EXPECT_EQ(call("create_playlist", {{"name", "None"}, {"trackPaths", json::array()}, {"rule", empty_rule}}).error(),
            "Auto-updating playlists need at least one filter");
  // The genre stays set here, so the rule passes the filter check and fails only on 2000 to 1990.
  json years = rule;
  years["year_from"] = 2000;
  years["year_to"] = 1990;
  EXPECT_EQ(call("create_playlist", {{"name", "Years"}, {"trackPaths", json::array()}, {"rule", years}}).error(),
            "Auto-updating playlist year range is invalid");
}

TEST_F(PlaylistCommandsTest, ManualTrackListEditsAnswerTheNewOrder) {
  // The edits below build on each other, so their order matters.
  const auto id = create("List", {a_, b_, c_});
  auto tracks_of = [&](const json& payload) { return playlist(payload, "List")["track_paths"]; };

  EXPECT_EQ(tracks_of(ok("move_playlist_track", {{"playlistId", id}, {"fromIndex", 1}, {"toIndex", 1}})),
            json::array({a_, b_, c_}));
  // toIndex is the position in the finished list: moving a from 0 to 2 gives b, c, a.
  EXPECT_EQ(tracks_of(ok("move_playlist_track", {{"playlistId", id}, {"fromIndex", 0}, {"toIndex", 2}})),
            json::array({b_, c_, a_}));
  EXPECT_EQ(tracks_of(ok("remove_playlist_track", {{"playlistId", id}, {"index", 1}})), json::array({b_, a_}));
  // Two tracks are left, so index 2 is the first one past the end.
  EXPECT_EQ(call("remove_playlist_track", {{"playlistId", id}, {"index", 2}}).error(),
            "Track is out of range for this playlist");
  EXPECT_EQ(call("move_playlist_track", {{"playlistId", id}, {"fromIndex", 0}, {"toIndex", 2}}).error(),
            "Track is out of range for this playlist");
  // Appending skips tracks already listed as well as repeats: a is present and c goes in once.
  EXPECT_EQ(tracks_of(ok("append_tracks_to_playlist", {{"playlistId", id}, {"trackPaths", {a_, c_, c_}}})),
            json::array({b_, a_, c_}));
  EXPECT_EQ(tracks_of(ok("replace_playlist_tracks", {{"playlistId", id}, {"trackPaths", {c_}}})), json::array({c_}));
}

TEST_F(PlaylistCommandsTest, PlaylistIdsAndNamesAreCheckedWithTheirTexts) {
  const auto id = create("List", {a_});
  EXPECT_EQ(call("rename_playlist", {{"playlistId", "server-7"}, {"name", "X"}}).error(),
            "Playlist is not available in local-library mode");
  EXPECT_EQ(call("delete_playlist", {{"playlistId", "abc"}}).error(), "Playlist is not available in local-library mode");
  // Both the id and the name are bad here, and the answer shows that the name is checked first.
  EXPECT_EQ(call("rename_playlist", {{"playlistId", "abc"}, {"name", "  "}}).error(), "Playlist name cannot be empty");
  EXPECT_EQ(call("delete_playlist", {{"playlistId", "999"}}).error(), "Playlist not found");
  // Outer blanks and a plus sign are accepted in an id, so this reads as 999 and fails only
  // because no such playlist exists.
  EXPECT_EQ(call("append_tracks_to_playlist", {{"playlistId", " +999 "}, {"trackPaths", {a_}}}).error(),
            "Playlist not found");
  EXPECT_EQ(playlist(ok("rename_playlist", {{"playlistId", " " + id + " "}, {"name", " Renamed "}}), "Renamed")["id"],
            id);
}

}  // namespace
}  // namespace tamber::app

// Backend mode: the playlist commands against a fake library server on loopback.
namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeReply;

TEST_F(BackendAlbumCommandsTest, PlaylistCommandsCacheAndAnswerTheServersLibrary) {
  // The create reply is an empty list, so the "From Server" genre expected below cannot come from
  // it.
  server_.reply("POST", "/api/playlists", FakeReply::json("[]"));
  auto payload = ok("create_playlist", {{"name", " Mix "}, {"trackPaths", {"tamber-track:s2", "/m/x.flac"}},
                                        {"rule", {{"kind", "filtered_library"}, {"search", "x"}}}});
  EXPECT_EQ(payload["library"]["tracks"][0]["genre"], "From Server");
  // The name goes out untrimmed, unlike in local mode. The track reference loses its prefix, the
  // plain file path is dropped and the rule is not sent.
  EXPECT_EQ(server_.requests_to("POST", "/api/playlists").at(0).body, R"({"name":" Mix ","songIds":["s2"]})");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "From Server");

  // A failed write leaves the cache as it was.
  use_server(server_.url());
  // The id "p 1" is percent-encoded in the request path, and the error text shows that encoded
  // form.
  server_.reply("PATCH", "/api/playlists/p%201", FakeReply::text(500, "nope"));
  EXPECT_EQ(call("rename_playlist", {{"playlistId", "p 1"}, {"name", "x"}}).error(),
            "Tamber backend request to /api/playlists/p%201 failed with 500 Internal Server Error: nope");
  EXPECT_EQ(cache().library.tracks.at(0).genre, "Jazz");
  EXPECT_EQ(call("remove_playlist_track", {{"playlistId", "p 1"}, {"index", 0}}).error(),
            "Playlist not found in Tamber backend");
}

}  // namespace
}  // namespace tamber::app::testing
