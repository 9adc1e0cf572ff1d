/*
 * Carries an album edit into the audio files and then brings the database in line, as background
 * jobs. A spawn function copies its inputs into a closure and hands it to the runner; the closure
 * calls the task, which runs the steps in order and turns a failed Status into a line on standard
 * error. Both jobs write the files first, then store the tracks read back from them, then clear
 * overrides, and the genre job finally resets the album's primary genre. Each step runs only if
 * the one before it succeeded.
 */
#include "library/album_tag_jobs.h"

#include <cstdio>
#include <utility>

#include "db/scan_sync.h"
#include "db/track_edits.h"
#include "library/tag_writer.h"
#include "shared/result.h"

namespace tamber {

namespace {

constexpr const char* kGenreFailure = "Failed to write album genres in the background: ";
constexpr const char* kSourceTagsFailure = "Failed to write album source tags in the background: ";

void report_failure(const char* prefix, const Error& error) {
  // One whole line per failure; stderr is unbuffered, so build it first and
  // write it at once so that lines of concurrent jobs do not interleave.
  std::string line = prefix + error.message() + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

Status write_genres(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                    const std::string& album, const std::optional<std::string>& album_artist,
                    const std::optional<std::string>& genre) {
  std::vector<Track> written;
  written.reserve(track_paths.size());
  // The first file that fails ends the job here, and files written before it keep their new genre.
  // With three paths and a failure on the second, the first is changed, the third is untouched and
  // no row is updated.
  for (const auto& path : track_paths) {
    TAMBER_ASSIGN_OR_RETURN(auto track, write_album_genre_tags(path, genre));
    written.push_back(std::move(track));
  }
  TAMBER_TRY_STATUS(db::update_track_tags(db_path, written));
  // Rows are stored before overrides go: in the opposite order the old row value could show
  // through between the two steps, or for good if the update failed.
  TAMBER_TRY_STATUS(db::clear_genre_overrides_matching(db_path, track_paths, genre));
  return db::write_album_primary_genre(db_path, album, album_artist, std::nullopt);
}

Status write_source_tags(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                         const std::vector<std::string>& source_tags) {
  std::vector<Track> written;
  written.reserve(track_paths.size());
  for (const auto& path : track_paths) {
    TAMBER_ASSIGN_OR_RETURN(auto track, write_album_source_tags(path, source_tags));
    written.push_back(std::move(track));
  }
  TAMBER_TRY_STATUS(db::update_track_tags(db_path, written));
  return db::clear_source_tag_overrides_matching(db_path, track_paths, source_tags);
}

}  // namespace

void write_album_genres_task(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                             const std::string& album, const std::optional<std::string>& album_artist,
                             const std::optional<std::string>& genre) {
  auto status = write_genres(db_path, track_paths, album, album_artist, genre);
  if (!status.ok()) report_failure(kGenreFailure, status.error());
}

void write_album_source_tags_task(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                                  const std::vector<std::string>& source_tags) {
  auto status = write_source_tags(db_path, track_paths, source_tags);
  if (!status.ok()) report_failure(kSourceTagsFailure, status.error());
}

void spawn_album_genre_file_write(const BlockingJobRunner& run, const std::filesystem::path& db_path,
                                  const std::string& album, const std::optional<std::string>& album_artist,
                                  const std::vector<std::string>& track_paths,
                                  const std::optional<std::string>& genre) {
  // Captured by value because the runner may start the job after this function has returned and
  // the caller's strings are gone.
  run([db_path, album, album_artist, track_paths, genre] {
    write_album_genres_task(db_path, track_paths, album, album_artist, genre);
  });
}

void spawn_album_source_tags_file_write(const BlockingJobRunner& run, const std::filesystem::path& db_path,
                                        const std::vector<std::string>& track_paths,
                                        const std::vector<std::string>& source_tags) {
  run([db_path, track_paths, source_tags] { write_album_source_tags_task(db_path, track_paths, source_tags); });
}

}  // namespace tamber
