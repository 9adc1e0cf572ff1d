#include "library/scan_cache.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string_view>

#include "audio_fixtures.h"
#include "library/folder_scan.h"

namespace tamber {
namespace {

using library::ScanCache;
using testing::TempDir;

// Changes what the cache recorded, behind its back: every `from` in the file
// becomes `to` (of the same length). A rescan that answers "Fake" took the
// record instead of reading the file.
void plant(const std::string& cache_file, std::string_view from, std::string_view to) {
  ASSERT_EQ(from.size(), to.size());
  std::string bytes = testing::read_file(cache_file);
  std::size_t found = 0;
  for (auto at = bytes.find(from); at != std::string::npos; at = bytes.find(from, at + to.size()), ++found)
    bytes.replace(at, from.size(), to);
  ASSERT_GT(found, 0u) << "nothing to plant in " << cache_file;
  testing::write_file(cache_file, bytes);
}

// The stored title "Real" (its length first) becomes "Fake".
void plant_fake_titles(const std::string& cache_file) {
  using namespace std::string_view_literals;
  plant(cache_file, "\x04\0\0\0Real"sv, "\x04\0\0\0Fake"sv);
}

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
    cache_file_ = dir_.file("scan-cache.bin");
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

  plant_fake_titles(cache_file_);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Fake", "Fake"}));

  // A rewritten file is read again; the other one still comes from the cache.
  testing::make_audio(root_ + "/A/two.mp3", testing::fixture_formats().at("mp3"), {{"title", "Real"}, {"artist", "B"}});
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Fake", "Real"}));
}

TEST_F(ScanCacheTest, ARootThatIsAFileComesFromTheCacheToo) {
  const std::string file = root_ + "/A/one.flac";
  auto scan_file = [&] {
    ScanCache cache(cache_file_);
    return scan_folder(file, &cache);
  };
  ASSERT_EQ(titles(scan_file()), std::vector<std::string>{"Real"});
  plant_fake_titles(cache_file_);
  EXPECT_EQ(titles(scan_file()), std::vector<std::string>{"Fake"});
}

// The records of an unchanged folder come back in the last scan's order; a
// file whose tags changed can move in it.
TEST_F(ScanCacheTest, ARescanWhoseChangedFileMovesIsInOrder) {
  ASSERT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Real", "Real"}));
  testing::make_audio(root_ + "/A/one.flac", testing::fixture_formats().at("flac"), {{"title", "Moved"}, {"artist", "C"}});
  const auto rescanned = scan_with_cache();
  EXPECT_EQ(titles(rescanned), (std::vector<std::string>{"Real", "Moved"}));
  EXPECT_EQ(rescanned, scan_folder(root_));
  EXPECT_EQ(scan_with_cache(), rescanned);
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
      {"a record made by another build", [&] { plant(cache_file_, " taglib ", " TagLib "); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    plant_fake_titles(cache_file_);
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
  plant_fake_titles(cache_file_);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Fake", "Fake"}));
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
  plant_fake_titles(cache_file_);
  EXPECT_EQ(titles(scan_with_cache()), (std::vector<std::string>{"Fake", "Real"}));
  ScanCache cache(cache_file_);
  EXPECT_EQ(titles(scan_folder(dir_.file("other"), &cache)), (std::vector<std::string>{"Fake"}));
}

TEST_F(ScanCacheTest, RecordsComeBackWithTheirExactBytes) {
  // A Vorbis comment is read as raw bytes, so a title may hold bytes that are
  // not UTF-8; the record must not come back "repaired".
  std::string flac = testing::read_file(root_ + "/A/one.flac");
  const auto at = flac.find("=Real");
  ASSERT_NE(at, std::string::npos);
  flac[at + 3] = '\xFF';
  testing::write_file(root_ + "/A/one.flac", flac);
  const auto uncached = scan_folder(root_);
  ASSERT_EQ(uncached.front().title, "Re\xFFl");
  ASSERT_EQ(scan_with_cache(), uncached);
  EXPECT_EQ(scan_with_cache(), uncached);
}

}  // namespace
}  // namespace tamber
