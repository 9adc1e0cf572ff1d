/*
 * Checks the background jobs that carry an album edit from the database into the audio files. A
 * job writes the tags file by file, then refreshes the tracks rows, and then clears the overrides
 * that still equal what it wrote; a failure ends it with one line on standard error. The tests
 * follow the same order: album() makes and scans the files, an override is written, the job runs
 * inside stderr_of(), and then files, rows and overrides are compared.
 */
#include "library/album_tag_jobs.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "db/scan_sync.h"
#include "db/temp_db.h"
#include "db/track_edits.h"
#include "library/audio_fixtures.h"
#include "library/folder_scan.h"
#include "library/tag_reader.h"
#include "library/tag_writer.h"

namespace tamber {
namespace {

namespace fs = std::filesystem;
using testing::fixture_formats;
using testing::make_audio;
using Paths = std::vector<std::string>;

// Used as the hook that runs before a file is replaced. An error from here makes the write of that
// one file fail in the middle of an album.
Status refuse_fourth_file(const std::string& path) {
  if (path.ends_with("/04.flac")) return Error("Permission denied");
  return {};
}

// An album of scanned FLAC files whose tags say genre "Old" and no source tags.
class AlbumTagJobs : public db::testing::DbTest {
 protected:
  // Runs ffmpeg once for the whole suite. Tests work on copies, so this master file must stay
  // unchanged.
  static void SetUpTestSuite() {
    audio_ = new testing::TempDir;
    make_audio(audio_->file("one.flac"), fixture_formats().at("flac"),
               {{"title", "Song"}, {"artist", "Artist"}, {"album", "Album"}, {"genre", "Old"}});
  }
  static void TearDownTestSuite() { delete audio_; }
  // The hook is state outside the fixture, so it has to be cleared even after a failed test;
  // otherwise a later album in the same process could have its fourth file refused.
  void TearDown() override { library::set_before_replace_hook_for_testing(nullptr); }

  // Makes numbered copies, 01.flac to 10.flac for a count of 10, and scans them into the database.
  // Call it once per test, since copy_file throws when the target exists.
  Paths album(int count) {
    const std::string root = (dir_.path() / "album").string();
    fs::create_directories(root);
    Paths paths;
    for (int i = 1; i <= count; ++i) {
      paths.push_back(root + (i < 10 ? "/0" : "/") + std::to_string(i) + ".flac");
      fs::copy_file(audio_->file("one.flac"), paths.back());
    }
    // The scan creates the tracks rows, with genre "Old", that the tests later read through
    // column().
    EXPECT_TRUE(db::sync_scanned_tracks(path_, root, scan_folder(root)).ok());
    return paths;
  }

  // The tracks table is keyed by path, the override table by track_path.
  std::string column(const std::string& table, const std::string& col, const std::string& path) {
    const std::string key = table == "tracks" ? "path" : "track_path";
    return scalar("SELECT " + col + " FROM " + table + " WHERE " + key + " = '" + path + "'");
  }

  // Runs `job` and answers what it wrote to standard error.
  template <class Job>
  std::string stderr_of(Job job) {
    ::testing::internal::CaptureStderr();
    // The job has to finish before the capture ends, and calls must not be nested, since
    // GoogleTest allows one capture of standard error at a time.
    job();
    return ::testing::internal::GetCapturedStderr();
  }

  static testing::TempDir* audio_;
};
testing::TempDir* AlbumTagJobs::audio_ = nullptr;

TEST_F(AlbumTagJobs, FileFailureStopsBeforeTheDatabase) {
  const Paths paths = album(10);
  ASSERT_TRUE(db::write_album_genre_overrides(path_, "Album", "Artist", paths, "Jazz").ok());
  library::set_before_replace_hook_for_testing(refuse_fourth_file);

  const std::string err = stderr_of([&] { write_album_genres_task(path_, paths, "Album", "Artist", "Jazz"); });
  EXPECT_EQ(err, "Failed to write album genres in the background: Permission denied\n");
  // Files are written in list order, so indexes 0 to 2 already say "Jazz" and are not rolled back,
  // while the refused file and those after it keep "Old". No row is refreshed and no override
  // cleared, so the wanted genre stays in the database.
  for (std::size_t i = 0; i < paths.size(); ++i) {
    EXPECT_EQ(read_track_tags(paths[i]).genre, i < 3 ? "Jazz" : "Old") << paths[i];
    EXPECT_EQ(column("tracks", "genre", paths[i]), "Old");
    EXPECT_EQ(column("track_metadata_overrides", "genre", paths[i]), "Jazz");
  }
}

TEST_F(AlbumTagJobs, GenreJobRefreshesRowsAndKeepsNewerOverrides) {
  const Paths paths = album(3);
  ASSERT_TRUE(db::write_album_genre_overrides(path_, "Album", "Artist", paths, "Jazz").ok());
  // A newer edit of the second track, made while the job runs.
  ASSERT_TRUE(db::write_album_genre_overrides(path_, "Album", "Artist", {paths[1]}, "Rock").ok());
  // This has to follow the override writes, because those delete the album's primary genre
  // themselves. Only in this order does the count of 0 at the end show what the job did.
  ASSERT_TRUE(db::write_album_primary_genre(path_, " Album ", "Artist", "Blues").ok());

  // The job trims the genre, so both the files and the comparison with the overrides use "Jazz".
  const std::string err = stderr_of([&] { write_album_genres_task(path_, paths, "Album", "Artist", "  Jazz "); });
  EXPECT_EQ(err, "");
  for (const auto& p : paths) {
    EXPECT_EQ(read_track_tags(p).genre, "Jazz");
    EXPECT_EQ(column("tracks", "genre", p), "Jazz");
  }
  EXPECT_EQ(column("track_metadata_overrides", "genre", paths[0]), "NULL");
  // "Rock" no longer equals the value written to the file, so the newer edit stays in force.
  EXPECT_EQ(column("track_metadata_overrides", "genre", paths[1]), "Rock");
  EXPECT_EQ(column("track_metadata_overrides", "genre", paths[2]), "NULL");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM album_primary_genres"), "0");
}

TEST_F(AlbumTagJobs, BlankGenreClearsFilesButNoOverride) {
  const Paths paths = album(2);
  ASSERT_TRUE(db::write_album_genre_overrides(path_, "Album", std::nullopt, {paths[0]}, "Jazz").ok());
  ASSERT_TRUE(db::write_album_primary_genre(path_, "Album", std::nullopt, "Blues").ok());

  // A genre of only spaces removes the tag from the files. It leaves no value to compare overrides
  // with, so "Jazz" stays, but the album's primary genre is still deleted.
  const std::string err = stderr_of([&] { write_album_genres_task(path_, paths, "Album", std::nullopt, "   "); });
  EXPECT_EQ(err, "");
  for (const auto& p : paths) {
    EXPECT_EQ(read_track_tags(p).genre, std::nullopt);
    EXPECT_EQ(column("tracks", "genre", p), "NULL");
  }
  EXPECT_EQ(column("track_metadata_overrides", "genre", paths[0]), "Jazz");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM album_primary_genres"), "0");
}

TEST_F(AlbumTagJobs, BlankAlbumFailsTheLastStepAfterTheFiles) {
  const Paths paths = album(1);
  // The album name is needed only in the last step, so the error comes when the file and its
  // tracks row already carry the new genre.
  const std::string err = stderr_of([&] { write_album_genres_task(path_, paths, " ", std::nullopt, "Jazz"); });
  EXPECT_EQ(err, "Failed to write album genres in the background: Album name is required\n");
  EXPECT_EQ(column("tracks", "genre", paths[0]), "Jazz");
}

TEST_F(AlbumTagJobs, SourceTagsJobRefreshesRowsAndClearsEqualOverrides) {
  const Paths paths = album(3);
  const std::vector<std::string> tags{"vinyl-rip", "cd-rip"};
  ASSERT_TRUE(db::write_album_source_tag_overrides(path_, paths, tags).ok());
  // Replaces the third track's override with another list, which the job must therefore leave
  // alone.
  ASSERT_TRUE(db::write_album_source_tag_overrides(path_, {paths[2]}, {"digital-purchase"}).ok());

  const std::string err = stderr_of([&] { write_album_source_tags_task(path_, paths, tags); });
  EXPECT_EQ(err, "");
  for (const auto& p : paths) {
    EXPECT_EQ(read_track_tags(p).source_tags, tags);
    EXPECT_EQ(column("tracks", "source_tags", p), R"(["vinyl-rip","cd-rip"])");
    // This flag is derived from the tags when the row is refreshed, here from "vinyl-rip".
    EXPECT_EQ(column("tracks", "is_vinyl_rip", p), "1");
  }
  EXPECT_EQ(column("track_metadata_overrides", "source_tags", paths[0]), "NULL");
  EXPECT_EQ(column("track_metadata_overrides", "source_tags", paths[1]), "NULL");
  EXPECT_EQ(column("track_metadata_overrides", "source_tags", paths[2]), R"(["digital-purchase"])");
}

TEST_F(AlbumTagJobs, SourceTagsFileFailureReportsItsOwnLine) {
  Paths paths = album(2);
  // The list is now 01, missing, 02: one file that succeeds, one that fails and one that must not
  // be reached.
  paths.insert(paths.begin() + 1, (dir_.path() / "album/missing.flac").string());
  ASSERT_TRUE(db::write_album_source_tag_overrides(path_, paths, {"cd-rip"}).ok());
  const std::string err = stderr_of([&] { write_album_source_tags_task(path_, paths, {"cd-rip"}); });
  EXPECT_TRUE(err.starts_with("Failed to write album source tags in the background: ")) << err;
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1);
  EXPECT_EQ(read_track_tags(paths[0]).source_tags, (std::vector<std::string>{"cd-rip"}));
  EXPECT_EQ(read_track_tags(paths[2]).source_tags, std::vector<std::string>{});
  // The first file has its new tag, but its row still holds the "[]" of the scan, and the override
  // remains because the database steps did not run.
  EXPECT_EQ(column("tracks", "source_tags", paths[0]), "[]");
  EXPECT_EQ(column("track_metadata_overrides", "source_tags", paths[0]), R"(["cd-rip"])");
}

TEST_F(AlbumTagJobs, SpawnedJobsOwnCopiesOfTheirInputs) {
  Paths paths = album(2);
  std::vector<std::function<void()>> queued;
  // Stores the jobs without running them, so they can be started after their inputs are gone.
  const BlockingJobRunner later = [&](std::function<void()> job) { queued.push_back(std::move(job)); };
  {
    std::string album_name = "Album";
    std::optional<std::string> genre = "Jazz";
    std::vector<std::string> tags{"cd-rip"};
    Paths copy = paths;
    // The inputs declared in this block are destroyed at its end. A job that kept references to
    // them would read dead objects when it runs below.
    spawn_album_genre_file_write(later, path_, album_name, std::nullopt, copy, genre);
    spawn_album_source_tags_file_write(later, path_, copy, tags);
  }
  ASSERT_EQ(queued.size(), 2u);
  for (auto& job : queued) job();
  for (const auto& p : paths) {
    EXPECT_EQ(column("tracks", "genre", p), "Jazz");
    EXPECT_EQ(column("tracks", "source_tags", p), R"(["cd-rip"])");
  }
}

}  // namespace
}  // namespace tamber
