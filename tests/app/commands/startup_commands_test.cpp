/*
 * Checks how the app starts, with a local library and with a backend, along with the two
 * comparisons this rests on. A full backend start probes the server's status and then fetches its
 * bootstrap, which is cached and whose playback session is stored locally. If the probe fails, the
 * library is built from the downloaded copies and the cached payload, and the answer is marked
 * offline. The cached form answers from the stored row when its address and user match the current
 * settings, and otherwise runs the full start. The backend fixture starts its fake server before
 * saving the settings, because they need the server's address.
 */
#include <gtest/gtest.h>

#include "app/commands/startup_commands.h"
#include "db/offline_store.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"
#include "shared/model/track.h"
#include "support/fake_http_server.h"

namespace tamber::app {
namespace {

using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;
using testing::LibraryCommandsTest;

TEST_F(LibraryCommandsTest, LocalStartUpAnswersTheLocalPayloadInAllThreeForms) {
  make_track("a.flac", {{"title", "A"}, {"artist", "X"}});
  scan();
  auto fresh = ok("bootstrap_app_state");
  EXPECT_EQ(fresh["startup_notice"], nullptr);
  EXPECT_EQ(fresh["offline_mode"], false);
  EXPECT_EQ(fresh["bootstrap"]["library"]["track_count"], 1);
  EXPECT_EQ(fresh["bootstrap"]["library_change"], nullptr);
  // With a local library the cached form gives the same answer as the full one, and bootstrap_app
  // gives just the inner payload without the notice and the offline flag.
  EXPECT_EQ(ok("bootstrap_cached_app_state"), fresh);
  EXPECT_EQ(ok("bootstrap_app"), fresh["bootstrap"]);
}

TEST(BootstrapCacheMatch, ComparesTrimmedUrlsAndUserNamesExactly) {
  auto settings = [](std::optional<std::string> url, std::optional<std::string> user,
                     tamber::LibrarySource source = tamber::LibrarySource::tamber_backend) {
    AppSettings s;
    s.library_source = source;
    s.tamber_backend_url = std::move(url);
    s.tamber_backend_username = std::move(user);
    return s;
  };
  struct Case {
    AppSettings cached, current;
    bool match;
  };
  const std::vector<Case> cases = {
      {settings(" https://h.example/// ", "  ana "), settings("https://h.example", "ana"), true},
      {settings("http://h/", " u "), settings("http://h", "u"), true},
      {settings("https://H.example", "ana"), settings("https://h.example", "ana"), false},
      {settings(std::nullopt, std::nullopt), settings(std::nullopt, std::nullopt), true},
      {settings("  / ", ""), settings(std::nullopt, std::nullopt), true},
      {settings("https://h.example", "ana"), settings("https://h.example", "Ana"), false},
      {settings("https://h.example", "ana", tamber::LibrarySource::local_folders), settings("https://h.example", "ana"), false},
      {settings("https://h.example", "ana"), settings("https://h.example", "ana", tamber::LibrarySource::local_folders), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(bootstrap_cache_matches_settings(cases[i].cached, cases[i].current), cases[i].match) << i;
}

TEST_F(LibraryCommandsTest, BackendStartUpAnswersAMatchingCacheWithTheCurrentSettingsAndLocalSession) {
  set_backend_mode();
  {
    auto db = db::open_database(db_path_);
    // Written straight into the table, so no save command takes part. The host is not contacted
    // here, because the cached row answers.
    ASSERT_TRUE(db->execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', "
                            "'https://h.example'), ('tamber_backend_username', 'ana'), ('theme', 'dark')")
                    .ok());
  }
  BootstrapPayload cached;
  cached.settings.library_source = tamber::LibrarySource::tamber_backend;
  // The address and the user are spelt differently from the stored settings, with a trailing slash
  // and a leading space, and still have to match.
  cached.settings.tamber_backend_url = "https://h.example/";
  cached.settings.tamber_backend_username = " ana";
  Track t;
  t.id = "7";
  t.path = "tamber-track:7";
  t.title = "Remote";
  cached.library.tracks.push_back(t);
  cached.library.track_count = 1;
  // A stale queue on purpose: the answer must carry the locally saved session in its place.
  cached.playback_session.queue_paths = {"tamber-track:old"};
  LibraryChangeState change;
  change.version = 12;
  change.changed_at = "2026-01-01T00:00:00Z";
  cached.library_change = change;
  ASSERT_TRUE(db::upsert_bootstrap_cache(db_path_, cached).ok());
  PlaybackSession local;
  local.queue_paths = {"tamber-track:7"};
  ASSERT_TRUE(db::upsert_playback_session(db_path_, local).ok());

  auto answer = ok("bootstrap_cached_app_state");
  EXPECT_EQ(answer["offline_mode"], false);
  // The cached payload has no dark theme set, so this value can only come from the current
  // settings. The tracks and the library change below come from the cache.
  EXPECT_EQ(answer["bootstrap"]["settings"]["theme"], "dark");
  EXPECT_EQ(answer["bootstrap"]["library"]["tracks"][0]["path"], "tamber-track:7");
  EXPECT_EQ(answer["bootstrap"]["playback_session"]["queue_paths"], nlohmann::json::array({"tamber-track:7"}));
  EXPECT_EQ(answer["bootstrap"]["library_change"]["version"], 12);

  // Another account's cache is not used: the full start-up runs (and, with no
  // server to reach, opens offline).
  {
    auto db = db::open_database(db_path_);
    // Either of these two edits is enough for a mismatch. The new address also sends the full
    // start to a local port where no server is expected, so the probe fails without leaving this
    // computer.
    ASSERT_TRUE(db->execute("UPDATE settings SET value = 'bob' WHERE key = 'tamber_backend_username'").ok());
    ASSERT_TRUE(db->execute("UPDATE settings SET value = 'http://127.0.0.1:9' WHERE key = 'tamber_backend_url'").ok());
  }
  EXPECT_EQ(ok("bootstrap_cached_app_state")["offline_mode"], true);
}

TEST_F(LibraryCommandsTest, AnUnreadableBackendCacheIsReportedAndTheFullStartUpRuns) {
  set_backend_mode();
  {
    auto db = db::open_database(db_path_);
    // The row sits under the key the start-up reads, but its payload does not parse. The command
    // must report that and carry on as if there were no cache.
    ASSERT_TRUE(db->execute("INSERT INTO backend_bootstrap_cache (cache_key, payload_json, updated_at) "
                            "VALUES ('tamber_backend', '{not json', '2026-01-01T00:00:00Z')")
                    .ok());
  }
  ::testing::internal::CaptureStderr();
  auto answer = call("bootstrap_cached_app_state");
  const std::string err = ::testing::internal::GetCapturedStderr();
  // Searching backwards from position 0 is a starts-with test. The parser's own message follows
  // the prefix and is not pinned down.
  EXPECT_EQ(err.rfind("Failed to read backend bootstrap cache: ", 0), 0u) << err;
  // A backend without an address is a configuration error, unlike an unreachable one, which opens
  // offline.
  EXPECT_EQ(answer.error(),
            "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
            "again. Details: Tamber backend URL is not configured");
}

// Backend start-up against a fake library server: two tracks and a playlist.
class BackendStartUpTest : public LibraryCommandsTest {
 protected:
  // The switch to backend mode comes last. Until then bootstrap_app answers locally, which
  // supplies a complete settings object to edit. The password is a recognisable word so that a
  // test can search the cached text for it.
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    server_.emplace();
    server_->reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
    Track seven;
    seven.id = "7";
    seven.path = "tamber-track:7";
    seven.title = "Seven";
    seven.artist = "X";
    seven.album_artist = "X";
    seven.album = "Blue";
    Track eight = seven;
    eight.id = "8";
    eight.path = "tamber-track:8";
    eight.title = "Eight";
    // The server's answer holds no settings and no library change, so whatever the app returns for
    // the settings must come from its own database. The queue and the playlist both put 8 before
    // 7, which lets the offline test see what happens when the first entry drops out.
    server_->reply("GET", "/api/tamber/desktop/bootstrap",
                   FakeReply::json(R"({"library":{"tracks":[)" + serialize_track(eight) + "," + serialize_track(seven) +
                                   R"(],"track_count":2,"album_count":1,"artist_count":1},)"
                                   R"("playlists":[{"id":"p1","name":"Mix","track_paths":["tamber-track:8","tamber-track:7"],)"
                                   R"("rule":null,"created_at":"2026-01-01T00:00:00Z","updated_at":"2026-01-01T00:00:00Z"}],)"
                                   R"("playback_session":{"queue_paths":["tamber-track:8","tamber-track:7"],)"
                                   R"("current_index":0,"position_seconds":12.5}})"));
    nlohmann::json s = ok("bootstrap_app")["settings"];
    s["library_source"] = "tamber_backend";
    s["tamber_backend_url"] = server_->url();
    s["tamber_backend_username"] = "ann";
    s["tamber_backend_password"] = "s3cret";
    ok("save_settings", {{"settings", s}});
  }

  // Returns the raw cached text, so tests can search it for what must not be stored. A missing row
  // becomes a marker string, which lets its absence be compared like any other value.
  std::string cache_row() {
    auto db = db::open_database(db_path_);
    auto stmt = db->query("SELECT payload_json FROM backend_bootstrap_cache WHERE cache_key = 'tamber_backend'");
    auto text = stmt->single([](const db::Row& row) { return row.get<std::string>(0); });
    return text.ok() ? *text : "<no row>";
  }

  // A server that cannot be reached any more: its port is closed.
  void stop_server() { server_.reset(); }

  // Optional so that a test can destroy the server halfway through while the rest of the fixture
  // lives on.
  std::optional<FakeHttpServer> server_;
};

TEST_F(BackendStartUpTest, OnlineStartUpAnswersAndCachesTheServersState) {
  auto fresh = ok("bootstrap_app_state");
  EXPECT_EQ(fresh["startup_notice"], nullptr);
  EXPECT_EQ(fresh["offline_mode"], false);
  // The server listed 8 first, so the answer has been put in another order. It is not title order
  // either, as "Eight" would then lead.
  EXPECT_EQ(fresh["bootstrap"]["library"]["tracks"][0]["path"], "tamber-track:7");
  EXPECT_EQ(fresh["bootstrap"]["settings"]["tamber_backend_password"], "s3cret");
  EXPECT_EQ(ok("bootstrap_app"), fresh["bootstrap"]);

  const std::string row = cache_row();
  // The caller gets the password from the settings, but the cached row keeps the field as null, so
  // the secret is not written a second time.
  EXPECT_NE(row.find(R"("tamber_backend_password":null)"), std::string::npos) << row;
  EXPECT_EQ(row.find("s3cret"), std::string::npos);
  // Going online replaces the local playback session with the server's.
  EXPECT_EQ(db::load_playback_session(db_path_)->queue_paths,
            (std::vector<std::string>{"tamber-track:8", "tamber-track:7"}));

  // The cache now answers the next start without a request.
  server_->clear_requests();
  // Equality with the first answer includes the password, which the row lacks, so the current
  // settings are laid over the cached payload. The empty request list shows that even the status
  // probe is skipped.
  EXPECT_EQ(ok("bootstrap_cached_app_state"), fresh);
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(BackendStartUpTest, AnUnreachableServerOpensOfflineOnTheCopiesPresent) {
  // One online start is needed first, since it fills the cache from which the offline start takes
  // the details of track 7.
  ok("bootstrap_app_state");
  const std::string cached = cache_row();
  // The cached track 7 has a copy the tag reader cannot read; 9 is known only
  // from its tagged copy; 8's copy has gone.
  const auto folder = tree_.data_dir() / "offline-cache";
  // The content does not matter for a track the cache knows: the file has to exist, and the title
  // and artist come from the cached payload.
  testing::write_file(folder / "7.audio", "not audio");
  const std::string nine = make_track((folder / "9.flac").string(),
                                      {{"title", "Nine"}, {"artist", "A"}, {"album", "Other"}});
  // All three downloads are recorded, but no file is written for 8. That leaves 7 and 9 as the two
  // tracks available offline.
  for (auto [ref, file, at] : std::vector<std::tuple<std::string, std::string, std::string>>{
           {"tamber-track:7", (folder / "7.audio").string(), "2026-02-02T00:00:00.000Z"},
           {"tamber-track:8", (folder / "8.flac").string(), "2026-02-03T00:00:00.000Z"},
           {"tamber-track:9", nine, "2026-02-01T00:00:00.000Z"}})
    ASSERT_TRUE(db::upsert_offline_download(db_path_, {ref, file, std::nullopt, AudioQuality::original, 1, at}).ok());
  stop_server();

  auto offline = ok("bootstrap_app_state");
  EXPECT_EQ(offline["offline_mode"], true);
  EXPECT_EQ(offline["startup_notice"],
            "Tamber couldn't reach the configured homeserver, so offline mode is active and only downloaded tracks "
            "are shown. Available offline: 2 tracks.");
  const auto& library = offline["bootstrap"]["library"];
  ASSERT_EQ(library["tracks"].size(), 2u);
  // Sorted by album artist: 9 has none (or "A"), 7 has "X".
  const auto& from_tags = library["tracks"][0];
  // The id is the part of the reference after the colon, and the path stays the reference itself,
  // not the location of the downloaded file. The date added is the time of the download, for 7 as
  // well as for 9.
  EXPECT_EQ(from_tags["id"], "9");
  EXPECT_EQ(from_tags["path"], "tamber-track:9");
  EXPECT_EQ(from_tags["title"], "Nine");
  EXPECT_EQ(from_tags["added_at"], "2026-02-01T00:00:00.000Z");
  EXPECT_EQ(from_tags["relative_path"], nullptr);
  EXPECT_EQ(library["tracks"][1]["title"], "Seven");
  EXPECT_EQ(library["tracks"][1]["added_at"], "2026-02-02T00:00:00.000Z");
  // The counts are worked out again for what is left: the albums are Other and Blue, the artists A
  // and X. The cached totals would say one of each.
  EXPECT_EQ(library["track_count"], 2);
  EXPECT_EQ(library["album_count"], 2);
  EXPECT_EQ(library["artist_count"], 2);
  // The playlist held 8 and 7, and the entry that cannot be played is filtered out.
  EXPECT_EQ(offline["bootstrap"]["playlists"][0]["track_paths"], nlohmann::json::array({"tamber-track:7"}));
  const auto& session = offline["bootstrap"]["playback_session"];
  // The saved queue was 8, 7 with index 0. Without 8 it is 7 alone, and index 0 now points at that
  // track.
  EXPECT_EQ(session["queue_paths"], nlohmann::json::array({"tamber-track:7"}));
  EXPECT_EQ(session["current_index"], 0);
  EXPECT_EQ(session["position_seconds"], 12.5);
  EXPECT_EQ(offline["bootstrap"]["library_change"], nullptr);
  EXPECT_EQ(offline["bootstrap"]["settings"]["tamber_backend_username"], "ann");

  // The reduced offline library must not be written back over the cache, or track 8 would still be
  // missing from the cached copy at the next start.
  EXPECT_EQ(cache_row(), cached);
  // The record of a download whose file has gone is deleted during the offline start.
  EXPECT_EQ(*db::load_offline_download(db_path_, "tamber-track:8"), std::nullopt);
}

TEST_F(BackendStartUpTest, ARefusedProbeIsOfflineButAFailedBootstrapIsAnError) {
  // The server does answer here, but a refused probe is handled like one that got no reply.
  server_->reply("GET", "/api/tamber/status", FakeReply::text(401, ""));
  auto refused = ok("bootstrap_app_state");
  EXPECT_EQ(refused["offline_mode"], true);
  EXPECT_EQ(refused["startup_notice"],
            "Tamber couldn't reach the configured homeserver, so offline mode is active. No downloaded tracks are "
            "available on this computer yet.");
  // No online start has filled the cache in this test, so there is no server session to carry
  // over, and the one returned is paused.
  EXPECT_EQ(refused["bootstrap"]["playback_session"]["paused"], true);

  server_->reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true,"scanning":false,"rootsConfigured":0})"));
  // Once the probe has succeeded, a failing bootstrap request no longer leads to offline mode: the
  // command itself fails with the server's status.
  server_->reply("GET", "/api/tamber/desktop/bootstrap", FakeReply::text(500, ""));
  EXPECT_EQ(call("bootstrap_app_state").error(),
            "Tamber couldn't initialize backend mode. Reconnect the backend or review the backend settings, then try "
            "again. Details: Tamber backend request to /api/tamber/desktop/bootstrap failed with 500 Internal Server "
            "Error");
  // Neither the offline start nor the failed one may leave a cache row behind.
  EXPECT_EQ(cache_row(), "<no row>");
}

// Each pair is listed in its expected order. The first three have titles in the opposite order, so
// they pass only if the earlier key decides. An absent artist comes before an empty one, and an
// absent disc before disc 1. Discs compare as numbers, putting 2 before 10, where text would
// reverse them. Capitals precede small letters by byte value: "B" is 66 and "a" is 97.
TEST(OfflineLibraryOrder, ComparesTagsBytewiseWithAbsentFirst) {
  auto track = [](std::optional<std::string> album_artist, std::optional<std::int64_t> disc, std::string title) {
    Track t;
    t.album_artist = std::move(album_artist);
    t.disc_number = disc;
    t.title = std::move(title);
    // The same path everywhere, so that it cannot settle a comparison.
    t.path = "p";
    return t;
  };
  const struct {
    Track a, b;
  } ordered[] = {
      {track(std::nullopt, 1, "z"), track("", 1, "a")},
      {track("X", 1, "z"), track("x", 1, "a")},
      {track("X", std::nullopt, "z"), track("X", 1, "a")},
      {track("X", 2, "a"), track("X", 10, "a")},
      {track("X", 1, "B"), track("X", 1, "a")},
  };
  // Both directions are checked, because a sort needs a comparison whose sign flips when its
  // arguments are swapped.
  for (const auto& o : ordered) {
    EXPECT_LT(compare_library_tracks(o.a, o.b), 0) << o.a.title << " " << o.b.title;
    EXPECT_GT(compare_library_tracks(o.b, o.a), 0);
  }
}

}  // namespace
}  // namespace tamber::app
