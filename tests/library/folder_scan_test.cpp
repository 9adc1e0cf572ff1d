/*
 * Builds folder trees in temporary directories, scans them and compares the returned tracks with
 * expectations made without the scanner. The first two tests compare paths only, to show which
 * files are picked up and how their paths are spelled. The large test compares whole records,
 * expecting what reading each file alone and sorting with compare_scanned_tracks gives, and
 * repeats that through a cache file. Since it trusts that comparison for its own expected order,
 * the last test checks the comparison against a list written out in order.
 */
#include "library/folder_scan.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "library/audio_fixtures.h"
#include "library/scan_cache.h"
#include "library/tag_reader.h"

namespace tamber {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Sorted, so a comparison of two results shows which files are there and not their order. A test
// of the order has to look at the elements themselves.
std::vector<std::string> paths_of(const std::vector<Track>& tracks) {
  std::vector<std::string> out;
  for (const auto& t : tracks) out.push_back(t.path);
  std::sort(out.begin(), out.end());
  return out;
}

TEST(ScanFolder, KeepsVisibleAudioFilesOnly) {
  TempDir dir;
  const std::string root = dir.file("root");
  // A leading dot rules out a file but not the folder around it: ".Song.flac" is dropped while
  // ".stash/Song.flac" stays. The extension counts in either case, and the bare name "flac" has
  // none.
  for (const char* name : {"Song.FLAC", "song.Mp3", "clip.mp4", "._Song.flac", ".Song.flac",
                           ".stash/Song.flac", "flac", ".flac", "x.alac", "notes.txt",
                           "deep/a/b/c/d.opus", "cover.jpg", "t.AIF", "u.aac", "v.ogg", "w.wav",
                           "m.m4a", "x.aiff"}) {
    // One byte is no valid audio, yet these files are expected as tracks: the name decides, not
    // the content.
    write_file(root + "/" + name, "x");
  }
  write_file(dir.file("outside/linked.flac"), "x");
  write_file(dir.file("outside/file.mp3"), "x");
  // Links to files are followed and links to folders below the root are not, so linked.flac must
  // not turn up. The dangling link is skipped.
  fs::create_directory_symlink(dir.file("outside"), root + "/dirlink");
  fs::create_symlink(dir.file("outside/file.mp3"), root + "/filelink.mp3");
  fs::create_symlink(dir.file("nowhere.mp3"), root + "/dangling.mp3");
  // The byte FF can't occur in UTF-8. The file is left out of the result and named on stderr, with
  // U+FFFD in place of that byte.
  write_file(root + "/bad\xFFname.flac", "x");

  ::testing::internal::CaptureStderr();
  const auto tracks = scan_folder(root);
  const std::string err = ::testing::internal::GetCapturedStderr();

  std::vector<std::string> want;
  for (const char* name : {"Song.FLAC", "song.Mp3", ".stash/Song.flac", "x.alac", "deep/a/b/c/d.opus",
                           "t.AIF", "u.aac", "v.ogg", "w.wav", "m.m4a", "x.aiff", "filelink.mp3"}) {
    want.push_back(root + "/" + name);
  }
  std::sort(want.begin(), want.end());
  EXPECT_EQ(paths_of(tracks), want);
  EXPECT_NE(err.find("not valid UTF-8"), std::string::npos) << err;
  EXPECT_NE(err.find("bad\uFFFDname.flac"), std::string::npos) << err;
}

TEST(ScanFolder, RootForms) {
  TempDir dir;
  write_file(dir.file("music/a.flac"), "x");
  write_file(dir.file("single.mp3"), "x");
  fs::create_directory(dir.file("empty"));
  fs::create_directory_symlink(dir.file("music"), dir.file("musiclink"));

  EXPECT_EQ(paths_of(scan_folder(dir.file("single.mp3"))), std::vector<std::string>{dir.file("single.mp3")});
  EXPECT_TRUE(scan_folder(dir.file("empty")).empty());
  EXPECT_TRUE(scan_folder(dir.file("missing")).empty());
  EXPECT_TRUE(scan_folder(dir.file("music/a.txt")).empty());
  // The root text is kept as given; a root that is a link is followed.
  EXPECT_EQ(paths_of(scan_folder(dir.file("music/"))), std::vector<std::string>{dir.file("music/a.flac")});
  // The path goes on from the link's own name; it isn't resolved to "music/a.flac".
  EXPECT_EQ(paths_of(scan_folder(dir.file("musiclink"))),
            std::vector<std::string>{dir.file("musiclink/a.flac")});
}

// Enough files for the order to be sorted in several runs and merged.
TEST(ScanFolder, ResultMatchesSequentialReadsInSortedOrder) {
  TempDir dir;
  std::vector<std::string> files;
  // 3 discs of 350 numbers in 2 folders make 2100 files. Numbers count down and "/b/" comes before
  // "/a/", so the files are created against the expected order.
  for (int disc = 1; disc <= 3; ++disc) {
    for (int n = 350; n >= 1; --n) {
      // The same name in two folders of one disc: the path decides.
      for (const char* folder : {"/b/", "/a/"}) {
        // The content holds no tags, so disc and track number come from the path: "CD3/b/350
        // t.flac" is disc 3, track 350.
        files.push_back(dir.file("CD" + std::to_string(disc) + folder + std::to_string(n) + " t.flac"));
        write_file(files.back(), "x");
      }
    }
  }
  std::vector<Track> want;
  for (const auto& f : files) want.push_back(read_track_tags(f));
  std::stable_sort(want.begin(), want.end(), compare_scanned_tracks);
  const auto got = scan_folder(dir.path());
  // Stops here on a wrong count, since front() and back() below need a non-empty result.
  ASSERT_EQ(got.size(), want.size());
  EXPECT_EQ(got, want);
  EXPECT_EQ(got.front().disc_number, 1);
  EXPECT_EQ(got.front().track_number, 1);
  EXPECT_EQ(got.back().disc_number, 3);
  EXPECT_EQ(got.back().track_number, 350);
  EXPECT_EQ(got.back().path, dir.file("CD3/b/350 t.flac"));

  // The same through the cache: a first scan, an unchanged rescan, then one
  // with a file rewritten (its record comes out the same), one gone and one
  // new that sorts first.
  TempDir cache_dir;
  // Each call makes its own ScanCache and ends its life on return, so the next call starts from
  // the cache file. That file lives in a second directory, outside the tree being scanned.
  auto cached_scan = [&] {
    library::ScanCache cache(cache_dir.file("scan-cache.bin"));
    return scan_folder(dir.path(), &cache);
  };
  EXPECT_EQ(cached_scan(), want);
  EXPECT_EQ(cached_scan(), want);
  // The list starts with 350 in b and a, then 349, 348 and 347, so index 5 is "CD1/a/348 t.flac"
  // and index 7 is "CD1/a/347 t.flac".
  write_file(files[5], "rewritten");
  fs::remove(files[7]);
  std::erase_if(want, [&](const Track& t) { return t.path == files[7]; });
  write_file(dir.file("CD1/a/0 t.flac"), "x");
  want.insert(want.begin(), read_track_tags(dir.file("CD1/a/0 t.flac")));
  EXPECT_EQ(cached_scan(), want);
  EXPECT_EQ(cached_scan(), want);
}

// Each neighbouring pair below differs in the field that should decide. A missing value comes
// before a present one, even before track -1. Text is compared by bytes: "Beta" precedes "alpha"
// and artist "B" precedes "a", because capitals have lower codes.
TEST(CompareScannedTracks, OrdersByArtistAlbumDiscTrackTitlePath) {
  auto track = [](std::optional<std::string> artist, std::optional<std::string> album,
                  std::optional<std::int64_t> disc, std::optional<std::int64_t> number,
                  std::string title, std::string path) {
    Track t;
    t.artist = std::move(artist);
    t.album = std::move(album);
    t.disc_number = disc;
    t.track_number = number;
    t.title = std::move(title);
    t.path = std::move(path);
    return t;
  };
  // Already in the expected order.
  const std::vector<Track> sorted{
      track(std::nullopt, "Z", 9, 9, "z", "/z"),
      track("A", std::nullopt, std::nullopt, std::nullopt, "t", "/a"),
      track("A", "Album", std::nullopt, 5, "t", "/b"),
      track("A", "Album", 1, std::nullopt, "t", "/c"),
      track("A", "Album", 1, -1, "t", "/d"),
      track("A", "Album", 1, 2, "Beta", "/e"),
      track("A", "Album", 1, 2, "alpha", "/f"),
      track("A", "Album", 1, 2, "alpha", "/g"),
      track("A", "Album", 1, 2, "alpha\u00e9", "/h"),
      track("B", "Album", 1, 1, "t", "/i"),
      track("a", "Album", 1, 1, "t", "/j"),
  };
  std::vector<Track> shuffled(sorted.rbegin(), sorted.rend());
  std::rotate(shuffled.begin(), shuffled.begin() + 4, shuffled.end());
  std::stable_sort(shuffled.begin(), shuffled.end(), compare_scanned_tracks);
  EXPECT_EQ(paths_of(shuffled), paths_of(sorted));
  // paths_of sorts both sides, so the check before this only shows that the same tracks are
  // present; the order is checked here, index by index.
  for (std::size_t i = 0; i < sorted.size(); ++i) EXPECT_EQ(shuffled[i].path, sorted[i].path) << i;
  // The standard sorts need a strict ordering, in which an element is never less than itself.
  EXPECT_FALSE(compare_scanned_tracks(sorted[6], sorted[6]));
}

}  // namespace
}  // namespace tamber
