#include <gtest/gtest.h>

#include "app/commands/startup_commands.h"
#include "db/session_store.h"
#include "library_commands_fixture.h"

namespace tamber::app {
namespace {

using testing::LibraryCommandsTest;

TEST_F(LibraryCommandsTest, LocalStartUpAnswersTheLocalPayloadInAllThreeForms) {
  make_track("a.flac", {{"title", "A"}, {"artist", "X"}});
  scan();
  auto fresh = ok("bootstrap_app_state");
  EXPECT_EQ(fresh["startup_notice"], nullptr);
  EXPECT_EQ(fresh["offline_mode"], false);
  EXPECT_EQ(fresh["bootstrap"]["library"]["track_count"], 1);
  EXPECT_EQ(fresh["bootstrap"]["library_change"], nullptr);
  EXPECT_EQ(ok("bootstrap_cached_app_state"), fresh);
  EXPECT_EQ(ok("bootstrap_app"), fresh["bootstrap"]);
}

TEST(BootstrapCacheMatch, ComparesTrimmedUrlsAndUserNamesExactly) {
  auto settings = [](std::optional<std::string> url, std::optional<std::string> user,
                     LibrarySource source = LibrarySource::tamber_backend) {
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
      {settings("https://H.example", "ana"), settings("https://h.example", "ana"), false},
      {settings(std::nullopt, std::nullopt), settings(std::nullopt, std::nullopt), true},
      {settings("  / ", ""), settings(std::nullopt, std::nullopt), true},
      {settings("https://h.example", "ana"), settings("https://h.example", "Ana"), false},
      {settings("https://h.example", "ana", LibrarySource::local_folders), settings("https://h.example", "ana"), false},
      {settings("https://h.example", "ana"), settings("https://h.example", "ana", LibrarySource::local_folders), false},
  };
  for (std::size_t i = 0; i < cases.size(); ++i)
    EXPECT_EQ(bootstrap_cache_matches_settings(cases[i].cached, cases[i].current), cases[i].match) << i;
}

TEST_F(LibraryCommandsTest, BackendStartUpAnswersAMatchingCacheWithTheCurrentSettingsAndLocalSession) {
  set_backend_mode();
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db->execute("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_url', "
                            "'https://h.example'), ('tamber_backend_username', 'ana'), ('theme', 'dark')")
                    .ok());
  }
  BootstrapPayload cached;
  cached.settings.library_source = LibrarySource::tamber_backend;
  cached.settings.tamber_backend_url = "https://h.example/";
  cached.settings.tamber_backend_username = " ana";
  Track t;
  t.id = "7";
  t.path = "tamber-track:7";
  t.title = "Remote";
  cached.library.tracks.push_back(t);
  cached.library.track_count = 1;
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
  EXPECT_EQ(answer["bootstrap"]["settings"]["theme"], "dark");
  EXPECT_EQ(answer["bootstrap"]["library"]["tracks"][0]["path"], "tamber-track:7");
  EXPECT_EQ(answer["bootstrap"]["playback_session"]["queue_paths"], nlohmann::json::array({"tamber-track:7"}));
  EXPECT_EQ(answer["bootstrap"]["library_change"]["version"], 12);

  // Another account's cache is not used; the full start-up needs the server.
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db->execute("UPDATE settings SET value = 'bob' WHERE key = 'tamber_backend_username'").ok());
  }
  EXPECT_EQ(call("bootstrap_cached_app_state").error(), "bootstrap_cached_app_state is not available in this build");
  EXPECT_EQ(call("bootstrap_app_state").error(), "bootstrap_app_state is not available in this build");
}

TEST_F(LibraryCommandsTest, AnUnreadableBackendCacheIsReportedAndTheFullStartUpRuns) {
  set_backend_mode();
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db->execute("INSERT INTO backend_bootstrap_cache (cache_key, payload_json, updated_at) "
                            "VALUES ('tamber_backend', '{not json', '2026-01-01T00:00:00Z')")
                    .ok());
  }
  ::testing::internal::CaptureStderr();
  auto answer = call("bootstrap_cached_app_state");
  const std::string err = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(err.rfind("Failed to read backend bootstrap cache: ", 0), 0u) << err;
  EXPECT_EQ(answer.error(), "bootstrap_cached_app_state is not available in this build");
}

}  // namespace
}  // namespace tamber::app
