#pragma once
// The write-behind album edits of backend mode: the command has already
// shown the edit in the cached library; the task sends it to the server,
// stores the library the server answers, and reports a failure only as one
// line on standard error. Tasks are neither tracked nor serialised.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::backend {

struct AlbumGenreTaskInput {
  AppSettings settings;  // as the command loaded them
  std::string album;
  std::optional<std::string> album_artist;
  std::vector<std::string> track_paths;
  std::optional<std::string> genre;
  MetadataEditMode mode = MetadataEditMode::tamber_only;
  std::filesystem::path db_path;
};

struct AlbumSourceTagsTaskInput {
  AppSettings settings;
  std::string album;
  std::optional<std::string> album_artist;
  std::vector<std::string> track_paths;
  std::vector<std::string> source_tags;  // canonical
  MetadataEditMode mode = MetadataEditMode::tamber_only;
  std::filesystem::path db_path;
};

// Stores a fresh server library as the bootstrap cache (and its session).
using StoreBackendBootstrap = std::function<Status(const std::filesystem::path&, BootstrapPayload)>;
// Receives each failure line without its line break.
using FailureLine = std::function<void(const std::string&)>;
// Writes the line and a line break to standard error.
void write_failure_line_to_stderr(const std::string& line);

void save_backend_album_genre_task(AlbumGenreTaskInput input, const StoreBackendBootstrap& store,
                                   const FailureLine& report = write_failure_line_to_stderr);
void save_backend_album_source_tags_task(AlbumSourceTagsTaskInput input, const StoreBackendBootstrap& store,
                                         const FailureLine& report = write_failure_line_to_stderr);

}  // namespace tamber::backend
