// The album tag refresh and album descriptions in backend mode: the library
// server and MusicBrainz as two fakes on loopback, over a real database.

#include <gtest/gtest.h>

#include "album_metadata/test_services.h"
#include "app/commands/enrichment_commands.h"
#include "db/database.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"

namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

const char* kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":0})";
// The library is empty, so counts and titles checked in the tests cannot come from here. The queue
// entry s1 marks a session taken from this reply.
const char* kBootstrap =
    R"({"library":{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},"playlists":[],)"
    R"("playback_session":{"queue_paths":["tamber-track:s1"]}})";
const char* kRefreshRoute = "/api/tamber/desktop/album-info/refresh";

// Two separate fakes let a test show which service was asked. The functions are called directly
// with services_, which sends MusicBrainz lookups to the second fake.
class BackendEnrichmentTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    services_ = album_metadata::testing::services_for(musicbrainz_);
    set_backend_mode();
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    // Written straight into the settings table; REPLACE overwrites a row that already has the key.
    // The password is not among these rows and goes to the secrets store below.
    ASSERT_TRUE(db->execute_batch("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', '" +
                                  backend_.url() + "'), ('tamber_backend_username', 'ann')")
                    .ok());
    ASSERT_TRUE(state_->secrets->store_password("pw").ok());
    backend_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
    backend_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(kBootstrap));
    // "Other" comes first to show that the list is searched. al-1 and al-2 both match by name and
    // artist, and the tests expect the earlier one, al-1.
    backend_.reply("GET", "/api/albums",
                   FakeReply::json(R"([{"id":"x","name":"Other"},{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                   R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])"));
  }
  // Leaves out the bodies, so a whole sequence of requests to the library server can be compared
  // at once. MusicBrainz requests are not included.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : backend_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  FakeHttpServer backend_;
  // Declared before services_, which is set up from it, and so destroyed after it.
  FakeHttpServer musicbrainz_;
  album_metadata::MetadataServices services_;
};

TEST_F(BackendEnrichmentTest, AClearMatchIsSentToTheServerKeyedByItsTrackIds) {
  // The server gives durations in seconds and MusicBrainz in milliseconds. 200.4 against 200000
  // and 180.6 against 181000 are each 0.4 seconds apart, near enough for a clear match, and "dusk"
  // differs from "Dusk" in case alone.
  backend_.reply("GET", "/api/album/al-1",
                 FakeReply::json(R"({"album":{"song":[)"
                                 R"({"id":"s1","title":"dusk","artist":"Aster Lane","albumArtist":"Aster Lane","track":1,"duration":200.4},)"
                                 R"({"id":"s2","title":"Dawn","artist":"Aster Lane","albumArtist":"Aster Lane","track":2,"duration":180.6}]}})"));
  backend_.reply("POST", "/api/tamber/desktop/album-metadata-refresh", FakeReply::text(204, ""));
  // The encoded form of release:"Night Songs". The name is passed with blanks around it below, so
  // this route also requires that they are trimmed before the search.
  const std::string search = "/ws/2/release/?query=release%3A%22Night%20Songs%22";
  musicbrainz_.reply("GET", search + "%20AND%20artist%3A%22Aster%20Lane%22&fmt=json&limit=8",
                     FakeReply::json(R"({"releases":[{"id":"rel-a","score":100}]})"));
  // The search without the artist finds nothing, which leaves rel-a as the single candidate.
  musicbrainz_.reply("GET", search + "&fmt=json&limit=8", FakeReply::json(R"({"releases":[]})"));
  musicbrainz_.reply("GET", "/ws/2/release/rel-a?inc=recordings+artist-credits&fmt=json",
                     FakeReply::json(R"({"id":"rel-a","title":"Night Songs","date":"2011",
      "artist-credit":[{"name":"Aster Lane"}],"release-group":{"id":"rg-a"},"media":[{"position":1,"tracks":[
      {"id":"t1","position":1,"title":"Dusk","length":200000,"recording":{"id":"rec1"}},
      {"id":"t2","position":2,"title":"Dawn","length":181000,"recording":{"id":"rec2"}}]}]})"));

  auto result = refresh_album_metadata(*state_, services_, " Night Songs ", "Aster Lane");
  ASSERT_TRUE(result.ok()) << result.error().message();
  const json answer = json::parse(json_answer(*result));
  EXPECT_EQ(answer["status"], "matched");
  // Counts the tracks sent to the server; the bootstrap in the same answer holds none.
  EXPECT_EQ(answer["updated_track_count"], 2);
  EXPECT_EQ(answer["bootstrap"]["playback_session"]["queue_paths"], json::array({"tamber-track:s1"}));
  // The album's songs are read before the write because their ids key the overrides, and the
  // bootstrap is fetched after it so that the answer reflects the new tags.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/albums", "GET /api/album/al-1",
                                                 "POST /api/tamber/desktop/album-metadata-refresh",
                                                 "GET /api/tamber/status", "GET /api/tamber/desktop/bootstrap"}));
  // Index 2 is the POST in the sequence just checked.
  const json sent = json::parse(backend_.requests()[2].body);
  ASSERT_EQ(sent["overrides"].size(), 2u);
  const json& first = sent["overrides"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // Fixes the full set of fields in an override. A value that is not known, such as bpm below, is
  // sent as null and still counts as a key.
  EXPECT_EQ(keys.size(), 15u);
  EXPECT_EQ(first["id"], "s1");
  // The title is the one from MusicBrainz, while the id remains the server's s1.
  EXPECT_EQ(first["title"], "Dusk");
  EXPECT_EQ(first["releaseMbid"], "rel-a");
  EXPECT_EQ(first["bpm"], nullptr);
  EXPECT_EQ(sent["overrides"][1]["id"], "s2");
  auto cached = db::load_bootstrap_cache(db_path_);
  ASSERT_TRUE(cached.ok() && *cached);
  EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths, std::vector<std::string>{"tamber-track:s1"});

  // No server album of that name: the command's error, nothing asked of MusicBrainz.
  musicbrainz_.clear_requests();
  // The server's album list is consulted first, so an unknown album ends the refresh before any
  // search.
  EXPECT_EQ(refresh_album_metadata(*state_, services_, "Day Songs", std::nullopt).error().message(),
            "Album not found in Tamber backend");
  EXPECT_TRUE(musicbrainz_.requests().empty());
}

// The description is asked for once and then found again under another spelling: different case
// and extra blanks lead to the same cached entry.
TEST_F(BackendEnrichmentTest, TheServersDescriptionIsCachedUnderEveryVariantKey) {
  backend_.reply("GET", "/api/album/al-1",
                 FakeReply::json(R"({"album":{"song":[]},"info":{"notes":"Live.","sourceUrl":"https://s/1"}})"));
  auto info = get_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(info.ok()) << info.error().message();
  // The source field tells the two paths apart: "backend" for a value just fetched, "cache" for
  // the repeat below.
  EXPECT_EQ(**info, (AlbumInfo{"Live.", "https://s/1", "backend"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/albums", "GET /api/album/al-1"}));
  backend_.clear_requests();
  EXPECT_EQ((*get_album_info(*state_, services_, " night songs ", std::string("ASTER LANE")))->source, "cache");
  EXPECT_TRUE(backend_.requests().empty());

  // Nothing on the server is remembered, and asked no more while fresh.
  backend_.reply("GET", "/api/albums", FakeReply::json("[]"));
  // The first call asks for the album list and stores that nothing was found; the second is
  // answered from that stored absence, which is why a single request is counted.
  EXPECT_FALSE(*get_album_info(*state_, services_, "Day Songs", std::nullopt));
  EXPECT_FALSE(*get_album_info(*state_, services_, "Day Songs", std::nullopt));
  EXPECT_EQ(backend_.requests().size(), 1u);
  // In backend mode an album missing on the server does not lead to a search at MusicBrainz.
  EXPECT_TRUE(musicbrainz_.requests().empty());
}

// The steps build on one another: the first refresh stores "Fresh.", which the failed refresh and
// then the empty one fall back on.
TEST_F(BackendEnrichmentTest, RefreshAsksTheServerFirstAndFallsBackToThePreviousValue) {
  backend_.reply("POST", kRefreshRoute, FakeReply::text(200, "{}"));
  backend_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[]},"info":{"notes":"Fresh."}})"));
  auto fresh = refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  // The reply has no sourceUrl, which becomes an empty optional and not an empty string.
  EXPECT_EQ(**fresh, (AlbumInfo{"Fresh.", std::nullopt, "backend"}));
  auto posts = backend_.requests_to("POST", kRefreshRoute);
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].body, R"({"album":"Night Songs","artist":"Aster Lane","description":null,"sourceUrl":null})");
  // The refresh request itself returns no description, so the album is read afterwards to get the
  // new one.
  EXPECT_EQ(targets().back(), "GET /api/album/al-1");

  backend_.reply("POST", kRefreshRoute, FakeReply::text(500, " broken "));
  auto kept = refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(kept.ok());
  // The failure is hidden because a previous value exists, and the source "cache" shows that it is
  // not new.
  EXPECT_EQ(**kept, (AlbumInfo{"Fresh.", std::nullopt, "cache"}));
  // "Day Songs" has no previous value, so here the server's error comes through, with the blanks
  // around "broken" removed.
  EXPECT_EQ(refresh_album_info(*state_, services_, "Day Songs", std::nullopt).error().message(),
            "Tamber backend request to /api/tamber/desktop/album-info/refresh failed with 500 Internal Server Error: "
            "broken");

  // The server now holds nothing: the absence is stored, the previous value answered once more.
  backend_.reply("POST", kRefreshRoute, FakeReply::text(204, ""));
  backend_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[]}})"));
  // Has to run before the check below: this refresh still answers the old text while it stores the
  // absence, and the following get finds that absence.
  EXPECT_EQ((*refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane")))->description, "Fresh.");
  EXPECT_FALSE(*get_album_info(*state_, services_, "Night Songs", std::string("Aster Lane")));
}

}  // namespace
}  // namespace tamber::app::testing
