// The enrichment commands over a real database and a fake MusicBrainz,
// Wikidata and Wikipedia on loopback.

#include "app/commands/enrichment_commands.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fstream>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "album_metadata/request_gates.h"
#include "album_metadata/test_services.h"
#include "db/database.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"
#include "platform/service_overrides.h"

namespace tamber::app {
namespace {

// The choice is made from the error text, ignoring case. Neither a bare 503 nor the words "rate
// limit" alone is enough: "503 Service Unavailable" gets the general message, while the same
// status with "rate limit exceeded" gets the rate-limiting one. A 429 or "Too Many Requests"
// suffices by itself, and empty text falls through to the general message.
TEST(MusicBrainzErrorMessage, TellsRateLimitingFromOtherFailures) {
  const std::string limited = "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two.";
  const std::string general = "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later.";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"HTTP 503 Service Unavailable: rate limit exceeded", limited},
      {"Your requests are exceeding the ALLOWABLE RATE LIMIT", limited},
      {"Too Many Requests", limited},
      {"MusicBrainz returned 429", limited},
      {"503 Service Unavailable", general},
      {"rate limit", general},
      {"", general},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(musicbrainz_error_message(text), expected) << text;
}

}  // namespace
}  // namespace tamber::app

namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// Replies are registered under the complete request target, so these strings pin the
// percent-encoding as well as the search. Decoded, this one asks for release:"Night Songs" AND
// artist:"Aster Lane", at most 8 results.
const std::string kArtistQuery =
    "/ws/2/release/?query=release%3A%22Night%20Songs%22%20AND%20artist%3A%22Aster%20Lane%22&fmt=json&limit=8";
// The same search without the artist clause. It is the single query sent when the album artist is
// blank.
const std::string kTitleQuery = "/ws/2/release/?query=release%3A%22Night%20Songs%22&fmt=json&limit=8";
const std::string kLookup = "/ws/2/release/rel-a?inc=recordings+artist-credits&fmt=json";

// Track lengths are in milliseconds, while the tracks table stores seconds: 200000 equals the 200
// stored for the first track, and 180000 is one second short of the 181 stored for the second.
const char* kRelease = R"({"id":"rel-a","title":"Night Songs","date":"2011","artist-credit":[{"name":"Aster Lane"}],
  "release-group":{"id":"rg-a"},"media":[{"position":1,"tracks":[
  {"id":"t1","position":1,"title":"Dusk","length":200000,"recording":{"id":"rec1"}},
  {"id":"t2","position":2,"title":"Dawn","length":180000,"recording":{"id":"rec2"}}]}]})";

// Points the metadata services at a loopback fake and adds two SQL helpers. Tests hand services_
// straight to the command functions; a test that goes through the dispatcher cannot do that and
// overrides the service address instead.
class EnrichmentCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    services_ = album_metadata::testing::services_for(server_);
  }

  // Opens its own connection on each call, apart from the one the commands use. A failed ASSERT
  // here leaves just this helper, so the calling test carries on with the failure recorded.
  void exec(const std::string& sql) {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute_batch(sql).ok()) << sql;
  }

  // Takes one single-column SELECT without a trailing semicolon, because the text is placed inside
  // a scalar subquery. The cast turns numbers into text, so a count of 2 is compared as "2". SQL
  // NULL reads as "NULL", and so does a query that matches no row, since SQLite gives an empty
  // scalar subquery the value NULL.
  std::string scalar(const std::string& sql) {
    auto db = db::open_database(db_path_);
    auto stmt = db->query("SELECT CAST((" + sql + ") AS TEXT)");
    auto row = stmt->optional_row([](const db::Row& r) -> Result<std::string> {
      auto v = r.get<std::optional<std::string>>(0);
      if (!v.ok()) return std::move(v).error();
      return v->value_or("NULL");
    });
    return row.ok() && *row ? **row : std::string("<none>");
  }

  // Track 1 carries an override made by the user, track 2 has none. The lower-case "dusk" and the
  // 181 seconds differ slightly from the release in kRelease, so a match has to tolerate both.
  void add_album() {
    exec(R"sql(
      INSERT INTO tracks (path, title, artist, album, album_artist, track_number, duration_seconds, bpm, genre) VALUES
        ('/m/1.flac', 'dusk', 'Aster Lane', 'Night Songs', 'Aster Lane', 1, 200, 120, 'Jazz'),
        ('/m/2.flac', 'Dawn', 'Aster Lane', 'Night Songs', 'Aster Lane', 2, 181, NULL, NULL);
      INSERT INTO track_metadata_overrides (track_path, bpm, genre, source_tags, source)
        VALUES ('/m/1.flac', 99, 'Ambient', '["vinyl-rip"]', 'user');
    )sql");
  }

  FakeHttpServer server_;
  album_metadata::MetadataServices services_;
};

// Covers the whole path of a local refresh: two searches, one release lookup, the override rows,
// and the answer with a reloaded library.
TEST_F(EnrichmentCommandsTest, AClearMatchWritesOverridesAndKeepsTheUsersEdits) {
  add_album();
  server_.reply("GET", kArtistQuery, FakeReply::json(R"({"releases":[{"id":"rel-a","score":100}]})"));
  server_.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[{"id":"rel-a","score":100}]})"));
  server_.reply("GET", kLookup, FakeReply::json(kRelease));
  // The padding around both names is trimmed, as the answer's "album" and "album_artist" show
  // below.
  auto result = refresh_album_metadata(*state_, services_, " Night Songs ", " Aster Lane ");
  ASSERT_TRUE(result.ok()) << result.error().message();
  json answer = json::parse(app::json_answer(*result));
  // The raw text is kept because nlohmann::json sorts object keys when parsing. The order of the
  // fields can only be seen in the unparsed answer.
  std::string text = app::json_answer(*result);
  EXPECT_LT(text.find("\"status\""), text.find("\"album\""));
  EXPECT_LT(text.find("\"source_url\""), text.find("\"message\""));
  EXPECT_LT(text.find("\"message\""), text.find("\"bootstrap\""));
  EXPECT_EQ(answer["status"], "matched");
  EXPECT_EQ(answer["album"], "Night Songs");
  EXPECT_EQ(answer["album_artist"], "Aster Lane");
  // The count includes the track with the user's override: its row is updated too, though the
  // user's fields in it stay.
  EXPECT_EQ(answer["updated_track_count"], 2);
  EXPECT_EQ(answer["message"], "Metadata refreshed from MusicBrainz.");
  EXPECT_EQ(answer["source_url"], server_.url() + "/release/rel-a");
  EXPECT_EQ(track(answer["bootstrap"], "/m/1.flac")["title"], "Dusk");

  // The user's source, bpm, genre and tags survive, while the MusicBrainz ids and the year taken
  // from "2011" are filled in. In SQL a NULL operand makes the whole || chain NULL, so this
  // comparison also proves that none of the nine columns is empty.
  EXPECT_EQ(scalar("SELECT source || '|' || bpm || '|' || genre || '|' || source_tags || '|' || release_mbid || '|' || "
                   "release_group_mbid || '|' || recording_mbid || '|' || release_track_mbid || '|' || year "
                   "FROM track_metadata_overrides WHERE track_path = '/m/1.flac'"),
            "user|99|Ambient|[\"vinyl-rip\"]|rel-a|rg-a|rec1|t1|2011");
  // The second row is new and therefore marked "musicbrainz". Its bpm is still unknown, and
  // without ifnull that NULL would wipe out the whole concatenated string.
  EXPECT_EQ(scalar("SELECT source || '|' || ifnull(bpm, 'none') || '|' || confidence FROM track_metadata_overrides "
                   "WHERE track_path = '/m/2.flac'"),
            "musicbrainz|none|1.0");
}

// A failure at MusicBrainz is not a failed Result. The command succeeds with status "error", a
// message for the user and the unchanged library, so callers must look at the status.
TEST_F(EnrichmentCommandsTest, MatchingFailuresAnswerAUserMessageAndChangeNothing) {
  add_album();
  // Two cases share status 503 and differ in the body alone, which decides between the messages.
  // The HTML page stands for a reply that does not parse as JSON.
  const std::vector<std::pair<FakeReply, std::string>> cases = {
      {FakeReply::text(429, "slow down"),
       "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two."},
      {FakeReply::bytes("<html></html>", "text/html"),
       "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later."},
      {FakeReply::text(503, "maintenance"),
       "Tamber couldn't refresh metadata from MusicBrainz right now. Please try again later."},
      {FakeReply::text(503, "You have exceeded the allowable rate limit"),
       "MusicBrainz is rate-limiting requests right now. Please try again in a minute or two."},
  };
  for (const auto& [reply, message] : cases) {
    // Registering a target again replaces its earlier reply, so each round sees its own case. Both
    // searches get the same reply, whichever is sent first.
    server_.reply("GET", kArtistQuery, reply);
    server_.reply("GET", kTitleQuery, reply);
    auto result = refresh_album_metadata(*state_, services_, "Night Songs", "Aster Lane");
    ASSERT_TRUE(result.ok()) << result.error().message();
    EXPECT_EQ(result->status, AlbumMetadataRefreshStatus::error);
    EXPECT_EQ(result->message, message);
    EXPECT_EQ(result->confidence, std::nullopt);
    // The answer still carries the library with both tracks, even though nothing was refreshed.
    EXPECT_EQ(result->bootstrap.library.tracks.size(), 2u);
  }
  // add_album itself inserts one override row, so a plain count would be 1. Only rows that gained
  // a release id would show that a failed round wrote something.
  EXPECT_EQ(scalar("SELECT count(*) FROM track_metadata_overrides WHERE release_mbid IS NOT NULL"), "0");
}

// Both refusals are real errors, unlike a failure at MusicBrainz, and both come before any request
// is sent: first the blank name, then the lookup of the album's tracks.
TEST_F(EnrichmentCommandsTest, RefreshRefusesBlankAlbumsAndAlbumsWithoutTracks) {
  EXPECT_EQ(refresh_album_metadata(*state_, services_, "   ", std::nullopt).error().message(),
            "Album name is required");
  EXPECT_EQ(refresh_album_metadata(*state_, services_, "Nothing Here", std::nullopt).error().message(),
            "No tracks found for this album");
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(EnrichmentCommandsTest, TheCommandAnswersThroughTheDispatcher) {
  // The dispatcher call takes no services argument, so the fake is reached through the address
  // override. That setting is not part of the fixture and must be put back at the end.
  platform::set_service_base_url("musicbrainz", server_.url());
  // The row has no album artist, which is what a blank "albumArtist" selects. With one set, the
  // track would not belong to the requested album.
  exec("INSERT INTO tracks (path, title, album) VALUES ('/m/loose.flac', 'Loose', 'Night Songs')");
  server_.reply("GET", kTitleQuery, FakeReply::json(R"({"releases":[]})"));
  // A blank album artist selects the album's tracks without one and adds no artist query.
  auto answer = ok("refresh_album_metadata_from_musicbrainz", {{"album", "Night Songs"}, {"albumArtist", "  "}});
  EXPECT_EQ(answer["status"], "no_match");
  EXPECT_EQ(answer["message"], "No MusicBrainz release candidates were found for this album.");
  EXPECT_TRUE(answer["confidence"].is_null());
  ASSERT_EQ(server_.requests().size(), 1u);
  EXPECT_EQ(server_.requests()[0].target, kTitleQuery);
  // MusicBrainz asks clients to identify themselves with an application name and a contact in this
  // header.
  EXPECT_EQ(server_.requests()[0].header("User-Agent"), "Tamber/0.1 (com.corvinhatch.tamber)");
  // Replaces the address of this test's server, which goes away with the fixture, so later tests
  // do not keep pointing at it.
  platform::set_service_base_url("musicbrainz", "http://127.0.0.1:1");
}

// --- album descriptions ---

const std::string kGroupSearch = "/ws/2/release-group/?query=releasegroup%3A%22Night%20Songs%22&fmt=json&limit=5";
// The full title including the edition suffix; %28 and %29 are the parentheses. A title with such
// a suffix is searched in this form and in the plain one above.
const std::string kGroupSearchDeluxe =
    "/ws/2/release-group/?query=releasegroup%3A%22Night%20Songs%20%28Deluxe%20Edition%29%22&fmt=json&limit=5";

// A title with an edition suffix has two variants, with and without it, and each has its own cache
// key. An empty answer is stored under both, so "nothing found" is cached like a description.
TEST_F(EnrichmentCommandsTest, AlbumInfoIsCachedUnderEveryTitleVariantIncludingNothingFound) {
  // The key is a version prefix, the title and the artist, trimmed and lower-cased. Without an
  // artist the last part is empty but its separator stays. Lower-casing covers letters outside
  // ASCII, as the next line shows.
  EXPECT_EQ(album_info_cache_key("  Night Songs ", std::string(" Aster LANE ")), "v2|night songs|aster lane");
  EXPECT_EQ(album_info_cache_key("\u00c9T\u00c9", std::nullopt), "v2|\u00e9t\u00e9|");

  server_.reply("GET", kGroupSearchDeluxe, FakeReply::json(R"({"release-groups":[]})"));
  server_.reply("GET", kGroupSearch, FakeReply::json(R"({"release-groups":[]})"));
  auto first = get_album_info(*state_, services_, "Night Songs (Deluxe Edition)", std::nullopt);
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_FALSE(*first);
  // One search per title variant, since the first came back empty.
  EXPECT_EQ(server_.requests().size(), 2u);
  // A row whose description and address are both NULL is how an empty result is remembered.
  EXPECT_EQ(scalar("SELECT count(*) FROM album_info WHERE description IS NULL AND source_url IS NULL"), "2");
  EXPECT_FALSE(*get_album_info(*state_, services_, "Night Songs (Deluxe Edition)", std::nullopt));
  EXPECT_EQ(server_.requests().size(), 2u);

  // Just the plain title's row is aged. One expired row is enough to repeat the whole lookup with
  // both searches, which takes the count from 2 to 4, although the other row is still fresh.
  exec("UPDATE album_info SET fetched_at = datetime('now', '-91 days') WHERE key = 'v2|night songs|'");
  EXPECT_FALSE(*get_album_info(*state_, services_, "Night Songs (Deluxe Edition)", std::nullopt));
  EXPECT_EQ(server_.requests().size(), 4u);
}

// The only cached row belongs to the plain title, yet the call for the deluxe title must find it
// without a request.
TEST_F(EnrichmentCommandsTest, AlbumInfoFromAnotherVariantIsCopiedToTheMainKeyAndRefreshFetchesAnew) {
  exec("INSERT INTO album_info (key, description, source_url) VALUES ('v2|night songs|', 'Cached.', 'https://c')");
  auto hit = get_album_info(*state_, services_, "Night Songs (Deluxe Edition)", std::nullopt);
  ASSERT_TRUE(hit.ok()) << hit.error().message();
  // The first star unwraps the Result and the second the optional. The source is reported as
  // "cache", wherever the text first came from.
  EXPECT_EQ(**hit, (AlbumInfo{"Cached.", "https://c", "cache"}));
  EXPECT_EQ(scalar("SELECT description FROM album_info WHERE key = 'v2|night songs (deluxe edition)|'"), "Cached.");
  EXPECT_TRUE(server_.requests().empty());

  // The refresh fails at its first search, and the cached rows under both keys are gone
  // afterwards. Local album refresh gives the error rather than the earlier description, unlike
  // the artist refresh further down.
  server_.reply("GET", kGroupSearchDeluxe, FakeReply::text(500, "down"));
  auto failed = refresh_album_info(*state_, services_, "Night Songs (Deluxe Edition)", std::nullopt);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "MusicBrainz release-group search non-2xx");
  EXPECT_EQ(scalar("SELECT count(*) FROM album_info"), "0");
  // A blank title is answered with nothing instead of an error.
  EXPECT_EQ(get_album_info(*state_, services_, " ", std::nullopt)->has_value(), false);
}

// --- artist descriptions and photos ---

const std::string kArtistSearch = "/ws/2/artist/?query=artist%3A%22Aster%20Lane%22&fmt=json&limit=10";
// The name is sent in the case the caller used, so "aster lane" needs a target of its own.
const std::string kLowerCaseSearch = "/ws/2/artist/?query=artist%3A%22aster%20lane%22&fmt=json&limit=10";
const std::string kArtistLookup = "/ws/2/artist/mb-1?inc=url-rels&fmt=json";

// Adds a MusicBrainz artist to the fixture, so that a test describes just the lookup's content.
class ArtistCommandsTest : public EnrichmentCommandsTest {
 protected:
  // Both spellings lead to the same artist id, and the lookup for that id returns the given JSON.
  // Calling it again swaps the lookup's content for later requests.
  void found(json lookup) {
    for (const std::string& search : {kArtistSearch, kLowerCaseSearch}) {
      server_.reply("GET", search,
                    FakeReply::json(R"({"artists":[{"id":"mb-1","score":100,"name":"Aster Lane","type":"Group"}]})"));
    }
    server_.reply("GET", kArtistLookup, FakeReply::json(lookup.dump()));
  }
};

// Follows the request counter through three phases: a stored result, a stored absence, and an
// absence that has expired.
TEST_F(ArtistCommandsTest, ArtistInfoIsCachedAndNothingFoundIsRememberedForSixHours) {
  found(json{{"relations", json::array()}, {"gender", "Female"}});
  // A disambiguation page describes no single artist, so it yields no description. The gender from
  // MusicBrainz is still enough for a result, which is why the source is "musicbrainz".
  server_.reply("GET", "/wikipedia/api/rest_v1/page/summary/Aster_Lane", FakeReply::json(R"({"type":"disambiguation"})"));
  auto info = get_artist_info(*state_, services_, " Aster Lane ");
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (ArtistInfo{std::nullopt, std::nullopt, ArtistGender::female, "musicbrainz"}));
  auto again = get_artist_info(*state_, services_, "Aster Lane");
  EXPECT_EQ(**again, (ArtistInfo{std::nullopt, std::nullopt, ArtistGender::female, "cache"}));
  // Three requests make one full lookup: artist search, artist details and the Wikipedia summary.
  // The second call added none.
  EXPECT_EQ(server_.requests().size(), 3u);

  found(json{{"relations", json::array()}});
  // With neither a gender nor a usable summary the result is nothing. The first of these two calls
  // makes three requests and the second is served from the stored absence, giving 6.
  EXPECT_FALSE(*get_artist_info(*state_, services_, "aster lane"));  // another row
  EXPECT_FALSE(*get_artist_info(*state_, services_, "aster lane"));
  EXPECT_EQ(server_.requests().size(), 6u);
  // Seven hours is past the six-hour life of a stored absence, so the full lookup runs again and
  // the counter goes from 6 to 9.
  exec("UPDATE artist_info SET fetched_at = datetime('now', '-7 hours') WHERE name = 'aster lane'");
  EXPECT_FALSE(*get_artist_info(*state_, services_, "aster lane"));
  EXPECT_EQ(server_.requests().size(), 9u);
  EXPECT_FALSE(*get_artist_info(*state_, services_, "   "));
}

// A refresh merges field by field: a new value wins, and a field the fresh lookup lacks keeps its
// cached value.
TEST_F(ArtistCommandsTest, ArtistRefreshMergesWithTheCachedValueAndFallsBackToIt) {
  exec("INSERT INTO artist_info (name, description, source_url, gender) VALUES ('Aster Lane', 'Old.', 'https://old', 'female')");
  // The lookup has no gender this time, so "female" in the result can only come from the cached
  // row.
  found(json{{"relations", json::array()}});
  server_.reply("GET", "/wikipedia/api/rest_v1/page/summary/Aster_Lane", FakeReply::json(R"({"extract":"New."})"));
  auto merged = refresh_artist_info(*state_, services_, "Aster Lane");
  ASSERT_TRUE(merged.ok()) << merged.error().message();
  EXPECT_EQ(**merged, (ArtistInfo{"New.", server_.url() + "/wikipedia/wiki/Aster_Lane", ArtistGender::female, "wikipedia"}));
  EXPECT_EQ(scalar("SELECT description || '|' || gender FROM artist_info WHERE name = 'Aster Lane'"), "New.|female");

  // Now the search itself fails. The merged value stored a moment ago is returned as "cache", not
  // as an error.
  server_.reply("GET", kArtistSearch, FakeReply::text(503, "down"));
  auto fallback = refresh_artist_info(*state_, services_, "Aster Lane");
  EXPECT_EQ((*fallback)->source, "cache");
  EXPECT_EQ((*fallback)->description, "New.");
  // There is no cached row for this name, so nothing hides the failed search and its error reaches
  // the caller.
  EXPECT_EQ(refresh_artist_info(*state_, services_, "Nobody").error().message(),
            "musicbrainz search returned non-2xx");
}

// For photos only the address is stored, not the image. Peek reads the cache alone, and a get
// falls back to the network when the cache has no row.
TEST_F(ArtistCommandsTest, PhotoAddressesAreCachedAndPeekNeverFetches) {
  EXPECT_FALSE(*peek_artist_image(*state_, "Aster Lane"));
  // The relation links to the file's description page on Wikimedia Commons, not to an image.
  found(json{{"relations", json::array({{{"type", "image"},
                                         {"url", {{"resource", "https://commons.wikimedia.org/wiki/File:Aster Lane 2019.jpg"}}}}})}});
  auto image = get_artist_image(*state_, services_, "Aster Lane");
  ASSERT_TRUE(image.ok()) << image.error().message();
  // The "File:" page is rewritten to Special:FilePath, which leads to the file itself, here at a
  // width of 480 pixels. The spaces in the name stay unescaped.
  const std::string url = "https://commons.example/wiki/Special:FilePath/Aster Lane 2019.jpg?width=480";
  EXPECT_EQ(**image, (ArtistImage{url, "musicbrainz"}));
  EXPECT_EQ(**peek_artist_image(*state_, "Aster Lane"), (ArtistImage{url, "cache"}));
  EXPECT_EQ(**get_artist_image(*state_, services_, "Aster Lane"), (ArtistImage{url, "cache"}));
  // One search and one lookup, both from the first get. The peek and the second get sent nothing,
  // and the image was not downloaded.
  EXPECT_EQ(server_.requests().size(), 2u);

  // The artist no longer has an image relation. The refresh keeps the known address instead of
  // overwriting it with an absence.
  found(json{{"relations", json::array()}});
  auto kept = refresh_artist_image(*state_, services_, "Aster Lane");
  EXPECT_EQ(**kept, (ArtistImage{url, "cache"}));
  EXPECT_EQ(scalar("SELECT url FROM artist_images WHERE name = 'Aster Lane'"), url);

  server_.reply("GET", "/ws/2/artist/?query=artist%3A%22Nobody%20Else%22&fmt=json&limit=10",
                FakeReply::json(R"({"artists":[]})"));
  // An artist that MusicBrainz does not know is stored as a row with a NULL address, so the
  // repeated call below sends no request.
  EXPECT_FALSE(*get_artist_image(*state_, services_, "Nobody Else"));
  EXPECT_EQ(scalar("SELECT ifnull(url, 'NULL') FROM artist_images WHERE name = 'Nobody Else'"), "NULL");
  // The counter is saved here because earlier steps have already sent requests; what matters is
  // that the next call does not raise it.
  const auto sent = server_.requests().size();
  EXPECT_FALSE(*get_artist_image(*state_, services_, "Nobody Else"));
  EXPECT_EQ(server_.requests().size(), sent);

  server_.reply("GET", kArtistSearch, FakeReply::text(500, "down"));
  // A failed search is an error and leaves no row, so an outage is not remembered as "this artist
  // has no photo".
  EXPECT_EQ(get_artist_image(*state_, services_, "Third").error().message(),
            "musicbrainz search returned non-2xx");
  EXPECT_EQ(scalar("SELECT count(*) FROM artist_images WHERE name = 'Third'"), "0");
}

// Lookups waiting for their turn must not occupy the worker threads that other commands need. The
// test blocks one search at the server, queues the rest behind it, and then runs two commands that
// can answer locally.
TEST_F(ArtistCommandsTest, PhotoLookupsQueuedAtAHeldGateLeaveOtherCommandsAnswering) {
  platform::set_service_base_url("musicbrainz", server_.url());
  exec("INSERT INTO artist_images (name, url) VALUES ('Aster Lane', 'https://example.org/a.jpg')");
  // More lookups than the runtime has workers, all behind one search that
  // the server holds.
  constexpr int kQueued = 80;
  for (int i = 0; i < kQueued; ++i) {
    // Each name has its own target, and every reply is withheld under the label "search" until the
    // test releases it.
    server_.reply("GET", "/ws/2/artist/?query=artist%3A%22queued%20" + std::to_string(i) + "%22&fmt=json&limit=10",
                  FakeReply::json(R"({"artists":[]})").held_by("search"));
  }
  // Collects the answers from the responders. The mutex guards the vector, and the condition
  // variable wakes the test as answers arrive.
  struct Answers {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<CommandAnswer> got;
  };
  // Shared ownership, because each responder keeps a copy of the pointer. If a failed ASSERT ends
  // the test early, late answers still have somewhere valid to go.
  auto answers = std::make_shared<Answers>();
  for (int i = 0; i < kQueued; ++i) {
    CommandCall c{"get_artist_image", CommandPayload::json(json{{"name", "queued " + std::to_string(i)}}.dump()),
                  std::make_shared<Responder>([answers](CommandAnswer a) {
                    std::lock_guard lock(answers->mutex);
                    answers->got.push_back(std::move(a));
                    answers->cv.notify_all();
                  })};
    // Returns once the command is accepted, not when it is done; the answer comes later through
    // the responder.
    ASSERT_TRUE(dispatch_command(host_, c));
  }
  // Both waits are needed before the check means anything. One search must have reached the server
  // and the other 79 must be waiting at the gate; otherwise the commands below might run while
  // workers were still idle.
  ASSERT_TRUE(server_.wait_held("search", 1, std::chrono::minutes(5)));
  ASSERT_TRUE(eventually([] { return album_metadata::artist_request_gate().waiting() == kQueued - 1; },
                         std::chrono::minutes(5)));

  // Neither needs the network: both answer while every lookup waits.
  EXPECT_EQ(ok("peek_artist_image", {{"name", "Aster Lane"}}),
            (json{{"url", "https://example.org/a.jpg"}, {"source", "cache"}}));
  EXPECT_TRUE(ok("get_cover_art", {{"trackPath", (music_ / "none.flac").string()}}).is_null());
  // Of 80 lookups just one has reached the server: the gate lets a single request through at a
  // time.
  EXPECT_EQ(server_.requests().size(), 1u);

  server_.release("search");
  // The predicate is checked under the lock before sleeping, so answers that arrived before this
  // point are not missed.
  std::unique_lock lock(answers->mutex);
  ASSERT_TRUE(answers->cv.wait_for(lock, std::chrono::minutes(5), [&] { return answers->got.size() == kQueued; }));
  for (const auto& a : answers->got) {
    // An unknown artist is a successful command whose JSON is null. The lock is still held while
    // the vector is read.
    EXPECT_TRUE(a.ok) << a.json;
    EXPECT_EQ(a.json, "null");
  }
  // One search per name: no lookup was lost in the queue or sent twice.
  EXPECT_EQ(server_.requests().size(), static_cast<std::size_t>(kQueued));
  platform::set_service_base_url("musicbrainz", "http://127.0.0.1:1");
}

}  // namespace
}  // namespace tamber::app::testing

namespace tamber::app::testing {
namespace {

// The order of the checks is part of the behaviour. A blank name comes first and gives nothing,
// even with a blank path. A blank path is next, and then the mode, before the file is touched: the
// missing .tif is reported as a mode problem.
TEST_F(ArtistCommandsTest, CustomPhotosCheckTheirArgumentsInOrderAndNeedBackendMode) {
  EXPECT_FALSE(*upload_custom_artist_image(*state_, "  ", "  "));
  EXPECT_EQ(upload_custom_artist_image(*state_, "Aster Lane", " ").error().message(),
            "Please choose an image file");
  EXPECT_EQ(upload_custom_artist_image(*state_, "Aster Lane", "/no/such/file.tif").error().message(),
            "Custom artist photo uploads are available only in Tamber backend mode right now");
  EXPECT_FALSE(*restore_automatic_artist_image(*state_, " "));
  EXPECT_EQ(restore_automatic_artist_image(*state_, "Aster Lane").error().message(),
            "Automatic artist photo restore is available only in Tamber backend mode right now");

  set_backend_mode();
  // The address is set so that the configuration is complete, but it points at loopback port 1.
  // The cases below must be refused for the file itself, before any upload.
  exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', 'http://127.0.0.1:1')");
  const auto dir = tree_.root() / "pictures";
  std::filesystem::create_directories(dir);
  auto write = [&](const std::string& file, const std::string& bytes) {
    std::ofstream(dir / file, std::ios::binary) << bytes;
    return (dir / file).string();
  };
  // The cases fix the order of the file checks. The missing .tif is reported as unreadable, not as
  // a wrong type, so reading comes before the type check. An empty file is refused although .png
  // is accepted, and a file with content but the wrong extension gets the message about formats.
  const std::vector<std::pair<std::string, std::string>> cases = {
      {(dir / "missing.tif").string(), "Unable to read artist image from " + (dir / "missing.tif").string()},
      {write("empty.png", ""), "The selected artist image file was empty"},
      {write("photo.tif", "II*\x00"), "Please choose a JPEG, PNG, WebP, GIF, or BMP image"},
  };
  for (const auto& [path, message] : cases) {
    // The path is padded with blanks to show that it is trimmed, both for opening the file and in
    // the error text.
    EXPECT_EQ(upload_custom_artist_image(*state_, "Aster Lane", " " + path + " ").error().message(), message);
  }
  const std::string big = (dir / "big.jpg").string();
  // Grows a one-byte file to 33,554,433 bytes, one more than 32 MiB, without writing them out. An
  // oversized file gets the same message as an unreadable one.
  std::filesystem::resize_file(write("big.jpg", "x"), 32u * 1024u * 1024u + 1u);
  EXPECT_EQ(upload_custom_artist_image(*state_, "Aster Lane", big).error().message(),
            "Unable to read artist image from " + big);
}

}  // namespace
}  // namespace tamber::app::testing

namespace tamber::app::testing {
namespace {

// Switches the artist tests to backend mode. The tests here use two servers: backend_ is the
// library server, and the inherited server_ still plays MusicBrainz.
class BackendArtistInfoTest : public ArtistCommandsTest {
 protected:
  void SetUp() override {
    ArtistCommandsTest::SetUp();
    set_backend_mode();
    // The address and user name go into the settings table, while the password below goes into the
    // secret store. The requests draw on all three.
    exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', '" + backend_.url() + "'), "
         "('tamber_backend_username', 'ada')");
    ASSERT_TRUE(state_->secrets->store_password("pw").ok());
    // The wanted artist is second and written " aster LANE ", so a test that reaches id a2 shows
    // that names are compared without regard to case or surrounding blanks.
    backend_.reply("GET", "/api/artists",
                   FakeReply::json(R"([{"id":"a1","name":"Someone"},{"id":"a2","name":" aster LANE "}])"));
  }
  FakeHttpServer backend_;
};

// In backend mode the artist's id comes from the server's list and the information from the
// artist's own page. The result goes into the same local cache, which later serves as the
// fallback.
TEST_F(BackendArtistInfoTest, TheServersInformationIsCachedAndRefreshedWithThePreviousValueAsFallback) {
  backend_.reply("GET", "/api/artist/a2",
                 FakeReply::json(R"({"artist":{"id":"a2","name":"Aster Lane"},)"
                                 R"("info":{"biography":"From the server.","sourceUrl":"https://s","gender":"non binary"}})"));
  auto info = get_artist_info(*state_, services_, "Aster Lane");
  ASSERT_TRUE(info.ok()) << info.error().message();
  // "biography" becomes the description. The gender text "non binary" is not mapped to a value
  // here and is left empty instead of failing the call.
  EXPECT_EQ(**info, (ArtistInfo{"From the server.", "https://s", std::nullopt, "backend"}));
  EXPECT_EQ((*get_artist_info(*state_, services_, "Aster Lane"))->source, "cache");
  ASSERT_FALSE(backend_.requests().empty());
  EXPECT_TRUE(backend_.requests()[0].header("Authorization").has_value());
  // The library server is the sole source in this mode; MusicBrainz is not asked as well.
  EXPECT_TRUE(server_.requests().empty());

  backend_.reply("POST", "/api/tamber/desktop/artist-info/refresh", FakeReply::text(500, " broken "));
  auto kept = refresh_artist_info(*state_, services_, "Aster Lane");
  EXPECT_EQ((*kept)->source, "cache");
  auto posts = backend_.requests_to("POST", "/api/tamber/desktop/artist-info/refresh");
  ASSERT_EQ(posts.size(), 1u);
  // The nulls ask the server to refresh without supplying values of our own. They are sent
  // explicitly rather than left out.
  EXPECT_EQ(posts[0].body, R"({"name":"Aster Lane","description":null,"sourceUrl":null,"gender":null})");
  // Without a cached value the server's failure comes through, with route, status and the trimmed
  // body: " broken " becomes "broken".
  EXPECT_EQ(refresh_artist_info(*state_, services_, "Nobody").error().message(),
            "Tamber backend request to /api/tamber/desktop/artist-info/refresh failed with 500 Internal Server Error: "
            "broken");

  // The refresh succeeds, but the artist's page no longer has an "info" part. The caller gets the
  // previous text once more while the absence is stored.
  backend_.reply("POST", "/api/tamber/desktop/artist-info/refresh", FakeReply::json("{}"));
  backend_.reply("GET", "/api/artist/a2", FakeReply::json(R"({"artist":{"id":"a2","name":"Aster Lane"}})"));
  auto previous = refresh_artist_info(*state_, services_, "Aster Lane");
  EXPECT_EQ((*previous)->description, "From the server.");
  EXPECT_FALSE(*get_artist_info(*state_, services_, "Aster Lane"));  // the empty row now stands

  // An artist the server no longer has is nothing, not an error; ids go in as one path segment.
  backend_.reply("GET", "/api/artists", FakeReply::json(R"([{"id":"a/3","name":"Gone"}])"));
  auto gone = get_artist_info(*state_, services_, "Gone");
  ASSERT_TRUE(gone.ok()) << gone.error().message();
  EXPECT_FALSE(*gone);
  // The slash in "a/3" is encoded as %2F; left as it is, it would split the id into two path
  // segments.
  EXPECT_EQ(backend_.requests_to("GET", "/api/artist/a%2F3").size(), 1u);
}

// A missing address is an error only when there is nothing cached. Once a row exists, both the get
// and the refresh answer from it.
TEST_F(BackendArtistInfoTest, WithoutABackendAddressTheCachedValueIsStillAnswered) {
  exec("DELETE FROM settings WHERE key = 'tamber_backend_url'");
  EXPECT_EQ(get_artist_info(*state_, services_, "Aster Lane").error().message(), "Tamber backend URL is not configured");
  exec("INSERT INTO artist_info (name, description) VALUES ('Aster Lane', 'Cached.')");
  EXPECT_EQ((*get_artist_info(*state_, services_, "Aster Lane"))->description, "Cached.");
  EXPECT_EQ((*refresh_artist_info(*state_, services_, "Aster Lane"))->source, "cache");
}

}  // namespace
}  // namespace tamber::app::testing

namespace tamber::app::testing {
namespace {

// Walks one artist's photo through fetch, failed refresh, upload and restore. Each step works on
// the cache the previous one left, so their order matters.
TEST_F(BackendArtistInfoTest, ServerPhotosAreCachedAsFilesRefreshedAndReplacedByUploads) {
  backend_.reply("GET", "/api/artists",
                 FakeReply::json(R"([{"id":"a2","name":"Aster Lane","artistImageUrl":"/img/a.png"}])"));
  backend_.reply("GET", "/img/a.png", FakeReply::bytes("PNGDATA", "image/png"));
  auto image = get_artist_image(*state_, services_, " Aster Lane ");
  ASSERT_TRUE(image.ok()) << image.error().message();
  // Server photos are returned as data URLs, not as addresses. The 7 bytes of "PNGDATA" fill two
  // groups of three and leave one over, so the base64 text has 12 characters and ends in "==".
  EXPECT_EQ(**image, (ArtistImage{"data:image/png;base64,UE5HREFUQQ==", "backend"}));
  // The relative address from the artist list is fetched from the library server with the login
  // attached.
  EXPECT_TRUE(backend_.requests_to("GET", "/img/a.png").at(0).header("Authorization").has_value());
  EXPECT_EQ(**peek_artist_image(*state_, "Aster Lane"), (ArtistImage{"data:image/png;base64,UE5HREFUQQ==", "cache"}));
  EXPECT_EQ((*get_artist_image(*state_, services_, "Aster Lane"))->source, "cache");

  backend_.reply("POST", "/api/tamber/desktop/artist-image/refresh", FakeReply::text(500, "down"));
  auto kept = refresh_artist_image(*state_, services_, "Aster Lane");
  ASSERT_TRUE(kept.ok()) << kept.error().message();
  EXPECT_EQ((*kept)->source, "cache");
  // An automatic refresh sends no image and leaves both flags false, so it neither sets nor clears
  // a photo chosen by hand.
  EXPECT_EQ(backend_.requests_to("POST", "/api/tamber/desktop/artist-image/refresh").at(0).body,
            R"({"name":"Aster Lane","url":null,"contentType":null,"dataBase64":null,"clearManual":false,"isManual":false})");

  // The upper-case extension is accepted and still gives "image/png" in the request below.
  const auto png = tree_.root() / "photo.PNG";
  std::ofstream(png, std::ios::binary) << "new";
  backend_.reply("POST", "/api/tamber/desktop/artist-image", FakeReply::json("{}"));
  backend_.reply("GET", "/img/a.png", FakeReply::bytes("new", "image/png"));
  auto uploaded = upload_custom_artist_image(*state_, "Aster Lane", png.string());
  ASSERT_TRUE(uploaded.ok()) << uploaded.error().message();
  EXPECT_EQ(**uploaded, (ArtistImage{"data:image/png;base64,bmV3", "backend"}));
  // The three bytes of "new" encode to "bmV3" without padding. isManual is what sets an upload
  // apart from an automatic photo.
  EXPECT_EQ(backend_.requests_to("POST", "/api/tamber/desktop/artist-image").at(0).body,
            R"({"name":"Aster Lane","url":null,"contentType":"image/png","dataBase64":"bmV3","clearManual":false,"isManual":true})");
  // The upload also replaced the cached file, so a peek no longer shows the earlier picture.
  EXPECT_EQ((*peek_artist_image(*state_, "Aster Lane"))->url, "data:image/png;base64,bmV3");

  // The server now lists no artist, so after the restore there is no automatic photo to show.
  backend_.reply("GET", "/api/artists", FakeReply::json(R"([])"));
  auto restored = restore_automatic_artist_image(*state_, "Aster Lane");
  ASSERT_TRUE(restored.ok()) << restored.error().message();
  EXPECT_FALSE(*restored);
  // Upload and restore share one route, so this is its second request. It carries clearManual and
  // no image data.
  EXPECT_EQ(backend_.requests_to("POST", "/api/tamber/desktop/artist-image").at(1).body,
            R"({"name":"Aster Lane","url":null,"contentType":null,"dataBase64":null,"clearManual":true,"isManual":false})");
  // The uploaded photo must not linger in the local cache after the restore.
  EXPECT_FALSE(*peek_artist_image(*state_, "Aster Lane"));
}

}  // namespace
}  // namespace tamber::app::testing

// The album tag refresh and album descriptions in backend mode: the library
// server and MusicBrainz as two fakes on loopback, over a real database.
namespace tamber::app::testing {
namespace {

using nlohmann::json;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

const char* kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":0})";
// The queue entry "tamber-track:s1" is a marker: the first test follows it into the answer and
// into the stored playback session.
const char* kBootstrap =
    R"({"library":{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},"playlists":[],)"
    R"("playback_session":{"queue_paths":["tamber-track:s1"]}})";
const char* kRefreshRoute = "/api/tamber/desktop/album-info/refresh";

// Unlike the artist fixture, this one derives directly from the library fixture and has its own
// two fakes. It answers status and bootstrap by default because a successful tag refresh reloads
// the library from them.
class BackendEnrichmentTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    services_ = album_metadata::testing::services_for(musicbrainz_);
    set_backend_mode();
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute_batch("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', '" +
                                  backend_.url() + "'), ('tamber_backend_username', 'ann')")
                    .ok());
    ASSERT_TRUE(state_->secrets->store_password("pw").ok());
    backend_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
    backend_.reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::json(kBootstrap));
    // The first entry is a decoy, and two albums share name and artist. The tests register a page
    // for al-1 alone, so the first match has to be the one used.
    backend_.reply("GET", "/api/albums",
                   FakeReply::json(R"([{"id":"x","name":"Other"},{"id":"al-1","name":"Night Songs","artist":"Aster Lane"},)"
                                   R"({"id":"al-2","name":"Night Songs","artist":"Aster Lane"}])"));
  }
  // Lists the requests to the library server in the order they came in, so a test can compare a
  // whole sequence at once.
  std::vector<std::string> targets() const {
    std::vector<std::string> out;
    for (const auto& r : backend_.requests()) out.push_back(r.method + " " + r.target);
    return out;
  }

  FakeHttpServer backend_;
  FakeHttpServer musicbrainz_;
  album_metadata::MetadataServices services_;
};

// The tracks come from the server instead of the local table, the match is made here against
// MusicBrainz, and the resulting overrides go back to the server.
TEST_F(BackendEnrichmentTest, AClearMatchIsSentToTheServerKeyedByItsTrackIds) {
  backend_.reply("GET", "/api/album/al-1",
                 FakeReply::json(R"({"album":{"song":[)"
                                 R"({"id":"s1","title":"dusk","artist":"Aster Lane","albumArtist":"Aster Lane","track":1,"duration":200.4},)"
                                 R"({"id":"s2","title":"Dawn","artist":"Aster Lane","albumArtist":"Aster Lane","track":2,"duration":180.6}]}})"));
  // Status 204 has no body, and the refresh must accept that as success.
  backend_.reply("POST", "/api/tamber/desktop/album-metadata-refresh", FakeReply::text(204, ""));
  const std::string search = "/ws/2/release/?query=release%3A%22Night%20Songs%22";
  musicbrainz_.reply("GET", search + "%20AND%20artist%3A%22Aster%20Lane%22&fmt=json&limit=8",
                     FakeReply::json(R"({"releases":[{"id":"rel-a","score":100}]})"));
  // The search by title alone finds nothing; the candidate from the search with the artist is
  // enough.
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
  EXPECT_EQ(answer["updated_track_count"], 2);
  EXPECT_EQ(answer["bootstrap"]["playback_session"]["queue_paths"], json::array({"tamber-track:s1"}));
  // The order matters: the album list gives the id, the album page gives the tracks, then the
  // overrides are posted. The library is reloaded only after that, so that the reload can include
  // the new tags.
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/albums", "GET /api/album/al-1",
                                                 "POST /api/tamber/desktop/album-metadata-refresh",
                                                 "GET /api/tamber/status", "GET /api/tamber/desktop/bootstrap"}));
  // Index 2 is the POST in the sequence checked above.
  const json sent = json::parse(backend_.requests()[2].body);
  ASSERT_EQ(sent["overrides"].size(), 2u);
  const json& first = sent["overrides"][0];
  std::vector<std::string> keys;
  for (const auto& [key, value] : first.items()) keys.push_back(key);
  // Unknown values are sent as null instead of being left out, as bpm shows below, so the object
  // keeps its full set of 15 keys.
  EXPECT_EQ(keys.size(), 15u);
  EXPECT_EQ(first["id"], "s1");
  EXPECT_EQ(first["title"], "Dusk");
  EXPECT_EQ(first["releaseMbid"], "rel-a");
  EXPECT_EQ(first["bpm"], nullptr);
  EXPECT_EQ(sent["overrides"][1]["id"], "s2");
  // The reloaded library is also written to the local database, including the playback session it
  // contains.
  auto cached = db::load_bootstrap_cache(db_path_);
  ASSERT_TRUE(cached.ok() && *cached);
  EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths, std::vector<std::string>{"tamber-track:s1"});

  // No server album of that name: the command's error, nothing asked of MusicBrainz.
  musicbrainz_.clear_requests();
  EXPECT_EQ(refresh_album_metadata(*state_, services_, "Day Songs", std::nullopt).error().message(),
            "Album not found in Tamber backend");
  EXPECT_TRUE(musicbrainz_.requests().empty());
}

// The lookup needs two requests, the album list and then the album's page, whose "notes" become
// the description.
TEST_F(BackendEnrichmentTest, TheServersDescriptionIsCachedUnderEveryVariantKey) {
  backend_.reply("GET", "/api/album/al-1",
                 FakeReply::json(R"({"album":{"song":[]},"info":{"notes":"Live.","sourceUrl":"https://s/1"}})"));
  auto info = get_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(info.ok()) << info.error().message();
  EXPECT_EQ(**info, (AlbumInfo{"Live.", "https://s/1", "backend"}));
  EXPECT_EQ(targets(), (std::vector<std::string>{"GET /api/albums", "GET /api/album/al-1"}));
  backend_.clear_requests();
  // Different case and padding lead to the same cache key, so the server is not asked.
  EXPECT_EQ((*get_album_info(*state_, services_, " night songs ", std::string("ASTER LANE")))->source, "cache");
  EXPECT_TRUE(backend_.requests().empty());

  // Nothing on the server is remembered, and asked no more while fresh.
  backend_.reply("GET", "/api/albums", FakeReply::json("[]"));
  EXPECT_FALSE(*get_album_info(*state_, services_, "Day Songs", std::nullopt));
  EXPECT_FALSE(*get_album_info(*state_, services_, "Day Songs", std::nullopt));
  // Two calls made one request: the empty album list ended the first, and the stored absence
  // answered the second.
  EXPECT_EQ(backend_.requests().size(), 1u);
  EXPECT_TRUE(musicbrainz_.requests().empty());
}

// Goes through three outcomes of a refresh: new information, a failing server, and a server that
// no longer has any.
TEST_F(BackendEnrichmentTest, RefreshAsksTheServerFirstAndFallsBackToThePreviousValue) {
  backend_.reply("POST", kRefreshRoute, FakeReply::text(200, "{}"));
  backend_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[]},"info":{"notes":"Fresh."}})"));
  auto fresh = refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(fresh.ok()) << fresh.error().message();
  EXPECT_EQ(**fresh, (AlbumInfo{"Fresh.", std::nullopt, "backend"}));
  auto posts = backend_.requests_to("POST", kRefreshRoute);
  ASSERT_EQ(posts.size(), 1u);
  // Names the album and artist and leaves the values null, so the server has to find them itself.
  EXPECT_EQ(posts[0].body, R"({"album":"Night Songs","artist":"Aster Lane","description":null,"sourceUrl":null})");
  // The refresh reply is not taken as the result; the album's page is read again after the POST.
  EXPECT_EQ(targets().back(), "GET /api/album/al-1");

  backend_.reply("POST", kRefreshRoute, FakeReply::text(500, " broken "));
  // The server failed, so the value stored by the first refresh is returned and marked "cache".
  auto kept = refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane"));
  ASSERT_TRUE(kept.ok());
  EXPECT_EQ(**kept, (AlbumInfo{"Fresh.", std::nullopt, "cache"}));
  // Nothing is cached for this title, so the same server failure now reaches the caller as an
  // error.
  EXPECT_EQ(refresh_album_info(*state_, services_, "Day Songs", std::nullopt).error().message(),
            "Tamber backend request to /api/tamber/desktop/album-info/refresh failed with 500 Internal Server Error: "
            "broken");

  // The server now holds nothing: the absence is stored, the previous value answered once more.
  backend_.reply("POST", kRefreshRoute, FakeReply::text(204, ""));
  backend_.reply("GET", "/api/album/al-1", FakeReply::json(R"({"album":{"song":[]}})"));
  // The previous text comes back this one time although an empty row has replaced it, which is why
  // the get that follows finds nothing.
  EXPECT_EQ((*refresh_album_info(*state_, services_, "Night Songs", std::string("Aster Lane")))->description, "Fresh.");
  EXPECT_FALSE(*get_album_info(*state_, services_, "Night Songs", std::string("Aster Lane")));
}

}  // namespace
}  // namespace tamber::app::testing
