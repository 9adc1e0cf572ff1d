#pragma once
// Album-wide edits: genre, source tags and the primary genre. Local edits are
// stored as per-track overrides at once; in write_to_files mode a detached job
// then writes them into the album's files.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "app/source/library_source.h"
#include "library/album_tag_jobs.h"
#include "shared/model/bootstrap.h"
#include "shared/model/enums.h"
#include "shared/model/track.h"
#include "shared/answer_text.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_set_album_primary_genre(const Invocation& c, std::string album,
                                              std::optional<std::string> album_artist,
                                              std::optional<std::string> genre);
CommandOutcome handle_save_album_genre(const Invocation& c, std::string album, std::optional<std::string> album_artist,
                                       std::vector<std::string> paths, std::optional<std::string> genre,
                                       MetadataEditMode mode);
CommandOutcome handle_save_album_source_tags(const Invocation& c, std::string album,
                                             std::optional<std::string> album_artist, std::vector<std::string> paths,
                                             std::vector<std::string> tags, MetadataEditMode mode);

inline constexpr std::string_view kNoAlbumTracks = "No tracks were provided for this album edit";
inline constexpr std::string_view kNoCachedAlbumTracks = "No cached tracks were found for this album edit";

// Edits of a loaded track list in place; fail when `paths` is empty or
// matches no track.
Status apply_genre_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                          const std::optional<std::string>& genre);
Status apply_source_tags_edit_to_cached_library(std::vector<Track>& tracks, const std::vector<std::string>& paths,
                                                const std::vector<std::string>& tags);

// `run_job` starts the file job without waiting (the blocking pool in the
// program). Only paths of library tracks reach the job. In backend mode the
// edit is applied to the cached server library, which is stored and
// answered, and `spawn` starts the task that sends it to the server.
Result<AnswerText> save_album_genre(AppState& state, const std::string& album,
                                     const std::optional<std::string>& album_artist,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<std::string>& genre, MetadataEditMode mode,
                                     const BlockingJobRunner& run_job, const TaskSpawner& spawn);
Result<AnswerText> save_album_source_tags(AppState& state, const std::string& album,
                                           const std::optional<std::string>& album_artist,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags, MetadataEditMode mode,
                                           const BlockingJobRunner& run_job, const TaskSpawner& spawn);
Result<AnswerText> set_album_primary_genre(AppState& state, const std::string& album,
                                            const std::optional<std::string>& album_artist,
                                            const std::optional<std::string>& primary_genre);

}  // namespace tamber::app
