#include "app/commands/track_commands.h"

#include <algorithm>
#include <vector>

#include "app/commands/detail/support.h"
#include "backend/track_operations.h"
#include "db/database.h"
#include "db/scan_sync.h"
#include "db/track_edits.h"
#include "library/tag_writer.h"
#include "shared/model/command_args.h"

namespace tamber::app {

CommandOutcome handle_record_play(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(record_play(state->db_path, path));
}

CommandOutcome handle_set_track_rating(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto rating, c.optional_integer("rating"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, set_track_rating(state->db_path, path, rating));
  return json_answer(answer);
}

CommandOutcome handle_set_track_favorite(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto favorite, c.boolean("favorite"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, set_track_favorite(state->db_path, path, favorite));
  return json_answer(answer);
}

CommandOutcome handle_save_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto bpm, c.integer("bpm"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, save_track_bpm(state->db_path, path, bpm, mode));
  return json_answer(answer);
}

CommandOutcome handle_adjust_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto adjustment, track_bpm_adjustment_from_command(c.name(), "adjustment", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto answer, adjust_track_bpm(state->db_path, path, adjustment));
  return json_answer(answer);
}

Result<bool> is_library_track(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT COUNT(*) FROM tracks WHERE path = ?1", path));
  TAMBER_ASSIGN_OR_RETURN(auto count, stmt.single([](const db::Row& row) { return row.get<std::int64_t>(0); }));
  return count > 0;
}

Status record_play(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return backend::scrobble_backend_track(settings, path);
  return db::increment_play_count(db_path, path);
}

Result<BootstrapPayload> set_track_rating(const std::filesystem::path& db_path, const std::string& path,
                                          std::optional<std::int64_t> rating) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::rate_backend_track(settings, path, rating));
    return cache_backend_bootstrap(db_path, std::move(payload));
  }
  TAMBER_TRY_STATUS(db::update_track_rating(db_path, path, rating));
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> set_track_favorite(const std::filesystem::path& db_path, const std::string& path,
                                            bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::favorite_backend_track(settings, path, favorite));
    return cache_backend_bootstrap(db_path, std::move(payload));
  }
  TAMBER_TRY_STATUS(db::update_track_favorite(db_path, path, favorite));
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> save_track_bpm(const std::filesystem::path& db_path, const std::string& path,
                                        std::int64_t bpm, MetadataEditMode mode) {
  const std::int64_t value = std::max<std::int64_t>(bpm, 1);
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::save_backend_track_bpm(settings, path, value, mode));
    return cache_backend_bootstrap(db_path, std::move(payload));
  }

  if (mode == MetadataEditMode::write_to_files) {
    // Only files the library holds are written: the path comes from the page,
    // and any other file on disk is not ours to change.
    TAMBER_ASSIGN_OR_RETURN(auto known, is_library_track(db_path, path));
    if (!known) return Error(std::string(db::kTrackNotFound));
    TAMBER_ASSIGN_OR_RETURN(auto reread, write_track_bpm_tag(path, value));
    TAMBER_TRY_STATUS(db::update_track_tags(db_path, std::vector<Track>{std::move(reread)}));
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, std::nullopt));
  } else {
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, value));
  }
  return load_local_bootstrap(db_path);
}

Result<BootstrapPayload> adjust_track_bpm(const std::filesystem::path& db_path, const std::string& path,
                                          TrackBpmAdjustment adjustment) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(db_path));
  if (is_backend_mode(settings)) return not_available("adjust_track_bpm");
  TAMBER_TRY_STATUS(db::apply_bpm_adjustment(db_path, path, adjustment));
  return load_local_bootstrap(db_path);
}

}  // namespace tamber::app
