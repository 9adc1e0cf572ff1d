/*
 * Checks start-up against real temporary folders: copying database files from the legacy folder,
 * building the app state and sweeping partial files left by interrupted writes. The copy tests
 * call the migration directly, while the SetupTest cases point the process at a fresh tree and go
 * through build_app_state. Because the tree and the secret store live as long as one test, a
 * second build in the same test sees what the first one left behind.
 */
#include "app/setup.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <cstdio>
#include <memory>

#include "app_test_support.h"
#include "db/database.h"
#include "platform/secret_store.h"

namespace tamber::app {
namespace {

using testing::read_file;
using testing::TempTree;
using testing::write_file;

// Runs the legacy copy with standard error captured.
std::string migrate_capturing_stderr(const std::filesystem::path& data_dir) {
  ::testing::internal::CaptureStderr();
  migrate_legacy_app_data(data_dir);
  // Reading the captured text also ends the capture. GoogleTest allows one stderr capture at a
  // time, so this must run before the helper is called again.
  return ::testing::internal::GetCapturedStderr();
}

TEST(LegacyCopy, CopiesOnceAndOnlyBesideItsOwnDatabase) {
  struct Case {
    const char* what;
    std::vector<std::string> legacy;  // files in the legacy folder
    std::vector<std::string> target;  // files already in the data folder
    std::vector<std::string> copied;  // files that must now hold the legacy content
  };
  // The database file decides. If the data folder already has library.sqlite, nothing is copied,
  // even when its companions are missing. Without it, each legacy file is copied only where the
  // target is absent: with just a library.sqlite-wal present, the database and the -shm file
  // arrive and the -wal keeps its "current" content.
  const std::vector<Case> cases = {
      {"first start copies all three", {"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"}, {},
       {"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"}},
      {"a later start copies nothing", {"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"},
       {"library.sqlite"}, {}},
      {"no legacy folder", {}, {}, {}},
      {"only the database in the legacy folder", {"library.sqlite"}, {}, {"library.sqlite"}},
      // A stale journal stays; the missing companion comes with the database it belongs to.
      {"stale journal in the data folder", {"library.sqlite", "library.sqlite-shm", "library.sqlite-wal"},
       {"library.sqlite-wal"}, {"library.sqlite", "library.sqlite-shm"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempTree tree;
    // The "legacy" and "current" prefixes record where a file came from, so the checks below can
    // tell a copy from a file left alone.
    for (const auto& f : c.legacy) write_file(tree.legacy_dir() / f, "legacy " + f);
    std::filesystem::create_directories(tree.data_dir());
    for (const auto& f : c.target) write_file(tree.data_dir() / f, "current " + f);

    EXPECT_EQ(migrate_capturing_stderr(tree.data_dir()), "");
    // Walks every known file name, not just the expected copies, so that an unwanted extra copy
    // fails the test too.
    for (const char* f : kLegacyFileNames) {
      SCOPED_TRACE(f);
      const bool copied = std::find(c.copied.begin(), c.copied.end(), f) != c.copied.end();
      const bool was_there = std::find(c.target.begin(), c.target.end(), f) != c.target.end();
      if (copied) EXPECT_EQ(read_file(tree.data_dir() / f), std::string("legacy ") + f);
      else if (was_there) EXPECT_EQ(read_file(tree.data_dir() / f), std::string("current ") + f);
      else EXPECT_FALSE(std::filesystem::exists(tree.data_dir() / f));
    }
    // The legacy folder is only read.
    for (const auto& f : c.legacy) EXPECT_EQ(read_file(tree.legacy_dir() / f), "legacy " + f);
  }
}

TEST(LegacyCopy, AFailedCopyIsReportedAndTheOthersAreStillTried) {
  TempTree tree;
  // A folder where the database file should be cannot be copied as a file.
  std::filesystem::create_directories(tree.legacy_dir() / "library.sqlite");
  write_file(tree.legacy_dir() / "library.sqlite-shm", "shm");
  write_file(tree.legacy_dir() / "library.sqlite-wal", "wal");
  std::filesystem::create_directories(tree.data_dir());

  std::string err = migrate_capturing_stderr(tree.data_dir());
  const std::string prefix = "Failed to migrate legacy app data from " + (tree.legacy_dir() / "library.sqlite").string() +
                             " to " + (tree.data_dir() / "library.sqlite").string() + ": ";
  // Only the start is compared, because the text after the colon is the cause of the failure.
  // rfind with position 0 can match nowhere but at the start.
  EXPECT_EQ(err.rfind(prefix, 0), 0u) << err;
  // One newline means one report: the two files that copied well add nothing to the output.
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(read_file(tree.data_dir() / "library.sqlite-shm"), "shm");
  EXPECT_EQ(read_file(tree.data_dir() / "library.sqlite-wal"), "wal");
  // The failed copy must leave neither a database nor its temporary name behind, as a database
  // here would make a later start skip the copy.
  EXPECT_FALSE(std::filesystem::exists(tree.data_dir() / "library.sqlite"));
  EXPECT_FALSE(std::filesystem::exists(tree.data_dir() / "library.sqlite.migrating"));
}

// Here source and target are the same folder, so a copy would write a file over itself. The
// content must survive and nothing may be reported.
TEST(LegacyCopy, ADataFolderNamedLikeTheLegacyOneCopiesNothing) {
  TempTree tree;
  auto self = tree.legacy_dir();
  write_file(self / "library.sqlite", "only copy");
  EXPECT_EQ(migrate_capturing_stderr(self), "");
  EXPECT_EQ(read_file(self / "library.sqlite"), "only copy");
}

// SetUp applies the tree before each test body, because build_app_state takes no data folder and
// finds it through the process environment. The secret store is held by shared pointer so that a
// test can inspect the same object the state uses.
class SetupTest : public ::testing::Test {
 protected:
  void SetUp() override { tree_.apply_to_process(); }
  TempTree tree_;
  testing::MemoryHost host_;
  std::shared_ptr<platform::MemorySecretStore> secrets_ = std::make_shared<platform::MemorySecretStore>();
};

TEST_F(SetupTest, BuildsTheStateInTheDataFolder) {
  // Must be set before the build, which derives the mpv path from it: "bin" becomes
  // "bin/resources/mpv/mpv". No such file exists here, so the path is not required to point at
  // one.
  host_.resource = tree_.root() / "bin";
  auto state = build_app_state(host_, secrets_);
  ASSERT_TRUE(state.ok()) << state.error().full_text();
  EXPECT_EQ((*state)->db_path, tree_.data_dir() / "library.sqlite");
  EXPECT_TRUE(std::filesystem::is_regular_file((*state)->db_path));
  auto player = (*state)->player.lock();
  ASSERT_TRUE(player.has_value());
  EXPECT_EQ(player->get().mpv_path, tree_.root() / "bin/resources/mpv/mpv");
  EXPECT_FALSE(player->get().child.has_value());  // mpv starts with the first command that needs it
  EXPECT_FALSE(std::filesystem::exists(tree_.data_dir() / "mpv.sock"));
  auto sync = (*state)->playback_sync->lock();
  ASSERT_TRUE(sync.has_value());
  EXPECT_FALSE(sync->get().pending.has_value());
  EXPECT_FALSE(sync->get().in_flight);
}

TEST_F(SetupTest, MovesALegacyPasswordRowIntoTheStatesSecretStore) {
  // This first build creates the database and its settings table, so that the old-style row can be
  // inserted below. The inner scope then closes that connection before the second build.
  ASSERT_TRUE(build_app_state(host_, secrets_).ok());
  {
    auto db = db::open_database(tree_.data_dir() / "library.sqlite");
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("INSERT INTO settings (key, value) VALUES ('tamber_backend_password', 'old pw')").ok());
  }
  auto state = build_app_state(host_, secrets_);
  ASSERT_TRUE(state.ok()) << state.error().full_text();
  // Compares pointers: the state must hold the very store it was given, not another one with equal
  // content.
  EXPECT_EQ((*state)->secrets, secrets_);
  EXPECT_EQ(secrets_->stored(), "old pw");
  auto db = db::open_database(tree_.data_dir() / "library.sqlite");
  ASSERT_TRUE(db.ok());
  auto rows = db->query("SELECT COUNT(*) FROM settings WHERE key = 'tamber_backend_password'");
  ASSERT_TRUE(rows.ok());
  EXPECT_EQ(rows->single([](const db::Row& row) { return row.get<std::int64_t>(0); }).value(), 0);
}

TEST_F(SetupTest, StartUpRemovesTheTemporaryFilesOfKilledCacheWrites) {
  namespace fs = std::filesystem;
  // The times lie a full hour to either side of now, so coarse file timestamps cannot blur which
  // files are older than this start-up.
  const auto now = fs::file_time_type::clock::now();
  const auto old = now - std::chrono::hours(1);
  const std::string hash = "0123456789abcdef";
  // A file goes only if its whole name has the form of a partial write and it is older than
  // start-up. In the asset cache that means hash, known image extension, two numbers and ".part",
  // so ".tif.1-0.part" and ".png.x-0.part" stay. In the offline cache a name must stand before the
  // extension: "7.flac.part" goes, "flac.part" stays.
  struct Case {
    std::string path;  // under the data folder
    fs::file_time_type changed;
    bool removed;
  } cases[] = {
      {"asset-cache/covers/" + hash + ".png.4242-0.part", old, true},
      {"asset-cache/artists/" + hash + ".jpg.7-12.part", old, true},
      {"offline-cache/7.flac.part", old, true},
      {"offline-cache/a b.audio.part", old, true},
      {"asset-cache/covers/" + hash + ".png", old, false},
      {"asset-cache/covers/" + hash + ".png.4242-0.part.keep", old, false},
      {"asset-cache/covers/notes.part", old, false},
      {"asset-cache/covers/" + hash + ".tif.1-0.part", old, false},
      {"asset-cache/covers/" + hash + ".png.x-0.part", old, false},
      {"offline-cache/7.flac", old, false},
      {"offline-cache/notes.part", old, false},
      {"offline-cache/flac.part", old, false},
      {"offline-cache/8.flac.part", now + std::chrono::hours(1), false},  // changed since start-up began
  };
  for (const auto& c : cases) {
    const fs::path path = tree_.data_dir() / c.path;
    fs::create_directories(path.parent_path());
    write_file(path, "partial");
    // Set after writing, since the write itself would make the file look new.
    fs::last_write_time(path, c.changed);
  }
  // A folder with a matching name and an old time must survive, so the name and age alone do not
  // decide.
  fs::create_directories(tree_.data_dir() / "offline-cache/9.mp3.part");
  fs::last_write_time(tree_.data_dir() / "offline-cache/9.mp3.part", old);

  ASSERT_TRUE(build_app_state(host_, secrets_).ok());
  for (const auto& c : cases) EXPECT_EQ(!fs::exists(tree_.data_dir() / c.path), c.removed) << c.path;
  EXPECT_TRUE(fs::is_directory(tree_.data_dir() / "offline-cache/9.mp3.part"));
}

// The host has no resource folder here. That is not a start-up error; the path is just left empty.
TEST_F(SetupTest, WithoutAResourceFolderTheControllerHasNoMpvPath) {
  auto state = build_app_state(host_, secrets_);
  ASSERT_TRUE(state.ok());
  EXPECT_FALSE((*state)->player.lock()->get().mpv_path.has_value());
}

// The blocks run in the order of the start-up steps, and each of the first two undoes its obstacle
// so that the next one gets past that step.
TEST_F(SetupTest, EachFailingStepNamesItselfOverItsCause) {
  {
    SCOPED_TRACE("data folder cannot be created");
    write_file(tree_.root() / "not-a-folder", "x");
    // A plain file serves as the parent folder, so no data folder can be created below it.
    setenv("XDG_DATA_HOME", (tree_.root() / "not-a-folder").c_str(), 1);
    auto state = build_app_state(host_, secrets_);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().message(), "Unable to create app data directory");
    // More than one entry means the underlying cause is kept beneath the step's own message.
    EXPECT_GT(state.error().chain().size(), 1u);
    tree_.apply_to_process();
  }
  {
    SCOPED_TRACE("database cannot be opened");
    // The data folder itself can be created, but a folder now occupies the database's path, so the
    // failure moves one step on.
    std::filesystem::create_directories(tree_.data_dir() / "library.sqlite");
    auto state = build_app_state(host_, secrets_);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().message(), "Unable to initialize SQLite database");
    std::filesystem::remove_all(tree_.data_dir() / "library.sqlite");
  }
  {
    SCOPED_TRACE("payload cannot be read");
    auto db_path = tree_.data_dir() / "library.sqlite";
    ASSERT_TRUE(db::init_database(db_path).ok());
    auto db = db::open_database(db_path);
    ASSERT_TRUE(db.ok());
    ASSERT_TRUE(db->execute("INSERT INTO playlists (id, name) VALUES (1, 'Broken')").ok());
    // The database opens normally, but this rule is not JSON. The error names the settings load
    // for mpv, so that load reads the playlist rules as well.
    ASSERT_TRUE(db->execute("INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (1, 'not json')").ok());
    auto state = build_app_state(host_, secrets_);
    ASSERT_FALSE(state.ok());
    EXPECT_EQ(state.error().message(), "Unable to load app settings for mpv initialization");
  }
}

}  // namespace
}  // namespace tamber::app
