/*
 * Runs a prepared album edit to its end without handing anything back to the caller. Each task
 * makes the server call on the thread it is run on, then passes the result to a shared ending that
 * stores the new library or reports what failed. The report callback is therefore the only way an
 * error gets out.
 */
#include "backend/album_write_behind.h"

#include <cstdio>
#include <utility>

#include "backend/album_operations.h"

namespace tamber::backend {
namespace {

// A failed edit never reaches `store`. The edit's result also covers the reload after the POST, so
// the `edit_failed` text can appear although the server took the change.
void finish(Result<BootstrapPayload> edited, const std::filesystem::path& db_path,
            const StoreBackendBootstrap& store, const FailureLine& report, std::string_view edit_failed,
            std::string_view store_failed) {
  if (!edited.ok()) {
    report(std::string(edit_failed) + edited.error().message());
    return;
  }
  Status stored = store(db_path, std::move(edited).value());
  if (!stored.ok()) report(std::string(store_failed) + stored.error().message());
}

}  // namespace

void write_failure_line_to_stderr(const std::string& line) {
  // One write per line, so lines of tasks running together never interleave.
  const std::string text = line + "\n";
  std::fwrite(text.data(), 1, text.size(), stderr);
  // Pushes the line out even where stderr has been given a buffer.
  std::fflush(stderr);
}

void save_backend_album_genre_task(AlbumGenreTaskInput input, const StoreBackendBootstrap& store,
                                   const FailureLine& report) {
  auto edited = save_backend_album_genre(input.settings, input.album, input.album_artist, input.genre,
                                         input.track_paths, input.mode);
  finish(std::move(edited), input.db_path, store, report, "Failed to save backend album genre in the background: ",
         "Failed to cache backend genre save result: ");
}

void save_backend_album_source_tags_task(AlbumSourceTagsTaskInput input, const StoreBackendBootstrap& store,
                                         const FailureLine& report) {
  auto edited = save_backend_album_source_tags(input.settings, input.album, input.album_artist, input.source_tags,
                                               input.track_paths, input.mode);
  finish(std::move(edited), input.db_path, store, report,
         "Failed to save backend album source tags in the background: ",
         "Failed to cache backend source-tag save result: ");
}

}  // namespace tamber::backend
