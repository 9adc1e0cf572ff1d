/*
 * Runs the maintenance task on a temporary database and real folders, and checks the log lines it
 * emits, the payload it returns and the rows it leaves. Each test first writes roots and rows
 * straight into the database, then calls run(), then reads the events back through lines(). The
 * log text is compared word for word, singular and plural forms included. Between them the tests
 * cover a library without roots, roots in different states, and a database error halfway through.
 */
#include "library/maintenance.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <regex>

#include "db/scan_sync.h"
#include "db/temp_db.h"
#include "library/audio_fixtures.h"

namespace tamber {
namespace {

namespace fs = std::filesystem;
using db::testing::must;
using testing::fixture_formats;
using testing::make_audio;

class Maintenance : public db::testing::DbTest {
 protected:
  // Runs once for the whole suite: the tagged file is made a single time and the tests copy it.
  // The suite owns the directory through a raw pointer, released in TearDownTestSuite.
  static void SetUpTestSuite() {
    audio_ = new testing::TempDir;
    make_audio(audio_->file("one.flac"), fixture_formats().at("flac"),
               {{"title", "Song"}, {"artist", "Artist"}, {"album", "Album"}});
  }
  static void TearDownTestSuite() { delete audio_; }

  std::string folder(const std::string& name) {
    const fs::path p = dir_.path() / name;
    fs::create_directories(p);
    return p.string();
  }
  // The target's folder must exist already, so call folder() first; copy_file throws if the target
  // file is there.
  void add_audio(const std::string& path) { fs::copy_file(audio_->file("one.flac"), path); }
  // A failed ASSERT in a helper leaves only the helper, and the calling test goes on.
  void add_root(const std::string& root) { ASSERT_TRUE(db::insert_library_root(path_, root).ok()); }
  // Rows as an earlier scan left them, without files behind them.
  void add_rows(const std::string& root, const std::vector<std::string>& paths) {
    std::vector<Track> tracks;
    for (const auto& p : paths) {
      Track t;
      t.path = p;
      t.title = fs::path(p).stem().string();
      tracks.push_back(t);
    }
    ASSERT_TRUE(db::sync_scanned_tracks(path_, root, tracks).ok());
  }

  // The LibraryCache is made anew for each run, after the test has written its rows.
  Result<BootstrapPayload> run() {
    db::LibraryCache library(path_);
    return library_maintenance_task(events_, path_, library);
  }

  // The emitted lines, each decoded from its JSON string payload.
  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events_.events()) {
      EXPECT_EQ(e.name, "maintenance-log");
      out.push_back(nlohmann::json::parse(e.payload_json).get<std::string>());
    }
    return out;
  }

  // Shared by the suite, while events_ belongs to one test's fixture object and so starts empty
  // each time.
  static testing::TempDir* audio_;
  MemoryEventSink events_;
};
testing::TempDir* Maintenance::audio_ = nullptr;

// Replaces the elapsed milliseconds, which vary, by "N".
std::string without_ms(const std::string& line) {
  // Matches up to the colon and space before the path: "Scanned 1 track in 12 ms: /m" becomes
  // "Scanned 1 track in N ms: /m".
  static const std::regex ms(" in [0-9]+ ms: ");
  return std::regex_replace(line, ms, " in N ms: ");
}

// add_rows stores tracks without configuring a root, so the dotfile purge has work to do although
// there is no folder to visit.
TEST_F(Maintenance, NoRootsStillPurgesAndStamps) {
  add_rows("/gone", {"/gone/.hidden.flac", "/gone/.also-hidden.mp3"});
  auto payload = run();
  ASSERT_TRUE(payload.ok()) << payload.error().message();
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Starting library maintenance for 0 folders.",
                         "Removed 2 dotfile entries from the library database.",
                         "No library folders are configured, so there was nothing to rescan.",
                         "Maintenance finished. Library now has 0 tracks, 0 albums, and 0 artists.",
                     }));
  ASSERT_TRUE(payload->settings.last_maintenance_at);
  EXPECT_TRUE(std::regex_match(*payload->settings.last_maintenance_at,
                               std::regex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z")));
}

TEST_F(Maintenance, RescansRootsDropsVanishedOnesAndReportsInTheSingular) {
  // The prefixes a, b and c make the order of insertion and the order by name the same, which the
  // numbered "Checking folder" lines rely on.
  const std::string single = folder("a-single");
  add_audio(single + "/one.flac");
  // Only a path, never created on disk, unlike the emptied folder, which exists but holds no
  // files.
  const std::string vanished = (dir_.path() / "b-vanished").string();
  const std::string emptied = folder("c-emptied");
  for (const auto& r : {single, vanished, emptied}) add_root(r);
  add_rows(vanished, {vanished + "/old.flac"});
  // The purge takes ".dot.flac" before any folder is checked, hence "1 dotfile entry"; "old.flac"
  // goes when the rescan finds no such file.
  add_rows(emptied, {emptied + "/old.flac", emptied + "/.dot.flac"});
  // Tied to a track under the vanished root, to show that a user's override goes along with its
  // track.
  exec("INSERT INTO track_metadata_overrides (track_path, genre, source, updated_at) VALUES ('" + vanished +
       "/old.flac', 'Jazz', 'user', CURRENT_TIMESTAMP)");

  auto payload = run();
  ASSERT_TRUE(payload.ok()) << payload.error().message();
  std::vector<std::string> got;
  for (const auto& l : lines()) got.push_back(without_ms(l));
  EXPECT_EQ(got, (std::vector<std::string>{
                     "Starting library maintenance for 3 folders.",
                     "Removed 1 dotfile entry from the library database.",
                     "Checking folder 1/3: " + single,
                     "Scanned 1 track in N ms: " + single,
                     "Checking folder 2/3: " + vanished,
                     "Removed missing folder in N ms: " + vanished,
                     "Checking folder 3/3: " + emptied,
                     "Scanned 0 tracks in N ms: " + emptied,
                     "Maintenance finished. Library now has 1 track, 1 album, and 1 artist.",
                 }));
  // A root is dropped when its folder is missing, not when it is merely empty.
  EXPECT_EQ(payload->settings.library_roots, (std::vector<std::string>{single, emptied}));
  ASSERT_EQ(payload->library.tracks.size(), 1u);
  EXPECT_EQ(payload->library.tracks[0].path, single + "/one.flac");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_metadata_overrides"), "0");
}

TEST_F(Maintenance, DatabaseFailureStopsTheRunWithoutStamp) {
  std::vector<std::string> roots;
  for (const char* name : {"r1", "r2", "r3"}) {
    roots.push_back(folder(name));
    add_audio(roots.back() + "/one.flac");
    add_root(roots.back());
  }
  add_rows("/x", {"/x/.hidden.flac"});
  // An old stamp is planted so that a run which wrongly stamps would visibly change it.
  exec("INSERT INTO settings (key, value) VALUES ('last_maintenance_at', '2020-01-01T00:00:00Z') "
       "ON CONFLICT(key) DO UPDATE SET value = excluded.value");
  // Refuses inserts under the second root only, so the first has finished and the third is still
  // to come when the error strikes.
  exec("CREATE TRIGGER refuse_r2 BEFORE INSERT ON tracks WHEN NEW.path LIKE '" + roots[1] +
       "/%' BEGIN SELECT RAISE(ABORT, 'disk refused'); END");

  auto payload = run();
  ASSERT_FALSE(payload.ok());
  // Only the outermost message, not the chain under it.
  EXPECT_EQ(payload.error().chain().size(), 1u);
  EXPECT_FALSE(payload.error().message().empty());
  auto got = lines();
  // Start, dotfile purge, check and result of folder 1, then the check of folder 2, which gets no
  // result line.
  ASSERT_EQ(got.size(), 5u);
  EXPECT_EQ(got.back(), "Checking folder 2/3: " + roots[1]);
  // Work done before the error stays: the first root's track and the purge are kept, and the third
  // root is never scanned.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE path LIKE '" + roots[0] + "/%'"), "1");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE path LIKE '" + roots[2] + "/%'"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM tracks WHERE path = '/x/.hidden.flac'"), "0");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_maintenance_at'"), "2020-01-01T00:00:00Z");
}

}  // namespace
}  // namespace tamber
