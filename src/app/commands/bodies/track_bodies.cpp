/*
 * Records plays, ratings, favourites and BPM values of single tracks in the local database. The
 * edits first load the settings and refuse backend mode, then write, and those that answer a
 * payload reload the library state last so that it includes the change. A BPM can also go into the
 * audio file itself, and then is_library_track guards the write.
 */
#include "app/commands/bodies/track_bodies.h"

#include <algorithm>
#include <vector>

#include "app/commands/bodies/body_support.h"
#include "db/database.h"
#include "db/scan_sync.h"
#include "db/track_edits.h"
#include "library/tag_writer.h"

namespace tamber::app::bodies {

Result<bool> is_library_track(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT COUNT(*) FROM tracks WHERE path = ?1", path));
  // COUNT(*) yields one row even when no track matches, so an unknown path reads as 0 and becomes
  // false rather than an error.
  TAMBER_ASSIGN_OR_RETURN(auto count, stmt.single([](const db::Row& row) { return row.get<std::int64_t>(0); }));
  return count > 0;
}

Status record_play(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available("record_play");
  // A play answers only a status; unlike the edits below it does not reload the library state.
  return db::increment_play_count(db_path, path);
}

Result<BootstrapPayload> set_track_rating(const std::filesystem::path& db_path, const std::string& path,
                                          std::optional<std::int64_t> rating) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available("set_track_rating");
  TAMBER_TRY_STATUS(db::update_track_rating(db_path, path, rating));
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> set_track_favorite(const std::filesystem::path& db_path, const std::string& path,
                                            bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available("set_track_favorite");
  TAMBER_TRY_STATUS(db::update_track_favorite(db_path, path, favorite));
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> save_track_bpm(const std::filesystem::path& db_path, const std::string& path,
                                        std::int64_t bpm, MetadataEditMode mode) {
  // Values below 1 are raised to 1, so 0 and -5 are both saved as 1; there is no upper limit here.
  const std::int64_t value = std::max<std::int64_t>(bpm, 1);
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available("save_track_bpm");

  if (mode == MetadataEditMode::write_to_files) {
    // Only files the library holds are written: the path comes from the page,
    // and any other file on disk is not ours to change.
    TAMBER_ASSIGN_OR_RETURN(auto known, is_library_track(db_path, path));
    if (!known) return Error(std::string(db::kTrackNotFound));
    // The file is written first and the database is updated from the track read back from it. If
    // the file write fails, neither the stored tags nor the override are touched.
    TAMBER_ASSIGN_OR_RETURN(auto reread, write_track_bpm_tag(path, value));
    TAMBER_TRY_STATUS(db::update_track_tags(db_path, std::vector<Track>{std::move(reread)}));
    // The tag now carries the BPM, so the override is written as nullopt instead of a second copy
    // of the value. It comes last, so a failed tag update leaves the earlier override in place.
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, std::nullopt));
  } else {
    // Outside write_to_files mode the audio file is not opened, and the path is not checked here
    // first.
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, value));
  }
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> adjust_track_bpm(const std::filesystem::path& db_path, const std::string& path,
                                          TrackBpmAdjustment adjustment) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend_not_available("adjust_track_bpm");
  TAMBER_TRY_STATUS(db::apply_bpm_adjustment(db_path, path, adjustment));
  return load_local_bootstrap(db_path);
}

}  // namespace tamber::app::bodies
