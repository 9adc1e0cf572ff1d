/*
 * Runs the playback session sync and the desktop state migration against a fake HTTP server with
 * scripted replies, then checks both the returned values and the requests in the server's log. A
 * list of replies is used up in order, one per request, so the calls in a test must follow the
 * order of its list. The migration tests also need a temporary database that holds two library
 * roots.
 */
#include <gtest/gtest.h>

#include "backend/backend_test_support.h"
#include "backend/desktop_migration.h"
#include "backend/playback_session_sync.h"
#include "db/scan_sync.h"
#include "db/temp_db.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using backend::testing::backend_settings;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

const std::string kRoute = "/api/tamber/playback-session";

// Index 7 lies past the three entries and the position is negative, so a normalised copy must
// differ: index 2 and position 0.0. The second entry is a local file without a backend id.
PlaybackSession three_entry_session() {
  PlaybackSession s;
  s.queue_paths = {"tamber-track: 12", "/local/a.flac", "tamber-track:7"};
  s.current_index = 7;
  s.position_seconds = -3;
  s.paused = true;
  s.repeat_mode = RepeatMode::all;
  return s;
}

TEST(SessionUploadHttp, PutsTheBodyAndStoresWhatTheReplySays) {
  FakeHttpServer server;
  server.reply("PUT", kRoute,
               {FakeReply::text(200, ""), FakeReply::json(R"({"playback_session":{"paused":"yes"}})"),
                FakeReply::json(R"({"playbackSession":{"queueTrackIds":["12"," ","tamber-track:7"],"currentIndex":9}})")});
  const auto settings = backend_settings(server.url());
  const std::string stamp = "2026-03-01T18:04:05.123Z";
  // An empty reply and a broken wrapper both store the uploaded session, normalised.
  for (int i = 0; i < 2; ++i) {
    auto stored = upload_playback_session(settings, three_entry_session(), stamp);
    ASSERT_TRUE(stored.ok()) << stored.error().message();
    EXPECT_EQ(stored->queue_paths, three_entry_session().queue_paths);
    EXPECT_EQ(stored->base_queue_paths, stored->queue_paths);
    EXPECT_EQ(stored->current_index, 2u);
    EXPECT_EQ(stored->position_seconds, 0.0);
  }
  auto echoed = upload_playback_session(settings, three_entry_session(), stamp);
  ASSERT_TRUE(echoed.ok());
  // A bare id gains the prefix, the blank one is dropped and the prefixed one stays as it is. Two
  // entries remain, so the echoed index 9 becomes 1.
  EXPECT_EQ(echoed->queue_paths, (std::vector<std::string>{"tamber-track:12", "tamber-track:7"}));
  EXPECT_EQ(echoed->current_index, 1u);

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 3u);
  EXPECT_EQ(log[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(log[0].header("Authorization"));
  // The body follows the session as passed in, except that the position is already raised from -3
  // to 0.0. The index goes out as 7, the base queue stays empty, the local file is left out and
  // the blank in " 12" is kept. Clamping the index and filling the base queue show up in the
  // stored result instead.
  EXPECT_EQ(log[0].body,
            R"({"id":"shared","queueTrackIds":[" 12","7"],"baseQueueTrackIds":[],"currentIndex":7,)"
            R"("positionSeconds":0.0,"paused":true,"repeatMode":"all","shuffleEnabled":false,)"
            R"("updatedAt":"2026-03-01T18:04:05.123Z"})");
}

TEST(SessionUploadHttp, FailuresCarryTheRouteTexts) {
  FakeHttpServer server;
  server.reply("PUT", kRoute, FakeReply::text(500, "boom\n"));
  auto failed = upload_playback_session(backend_settings(server.url()), three_entry_session(), "t");
  ASSERT_FALSE(failed.ok());
  // The line break that ends the reply body is trimmed before the body is appended to the status.
  EXPECT_EQ(failed.error().message(),
            "Tamber backend request to /api/tamber/playback-session failed with 500 Internal Server Error: boom");
  auto unreachable = upload_playback_session(backend_settings("http://127.0.0.1:1"), three_entry_session(), "t");
  ASSERT_FALSE(unreachable.ok());
  EXPECT_EQ(unreachable.error().message(), "Unable to reach Tamber backend route /api/tamber/playback-session");
  // The settings still hold the server's address, but with local folders as the source it counts
  // as not configured.
  AppSettings local = backend_settings(server.url());
  local.library_source = LibrarySource::local_folders;
  EXPECT_EQ(upload_playback_session(local, three_entry_session(), "t").error().message(),
            "Tamber backend URL is not configured");
}

// A fetch can end in an error, in success with a session, or in success with an empty optional.
// Local folders and a 404 both give the last, so callers must test the optional as well as ok().
TEST(SessionRefreshHttp, AnswersTheServersSessionOrNull) {
  FakeHttpServer server;
  const std::string target = kRoute + "?id=shared";
  AppSettings local = backend_settings(server.url());
  local.library_source = LibrarySource::local_folders;
  auto none = fetch_backend_playback_session(local);
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(*none);
  EXPECT_TRUE(server.requests().empty());

  const auto settings = backend_settings(server.url());
  server.reply("GET", target,
               {FakeReply::text(404, "none"), FakeReply::text(500, "boom"), FakeReply::text(200, ""),
                FakeReply::json(R"({"playback_session":{"paused":"yes"}})"),
                FakeReply::json(R"({"queueTrackIds":["12"," ","tamber-track:7"]})"),
                FakeReply::json(R"({"playbackSession":{"queuePaths":["5"],"updatedAt":"2026-01-01T00:00:00.000Z"}})")});
  auto missing = fetch_backend_playback_session(settings);
  ASSERT_TRUE(missing.ok());
  EXPECT_FALSE(*missing);
  EXPECT_EQ(fetch_backend_playback_session(settings).error().message(),
            "Tamber backend request to /api/tamber/playback-session failed with 500 Internal Server Error: boom");
  // An upload falls back to the session it was given, but a fetch has nothing to fall back to, so
  // the same kinds of reply are errors here.
  for (int i = 0; i < 2; ++i) {
    auto unreadable = fetch_backend_playback_session(settings);
    ASSERT_FALSE(unreadable.ok());
    EXPECT_EQ(unreadable.error().message(), "Tamber backend returned an unreadable playback session");
  }
  auto ids = fetch_backend_playback_session(settings);
  ASSERT_TRUE(ids.ok() && *ids);
  // An object without the wrapper is accepted too. Fields it lacks take defaults, such as index 0
  // and repeat off, and the base queue is copied from the cleaned queue.
  EXPECT_EQ(serialize_synced_playback_session(**ids),
            R"({"session":{"queue_paths":["tamber-track:12","tamber-track:7"],)"
            R"("base_queue_paths":["tamber-track:12","tamber-track:7"],"current_index":0,"position_seconds":0.0,)"
            R"("paused":false,"repeat_mode":"off","shuffle_enabled":false},"updated_at":""})");
  auto wrapped = fetch_backend_playback_session(settings);
  ASSERT_TRUE(wrapped.ok() && *wrapped);
  EXPECT_EQ((*wrapped)->session.queue_paths, std::vector<std::string>{"tamber-track:5"});
  EXPECT_EQ((*wrapped)->updated_at, "2026-01-01T00:00:00.000Z");
  // Six fetches made six requests, so neither the 404 nor the 500 was retried.
  EXPECT_EQ(server.requests_to("GET", target).size(), 6u);
}

// Adds two local library roots and a fake server to the temporary database fixture. The status
// reply offers one server root, so a migration has to leave one local root unmapped.
class MigrationHttpTest : public db::testing::DbTest {
 protected:
  void SetUp() override {
    DbTest::SetUp();
    exec("INSERT INTO library_roots VALUES ('/home/u/Music'), ('/home/u/Other')");
  }
  FakeHttpServer server_;
};

const std::string kStatus = R"({"enabled":true,"scanning":false,"rootsConfigured":1,"roots":[{"path":"/srv/music"}]})";
const std::string kSummary =
    R"({"playlistsImported":1,"playlistTracksImported":2,"playlistTracksMissing":3,"artistImagesImported":4,)"
    R"("artistInfosImported":5,"albumInfosImported":6,"albumPrimaryGenresImported":7,)"
    R"("trackMetadataOverridesImported":8,"trackMetadataOverridesMissing":9,"trackLoudnessImported":10,)"
    R"("trackLoudnessMissing":11,"trackAppStateImported":12,"trackAppStateMissing":13,)"
    R"("playbackSessionImported":true,"playbackSessionTracksMissing":14})";

TEST_F(MigrationHttpTest, PostsTheExportToTheProbedAddress) {
  server_.reply("GET", "/api/tamber/status", FakeReply::json(kStatus));
  server_.reply("POST", "/api/tamber/import/desktop-state", FakeReply::json(kSummary));
  // The stored host cannot resolve, since .invalid is a reserved domain, so success proves that
  // the address passed as an argument was used.
  AppSettings settings = backend_settings("http://stored.invalid:1");
  settings.library_source = LibrarySource::local_folders;
  // Blanks around the address and its closing slash are removed before use. Local folders as the
  // source do not block a migration, although they do block an upload.
  auto answer = migrate_desktop_state_to_tamber_backend(path_, settings, " " + server_.url() + "/ ");
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_NE(answer->find(R"("root_mappings":[{"sourcePrefix":"/home/u/Music","targetPrefix":"/srv/music"}],)"
                         R"("unmapped_roots":["/home/u/Other"],"import_summary":{"source_database_path":null,)"
                         R"("playlists_imported":1,)"),
            std::string::npos)
      << *answer;
  EXPECT_TRUE(answer->starts_with(R"({"backend_status":{"url":")" + server_.url() + "\"")) << *answer;
  auto posts = server_.requests_to("POST", "/api/tamber/import/desktop-state");
  ASSERT_EQ(posts.size(), 1u);
  EXPECT_EQ(posts[0].header("Content-Type"), "application/json");
  EXPECT_TRUE(posts[0].body.starts_with(R"({"sourceDatabasePath":")" + path_.string() +
                                        R"(","rootMappings":[{"sourcePrefix":"/home/u/Music","targetPrefix":"/srv/music"}],)"))
      << posts[0].body;
}

TEST_F(MigrationHttpTest, EachFailureHasItsText) {
  const std::string import = "/api/tamber/import/desktop-state";
  // Four migrations follow but two status replies are listed, so the last one has to keep
  // answering for the remaining calls.
  server_.reply("GET", "/api/tamber/status",
                {FakeReply::json(R"({"enabled":false,"scanning":false,"rootsConfigured":0})"), FakeReply::json(kStatus)});
  server_.reply("POST", import,
                {FakeReply::text(500, "failure"), FakeReply::text(200, ""),
                 FakeReply::json(R"({"playlistsImported":1})")});
  const auto settings = backend_settings(server_.url());
  EXPECT_EQ(migrate_desktop_state_to_tamber_backend(path_, settings, std::nullopt).error().message(),
            "The configured Tamber backend is not enabled for local library mode");
  // The enabled flag is checked before the export is sent, so a disabled server gets no POST.
  EXPECT_TRUE(server_.requests_to("POST", import).empty());
  EXPECT_EQ(migrate_desktop_state_to_tamber_backend(path_, settings, std::nullopt).error().message(),
            "Tamber backend import failed with 500 Internal Server Error: failure");
  // A summary that holds a single count is refused as a whole; missing counts are not read as 0.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(migrate_desktop_state_to_tamber_backend(path_, settings, std::nullopt).error().message(),
              "Tamber backend returned an unreadable import summary");
  }
}

}  // namespace
}  // namespace tamber::backend
