#include "library/scan_cache.h"

#include <gtest/gtest.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>

#include "audio_fixtures.h"
#include "library/folder_scan.h"

namespace tamber {
namespace {

using library::ScanCache;
using testing::TempDir;

// Changes what the cache recorded for a file, behind its back: a rescan that
// answers "Planted" took the record instead of reading the file.
void plant_title(const std::string& cache_file, const std::string& sql) {
  sqlite3* db = nullptr;
  ASSERT_EQ(sqlite3_open(cache_file.c_str(), &db), SQLITE_OK);
  char* message = nullptr;
  EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message), SQLITE_OK) << (message ? message : "");
  sqlite3_free(message);
  sqlite3_close(db);
}

constexpr const char* kPlant =
    "UPDATE files SET track = replace(track, '\"title\":\"Real\"', '\"title\":\"Planted\"')";

std::vector<std::string> titles(const std::vector<Track>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.title);
  return out;
}

class ScanCacheTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = dir_.file("music");
    const auto& formats = testing::fixture_formats();
    testing::make_audio(root_ + "/A/one.flac", formats.at("flac"), {{"title", "Real"}, {"artist", "A"}});
    testing::make_audio(root_ + "/A/two.mp3", formats.at("mp3"), {{"title", "Real"}, {"artist", "B"}});
    cache_file_ = dir_.file("scan-cache.sqlite");
  }

  std::vector<Track> scan_with_cache() {
    ScanCache cache(cache_file_);
    return scan_folder(root_, &cache);
  }

  TempDir dir_;
  std::string root_;
  std::string cache_file_;
};

TEST_F(ScanCacheTest, RescanTakesRecordsOfUnchangedFilesOnly) {
  const auto uncached = scan_folder(root_);
  ASSERT_EQ(scan_with_cache(), uncached);
  ASSERT_EQ(scan_with_cache(), uncached);

  plant_title(cache_file_, kPlant);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Planted", "Planted"}));

  // A rewritten file is read again; the other one still comes from the cache.
  testing::make_audio(root_ + "/A/two.mp3", testing::fixture_formats().at("mp3"), {{"title", "Real"}, {"artist", "B"}});
  plant_title(cache_file_, kPlant);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Planted", "Real"}));
}

TEST_F(ScanCacheTest, AChangedStampMeansARead) {
  ASSERT_EQ(scan_with_cache().size(), 2u);
  struct Case {
    const char* name;
    std::function<void()> change;
  };
  const std::vector<Case> cases = {
      {"modification time", [&] { std::filesystem::last_write_time(root_ + "/A/one.flac",
                                                                    std::filesystem::file_time_type::clock::now()); }},
      {"same name, another file",
       [&] {
         std::filesystem::copy_file(root_ + "/A/one.flac", dir_.file("copy.flac"));
         std::filesystem::rename(dir_.file("copy.flac"), root_ + "/A/one.flac");
       }},
      {"a record made by another build", [&] { plant_title(cache_file_, "UPDATE meta SET value = 'old build'"); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant_title(cache_file_, "UPDATE files SET track = replace(track, '\"title\":\"Real\"', '\"title\":\"Planted\"') "
                             "WHERE path LIKE '%one.flac'");
    c.change();
    EXPECT_EQ(scan_with_cache().front().title, "Real");
  }
}

TEST_F(ScanCacheTest, AMissingOrDamagedCacheFileOnlyCostsAFullRead) {
  const auto uncached = scan_folder(root_);
  ASSERT_EQ(scan_with_cache(), uncached);
  std::filesystem::remove(cache_file_);
  EXPECT_EQ(scan_with_cache(), uncached);
  testing::write_file(cache_file_, std::string(4096, 'x'));
  EXPECT_EQ(scan_with_cache(), uncached);
  // ...and the damaged file was replaced by a working one.
  plant_title(cache_file_, kPlant);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Planted", "Planted"}));
}

TEST_F(ScanCacheTest, FilesThatLeftLeaveTheCacheAndOtherRootsStay) {
  testing::make_audio(dir_.file("other/three.flac"), testing::fixture_formats().at("flac"), {{"title", "Real"}});
  {
    ScanCache cache(cache_file_);
    (void)scan_folder(root_, &cache);
    (void)scan_folder(dir_.file("other"), &cache);
  }
  std::filesystem::remove(root_ + "/A/two.mp3");
  EXPECT_EQ(scan_with_cache().size(), 1u);
  // A file that comes back is read, not answered from a stale record.
  testing::make_audio(root_ + "/A/two.mp3", testing::fixture_formats().at("mp3"), {{"title", "Real"}, {"artist", "B"}});
  plant_title(cache_file_, kPlant);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Planted", "Real"}));
  ScanCache cache(cache_file_);
  EXPECT_EQ(titles(scan_folder(dir_.file("other"), &cache)), (std::vector<std::string>{"Planted"}));
}

}  // namespace
}  // namespace tamber
