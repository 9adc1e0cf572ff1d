#pragma once
// Background album tag writes: after an album edit in `write_to_files` mode the
// edit goes into every file of the album, then the tracks' rows are refreshed
// from the files and the overrides the files made redundant are cleared.
//
// The jobs are detached: no result reaches the interface, and their only report
// is one line on standard error when a step fails. A file failure stops the job
// before the database is touched, so the command's overrides keep showing the
// edit. Overrides are cleared only where they still equal what this job wrote,
// so a newer edit made while the job ran survives.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace tamber {

// Runs a job on the async runtime's blocking pool without waiting for it
// (app::post_blocking in the program; tests may run the job inline).
using BlockingJobRunner = std::function<void(std::function<void()>)>;

// Writes the genre into each file in the given order (write_album_genre_tags),
// stores the re-read records, clears the genre overrides still equal to the
// trimmed genre and deletes the album's primary-genre choice. Failure line:
// "Failed to write album genres in the background: <error>".
void write_album_genres_task(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                             const std::string& album, const std::optional<std::string>& album_artist,
                             const std::optional<std::string>& genre);

// Writes the source tags into each file (write_album_source_tags), stores the
// re-read records and clears the source-tag overrides still equal to the tags.
// Failure line: "Failed to write album source tags in the background: <error>".
void write_album_source_tags_task(const std::filesystem::path& db_path, const std::vector<std::string>& track_paths,
                                  const std::vector<std::string>& source_tags);

// Start the jobs above on `run` with copies of their inputs and return at once.
void spawn_album_genre_file_write(const BlockingJobRunner& run, const std::filesystem::path& db_path,
                                  const std::string& album, const std::optional<std::string>& album_artist,
                                  const std::vector<std::string>& track_paths,
                                  const std::optional<std::string>& genre);
void spawn_album_source_tags_file_write(const BlockingJobRunner& run, const std::filesystem::path& db_path,
                                        const std::vector<std::string>& track_paths,
                                        const std::vector<std::string>& source_tags);

}  // namespace tamber
