/*
 * Runs the settings and library-root commands by name against a real SQLite file and checks their
 * answers, the stored rows and the player state they change. A test typically prepares audio files
 * or rows, runs a command, and reads the result back through bootstrap_app or straight from the
 * database. The app state keeps the library in memory between commands, so several tests compare
 * an answer with a fresh read to catch the two drifting apart. Saving settings also takes the
 * player lock, so a test that looks at the player must let go of its guard before the next save.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <thread>

#include "db/database.h"
#include "db/loudness_store.h"
#include "db/scan_sync.h"
#include "db/session_store.h"
#include "library/scan_cache.h"
#include "library_commands_fixture.h"
#include "mpv/mpv_controller.h"
#include "support/mpv_waits.h"
#include "support/sqlite_holder.h"

namespace tamber::app {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing::LibraryCommandsTest;

// Extends the library fixture for commands that reach the player. The mpv waits are widened for
// the length of each test, and the teardown order matters: the state goes first, then any mpv
// process still registered is killed, and the normal waits come back last.
class SettingsCommandsTest : public LibraryCommandsTest {
 protected:
  void SetUp() override {
    LibraryCommandsTest::SetUp();
    tamber::testing::widen_mpv_waits();
  }
  void TearDown() override {
    state_.reset();
    mpv::kill_registered_mpv_processes();
    tamber::testing::restore_mpv_waits();
  }
  // Goes through bootstrap_app, so it shows the settings as stored and not as sent. The result is
  // a complete settings object that a test can edit and pass back to save_settings.
  json settings() { return ok("bootstrap_app")["settings"]; }
};

TEST_F(SettingsCommandsTest, SaveSettingsAnswersTheSettingsAsReceived) {
  json s = settings();
  s["accent_color"] = " ABCDEF ";
  s["theme"] = "dark";
  auto answer = ok("save_settings", {{"settings", s}});
  // The answer echoes the input, odd spacing included, while the stored value is normalised: "
  // ABCDEF " is trimmed, lowercased and given its hash sign, ending as "#abcdef". A caller that
  // wants the stored form has to read it again.
  EXPECT_EQ(answer, s);
  auto stored = settings();
  EXPECT_EQ(stored["accent_color"], "#abcdef");
  EXPECT_EQ(stored["theme"], "dark");
  EXPECT_EQ(call("save_settings", {{"settings", {{"theme", "purple"}}}}).ok, false);
}

TEST_F(SettingsCommandsTest, ShorterRootListForgetsTheRootsButKeepsTheirTracks) {
  auto track = make_track("a.flac", {{"title", "A"}});
  auto other = tree_.root() / "other";
  fs::create_directories(other);
  // Scanning an empty folder still makes it a root, which gives the list a second entry to keep.
  ok("scan_library", {{"folder", other.string()}});
  auto payload = scan();
  // The folder "other" was scanned first but stands second, so the list is not in the order of
  // scanning.
  EXPECT_EQ(payload["settings"]["library_roots"], json::array({music_.string(), other.string()}));

  json s = payload["settings"];
  s["library_roots"] = json::array({other.string()});
  ok("save_settings", {{"settings", s}});
  auto after = ok("bootstrap_app");
  EXPECT_EQ(after["settings"]["library_roots"], json::array({other.string()}));
  // Saving a shorter list edits the roots alone. Dropping the tracks under a folder is the work of
  // remove_library_root.
  EXPECT_NE(find_track(after, track), nullptr);
}

TEST_F(SettingsCommandsTest, SaveSettingsAppliesTheCurrentTracksLevelingGain) {
  auto a = make_track("a.flac", {{"title", "A"}});
  scan();
  db::TrackLoudnessRow row;
  row.track_path = a;
  row.target_gain_db = -6.5f;
  // The gain and the session go straight into the database, so the save has to look them up there:
  // the session's current entry is a, and its row gives -6.5.
  ASSERT_TRUE(db::upsert_track_loudness(db_path_, {row}).ok());
  PlaybackSession session;
  session.queue_paths = {a};
  ASSERT_TRUE(db::upsert_playback_session(db_path_, session).ok());

  json s = settings();
  s["volume_leveling_enabled"] = true;
  ok("save_settings", {{"settings", s}});
  {
    // The guard is confined to this block because the second save takes the same lock and would
    // otherwise wait for this thread.
    auto player = state_->player.lock();
    ASSERT_TRUE(player);
    EXPECT_TRUE((*player)->leveling_enabled);
    EXPECT_EQ((*player)->leveling_gain_db, std::optional<float>(-6.5f));
    EXPECT_FALSE((*player)->child);  // nothing started mpv
  }

  // An index past the queue's end means no current track: no gain.
  session.current_index = 3;
  ASSERT_TRUE(db::upsert_playback_session(db_path_, session).ok());
  ok("save_settings", {{"settings", s}});
  auto player = state_->player.lock();
  EXPECT_EQ((*player)->leveling_gain_db, std::nullopt);
}

TEST_F(SettingsCommandsTest, ChangedEqualizerRebuildsTheRunningFilterChain) {
  {
    // Starts mpv before the save, so that there is a running filter chain to rebuild. The
    // connection is closed and the lock released at the end of the block, leaving both free for
    // the command.
    auto player = state_->player.lock();
    auto connection = mpv::ensure_mpv_connection(**player);
    ASSERT_TRUE(connection.ok()) << connection.error().message();
    connection->close();
  }
  json s = settings();
  s["equalizer_preset"] = "manual";
  s["equalizer_bands"] = json::array({6.0, 0, 0, 0, 0, 0, 0, 0, 0, -3.0});
  ok("save_settings", {{"settings", s}});

  auto player = state_->player.lock();
  EXPECT_EQ((*player)->preset, EqualizerPreset::manual);
  auto connection = mpv::open_mpv_connection(**player);
  ASSERT_TRUE(connection.ok());
  // Asking mpv for its own af property shows that the equalizer reached the process; the preset
  // field above only shows what the controller remembers.
  auto af = mpv::mpv_request(*connection, mpv::MpvCommand{"get_property", {std::string("af")}});
  ASSERT_TRUE(af.ok()) << af.error().message();
  EXPECT_NE(af->dump().find("firequalizer"), std::string::npos) << af->dump();
}

TEST_F(SettingsCommandsTest, SaveSettingsRefusesAPoisonedPlayerLockAfterStoring) {
  state_->player.poison_for_test();
  json s = settings();
  s["theme"] = "light";
  // The settings are written before the player is locked. An error from this command therefore
  // does not mean that nothing was saved, as the next line shows.
  EXPECT_EQ(call("save_settings", {{"settings", s}}).error(), "Unable to acquire player state");
  EXPECT_EQ(settings()["theme"], "light");
}

// Another process holds the file: the save waits for it once, as every other
// command does, and answers SQLite's text having stored nothing. The clock is
// a second connection that waits two busy timeouts for the same lock, begun
// just before the save, which must have answered while that one still waits.
TEST_F(SettingsCommandsTest, HeldDatabaseFailsTheSaveAfterOneBusyWaitStoringNothing) {
  const json before = ok("bootstrap_app");  // the kept library, whose edits look at the file
  json s = before["settings"];
  s["theme"] = "dark";
  // The save changes a plain setting and the root list together, so a partial write of either
  // would show in the comparison with the earlier answer.
  s["library_roots"] = json::array({(tree_.root() / "elsewhere").string()});
  {
    // Held through a pointer so that the lock can be dropped in the middle of the block, before
    // the reference thread is joined.
    auto holder = std::make_unique<tamber::testing::SqliteHolder>(db_path_);
    ASSERT_TRUE(holder->held());
    std::atomic<bool> waiting{false};
    std::atomic<bool> two_waits_over{false};
    // The clock is relative, so no duration is written into the test. With a busy timeout of T, a
    // save that waits once ends after about T, while this thread gives up only after 2T.
    std::thread reference([&] {
      auto db = db::open_database(db_path_);
      if (db.ok() && db->set_busy_timeout(2 * db::kBusyTimeoutMs).ok()) {
        waiting = true;
        (void)db->execute("BEGIN IMMEDIATE");
      }
      // Set again for the case where the database could not be opened; otherwise the loop below
      // would spin forever. The second flag is then set too, which makes the test fail and not
      // hang.
      waiting = true;
      two_waits_over = true;
    });
    while (!waiting) std::this_thread::yield();
    auto saved = call("save_settings", {{"settings", s}});
    // Read before the holder goes: releasing it lets the reference finish, which sets the flag
    // whatever the save did.
    const bool answered_within_one_wait = !two_waits_over;
    holder.reset();  // the reference then takes the lock at once and ends
    reference.join();
    EXPECT_EQ(saved.error(), "database is locked");
    EXPECT_TRUE(answered_within_one_wait) << "the save waited out the lock more than once";
  }
  EXPECT_EQ(ok("bootstrap_app"), before);

  // Free again, the save lands and the answers match a fresh read.
  ok("save_settings", {{"settings", s}});
  EXPECT_EQ(settings()["theme"], "dark");
  EXPECT_EQ(ok("bootstrap_app"), fresh_answer());
}

TEST_F(SettingsCommandsTest, ScanImportsTaggedFilesAndARescanDropsDeletedOnes) {
  auto a = make_track("x/a.flac", {{"title", "Alpha"}, {"artist", "Ann"}, {"album", "First"}, {"track", "1"}});
  auto b = make_track("x/b.flac", {{"title", "Beta"}, {"artist", "Ann"}, {"album", "First"}, {"track", "2"}});
  auto payload = scan();
  EXPECT_EQ(payload["library"]["track_count"], 2);
  EXPECT_EQ(payload["library"]["album_count"], 1);
  EXPECT_EQ(payload["library"]["artist_count"], 1);
  EXPECT_EQ(track(payload, a)["title"], "Alpha");
  EXPECT_EQ(track(payload, b)["track_number"], 2);
  EXPECT_EQ(track(payload, b)["format"], "FLAC");

  // Marked before the rescan to show that the scan updates the row of a known file. If it deleted
  // and inserted the row again, the favourite would be lost.
  ok("set_track_favorite", {{"path", a}, {"favorite", true}});
  fs::remove(b);
  payload = scan();
  EXPECT_EQ(payload["library"]["track_count"], 1);
  EXPECT_EQ(track(payload, a)["is_favorite"], true);
  EXPECT_EQ(payload["settings"]["library_roots"], json::array({music_.string()}));

  // Both refusals have to come before the folder is recorded as a root, so the list checked
  // afterwards still holds just the music folder.
  EXPECT_EQ(call("scan_library", {{"folder", (tree_.root() / "missing").string()}}).error(),
            "Selected folder does not exist");
  EXPECT_EQ(call("scan_library", {{"folder", ""}}).error(), "Selected folder does not exist");
  EXPECT_EQ(ok("bootstrap_app")["settings"]["library_roots"], json::array({music_.string()}));
}

TEST_F(SettingsCommandsTest, RootRemovalAndMissingRoots) {
  auto inner = make_track("sub/a.flac", {{"title", "A"}});
  auto outer = make_track("b.flac", {{"title", "B"}});
  auto gone = tree_.root() / "gone";
  // The folder must exist while it is scanned, because scan_library refuses a missing one.
  // Deleting it afterwards is what makes it a missing root.
  fs::create_directories(gone);
  scan();
  ok("scan_library", {{"folder", gone.string()}});
  fs::remove(gone);
  EXPECT_EQ(ok("get_missing_library_roots"), json::array({gone.string()}));

  // A folder that is no root still loses the tracks under it.
  auto payload = ok("remove_library_root", {{"folder", (music_ / "sub").string()}});
  EXPECT_EQ(find_track(payload, inner), nullptr);
  EXPECT_NE(find_track(payload, outer), nullptr);
  // Unlike scanning, removal works for a folder that no longer exists, so a missing root can still
  // be cleared.
  payload = ok("remove_library_root", {{"folder", gone.string()}});
  EXPECT_EQ(payload["settings"]["library_roots"], json::array({music_.string()}));
  EXPECT_EQ(ok("get_missing_library_roots"), json::array());
}

// A rescan tells the kept library which rows it rewrote, so an unchanged one
// answers without reading the library again; every answer still equals a
// fresh read, whatever the rescan found.
TEST_F(SettingsCommandsTest, RescanAnswersMatchAFreshRead) {
  const auto a = make_track("a.flac", {{"title", "A"}, {"artist", "X"}});
  const auto b = make_track("b.flac", {{"title", "B"}, {"artist", "X"}});
  const auto c = make_track("c.flac", {{"title", "C"}, {"artist", "Y"}});
  scan();
  ok("set_track_rating", {{"path", a}, {"rating", 4}});
  ok("create_playlist", {{"name", "Mix"}, {"trackPaths", {b, c}}, {"rule", nullptr}});

  // Taken after the rating and playlist edits, so that the count covers the unchanged rescan
  // alone.
  const auto reads = state_->library->full_reads();
  EXPECT_EQ(scan(), fresh_answer()) << "unchanged";
  EXPECT_EQ(state_->library->full_reads(), reads);

  make_track("b.flac", {{"title", "B2"}, {"artist", "X"}});
  auto payload = scan();
  EXPECT_EQ(payload, fresh_answer()) << "retagged";
  EXPECT_EQ(track(payload, b)["title"], "B2");

  // One file goes and one comes, which leaves the count at three. Comparing counts would miss this
  // change, so the rescan has to notice which paths differ.
  fs::remove(c);
  make_track("d.flac", {{"title", "D"}, {"artist", "Z"}});
  payload = scan();
  EXPECT_EQ(payload, fresh_answer()) << "one gone, one new";
  EXPECT_EQ(find_track(payload, c), nullptr);
  // The rating is user data and not a tag, so it has to survive all three rescans.
  EXPECT_EQ(track(payload, a)["rating"], 4);
}

// A sync that fails leaves the database as it was, the kept library in line
// with it, and the scan cache (written beside the sync) whole.
TEST_F(SettingsCommandsTest, AScanWhoseSyncFailsLeavesEverythingConsistent) {
  const auto a = make_track("a.flac", {{"title", "A"}});
  make_track("b.flac", {{"title", "B"}});
  // Loads the kept library before the failure, so there is a copy in memory that could fall out of
  // step with the database.
  ok("bootstrap_app");
  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    // Only b is refused, so a may already have been inserted when the sync fails. The track count
    // of 0 below shows that the whole sync is rolled back and not just the one row.
    ASSERT_TRUE(db->execute("CREATE TRIGGER refuse BEFORE INSERT ON tracks WHEN NEW.path LIKE '%b.flac' "
                            "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .ok());
  }
  EXPECT_FALSE(call("scan_library", {{"folder", music_.string()}}).ok);
  auto payload = ok("bootstrap_app");
  EXPECT_EQ(payload, fresh_answer());
  EXPECT_EQ(payload["library"]["track_count"], 0);
  {
    // Opens the cache file separately from the app state. Both files count as scanned although
    // neither reached the tracks table.
    library::ScanCache cache(db_path_.parent_path() / std::string(library::kScanCacheFileName));
    cache.load(music_.string());
    EXPECT_EQ(cache.size(), 2u);
  }

  {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("DROP TRIGGER refuse").ok());
  }
  // The cache already knows both files by now. The scan must still add their missing rows and not
  // take a cached file for an imported one.
  payload = scan();
  EXPECT_EQ(payload, fresh_answer());
  EXPECT_EQ(track(payload, a)["title"], "A");
  EXPECT_EQ(payload["library"]["track_count"], 2);
}

TEST_F(SettingsCommandsTest, BackendModeLeavesLibraryRootsToTheServer) {
  auto gone = tree_.root() / "gone";
  fs::create_directories(gone);
  // The root has to be added while the app is still in local mode, since backend mode refuses the
  // scan.
  ok("scan_library", {{"folder", gone.string()}});
  fs::remove(gone);
  set_backend_mode();
  EXPECT_EQ(call("scan_library", {{"folder", music_.string()}}).error(),
            "Use the Tamber backend library scan instead of local folder import in backend mode");
  EXPECT_EQ(call("remove_library_root", {{"folder", gone.string()}}).error(),
            "Manage library roots from the Tamber backend in backend mode");
  // The stored root's folder is gone, yet nothing is reported: in backend mode local roots do not
  // count as missing.
  EXPECT_EQ(ok("get_missing_library_roots"), json::array());
  // Read from the database because the commands no longer speak for local roots. The entry is
  // still there, so switching modes does not discard it.
  auto roots = db::load_library_roots(db_path_);
  ASSERT_TRUE(roots.ok());
  EXPECT_EQ(*roots, std::vector<std::string>{gone.string()});
}

}  // namespace
}  // namespace tamber::app
