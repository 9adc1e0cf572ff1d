/*
 * Exercises the playback session, the cached bootstrap payload and the UTC stamps against the
 * database file at path_. Each test writes through the store's own functions, reads back through
 * them, and drops to raw SQL where it needs to plant a bad row or see what was really stored.
 * Missing data and unreadable data are kept apart: the session falls back to its default for both,
 * while the cache gives nullopt for the first and an error for the second.
 */
#include "db/session_store.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <regex>

#include "db/settings_store.h"
#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;

const std::regex kStamp(R"(\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}Z)");

class SessionStoreTest : public DbTest {};

TEST_F(SessionStoreTest, SessionRoundTripsAndFallsBackToTheDefault) {
  EXPECT_EQ(must(load_playback_session(path_)), default_playback_session());
  // Valid JSON of the wrong shape. Loading gives the default but leaves the bad row untouched, as
  // the raw SELECT shows.
  exec("INSERT INTO settings (key, value) VALUES ('playback_session', '{\"queue_paths\": 5}')");
  EXPECT_EQ(must(load_playback_session(path_)), default_playback_session());
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'playback_session'"), "{\"queue_paths\": 5}");

  PlaybackSession s;
  s.queue_paths = {"/m/b.flac", "/m/a.flac"};
  s.base_queue_paths = {"/m/a.flac", "/m/b.flac"};
  s.current_index = 1;
  s.position_seconds = 42.25;
  s.paused = true;
  s.repeat_mode = RepeatMode::all;
  s.shuffle_enabled = true;
  EXPECT_EQ(must(upsert_playback_session(path_, s)), s);
  EXPECT_EQ(must(load_playback_session(path_)), s);

  s.position_seconds = std::numeric_limits<double>::infinity();
  // Copied after the infinity is set, so the comparison also proves that replacing the position
  // with 0.0 changes no other field.
  PlaybackSession expected = s;
  expected.position_seconds = 0.0;
  EXPECT_EQ(must(upsert_playback_session(path_, s)), expected);
  EXPECT_EQ(load_playback_session(dir_.path() / "x" / "library.sqlite").error().message(),
            "unable to open database file");
}

TEST_F(SessionStoreTest, BootstrapCacheKeepsOneRowAndRefusesAnUnreadableOne) {
  EXPECT_EQ(must(load_bootstrap_cache(path_)), std::nullopt);

  BootstrapPayload p;
  p.settings.library_source = LibrarySource::tamber_backend;
  p.settings.tamber_backend_password = "never stored here";
  Track t;
  t.id = "srv-1";
  t.path = "tamber-track:srv-1";
  t.title = "Remote";
  p.library.tracks = {t};
  p.library.track_count = 1;
  p.library_change = LibraryChangeState{7, "2024-05-01T12:00:00Z", std::nullopt, std::nullopt};
  ASSERT_TRUE(upsert_bootstrap_cache(path_, p).ok());
  // 'old' cannot match kStamp, so the later match proves that the second upsert renewed the stamp
  // on the existing row.
  exec("UPDATE backend_bootstrap_cache SET updated_at = 'old'");
  p.library.track_count = 2;
  ASSERT_TRUE(upsert_bootstrap_cache(path_, p).ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM backend_bootstrap_cache"), "1");
  EXPECT_TRUE(std::regex_match(scalar("SELECT updated_at FROM backend_bootstrap_cache"), kStamp));
  // instr counts from 1 and gives 0 when the text is absent.
  EXPECT_EQ(scalar("SELECT instr(payload_json, 'never stored here') FROM backend_bootstrap_cache"), "0");

  BootstrapPayload expected = p;
  expected.settings.tamber_backend_password.reset();
  EXPECT_EQ(must(load_bootstrap_cache(path_)), expected);

  exec("UPDATE backend_bootstrap_cache SET payload_json = '{\"settings\": null}'");
  EXPECT_FALSE(load_bootstrap_cache(path_).ok());
}

TEST_F(SessionStoreTest, StampsAreUtcWhateverTheLocalZone) {
  const char* old_tz = std::getenv("TZ");
  // Copied before setenv, which may invalidate the pointer getenv returned; nullopt keeps an unset
  // TZ distinct from an empty one.
  const std::optional<std::string> saved_tz = old_tz ? std::optional<std::string>(old_tz) : std::nullopt;
  ::setenv("TZ", "Pacific/Kiritimati", 1);  // UTC+14
  ::tzset();
  ASSERT_TRUE(stamp_last_maintenance(path_).ok());
  ASSERT_TRUE(stamp_last_loudness_analysis(path_).ok());
  const auto s = must(load_settings(path_));
  ASSERT_TRUE(s.last_maintenance_at && s.last_loudness_analysis_at);
  EXPECT_TRUE(std::regex_match(*s.last_maintenance_at, kStamp)) << *s.last_maintenance_at;
  EXPECT_TRUE(std::regex_match(*s.last_loudness_analysis_at, kStamp));

  // The pattern checks only the shape; the day prefix below ties the value to UTC. At 15:00 UTC on
  // 1 May the local clock reads 05:00 on 2 May, so local time would match neither accepted day.
  const std::string now = must(current_utc_timestamp(path_));
  EXPECT_TRUE(std::regex_match(now, kStamp)) << now;
  const std::time_t t = std::time(nullptr);
  char utc_day[16];
  std::strftime(utc_day, sizeof utc_day, "%Y-%m-%d", std::gmtime(&t));
  // Allow the date to roll over between the two clock reads.
  const std::time_t before = t - 5;
  char utc_day_before[16];
  std::strftime(utc_day_before, sizeof utc_day_before, "%Y-%m-%d", std::gmtime(&before));
  EXPECT_TRUE(now.rfind(utc_day, 0) == 0 || now.rfind(utc_day_before, 0) == 0) << now;
  // TZ belongs to the whole process, so later tests would inherit the changed zone.
  if (saved_tz) {
    ::setenv("TZ", saved_tz->c_str(), 1);
  } else {
    ::unsetenv("TZ");
  }
  ::tzset();
}

}  // namespace
}  // namespace tamber::db
