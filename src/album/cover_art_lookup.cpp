/*
 * Finds the cover of one track and keeps the artwork cache filled for server tracks. A backend
 * lookup tries its sources in order, and a found cover or a recorded absence in the cache ends it
 * early. What the later sources yield, including no cover, is stored before it is returned. The
 * offline variant uses the same cache and server calls but reports nothing to its caller.
 */
#include "album/cover_art_lookup.h"

#include "album/artwork_cache.h"
#include "backend/cover_art_requests.h"
#include "db/enrichment_cache.h"
#include "db/offline_store.h"
#include "library/cover_art.h"
#include "shared/file_status.h"
#include "shared/memory_budget.h"

namespace tamber::album {

namespace fs = std::filesystem;

namespace {

// Only the outermost message reaches the interface.
template <class T>
Result<T> display_text(Result<T> result) {
  // A success passes through untouched; a failure is rebuilt from its top message, which drops the
  // chain of causes under it.
  if (result.ok()) return result;
  return Error(result.error().message());
}

// The cover is answered only once it is stored: when the write fails, the caller gets the store's
// message instead. An empty cover is stored too, as an absence.
Result<std::optional<CoverArt>> store_and_answer(const fs::path& db_path, const std::string& reference,
                                                 std::optional<CoverArt> cover) {
  auto stored = store_cover_art(db_path, reference, cover);
  if (!stored.ok()) return Error(stored.error().message());
  return cover;
}

}  // namespace

Result<std::optional<CoverArt>> lookup_local_cover_art(const std::string& track_path) {
  if (!path_exists(track_path)) return std::optional<CoverArt>();
  return display_text(find_cover_art(track_path));
}

Result<std::optional<CoverArt>> lookup_backend_cover_art(const AppSettings& settings, const fs::path& db_path,
                                                         const std::string& reference) {
  TAMBER_ASSIGN_OR_RETURN(auto row, display_text(db::load_cached_cover_art(db_path, reference)));
  if (row) {
    TAMBER_ASSIGN_OR_RETURN(auto resolved, display_text(resolve_cached_cover_art(db_path, reference, std::move(*row))));
    if (auto* cover = std::get_if<CoverArt>(&resolved)) return std::optional<CoverArt>(std::move(*cover));
    // A recorded absence is an answer, so neither the offline copy nor the server is tried. Only
    // Unresolved falls through to them.
    if (std::holds_alternative<RecordedAbsence>(resolved)) return std::optional<CoverArt>();
  }

  TAMBER_ASSIGN_OR_RETURN(auto offline, display_text(db::load_offline_download(db_path, reference)));
  // The row alone is not enough, since the file may have gone; then the server is asked. A copy
  // that is there decides the lookup even when it holds no cover.
  if (offline && path_exists(offline->local_path)) {
    TAMBER_ASSIGN_OR_RETURN(auto cover, display_text(find_cover_art(offline->local_path)));
    return store_and_answer(db_path, reference, std::move(cover));
  }

  TAMBER_ASSIGN_OR_RETURN(auto fetched, display_text(backend::fetch_backend_cover_art(settings, reference)));
  return store_and_answer(db_path, reference, std::move(fetched));
}

void offline_cover_art(const AppSettings& settings, const fs::path& db_path, const std::string& reference) {
  // Nothing of the cover goes into the download's answer: its budget hold
  // ends with this step, not with a download of many tracks.
  AnswerScope cover_scope;
  auto row = db::load_cached_cover_art(db_path, reference);
  if (row.ok() && *row) {
    auto resolved = resolve_cached_cover_art(db_path, reference, std::move(**row));
    // A cover and a recorded absence both count as done. A failed load, a failed resolve or
    // Unresolved leads to a new fetch.
    if (resolved.ok() && !std::holds_alternative<Unresolved>(*resolved)) return;
  }
  auto fetched = backend::fetch_backend_cover_art(settings, reference);
  // Returning before the store keeps a failed request from being recorded as an absence.
  if (!fetched.ok()) return;
  (void)store_cover_art(db_path, reference, *fetched);
}

}  // namespace tamber::album
