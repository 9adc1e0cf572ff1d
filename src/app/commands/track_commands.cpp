#include "app/commands/track_commands.h"

#include <algorithm>
#include <vector>

#include "app/commands/detail/support.h"
#include "app/commands/startup_commands.h"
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
  return answer_null(record_play(*state, path));
}

CommandOutcome handle_set_track_rating(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto rating, c.optional_integer("rating"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_track_rating(*state, path, rating);
}

CommandOutcome handle_set_track_favorite(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto favorite, c.boolean("favorite"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return set_track_favorite(*state, path, favorite);
}

CommandOutcome handle_save_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto bpm, c.integer("bpm"));
  TAMBER_ASSIGN_OR_RETURN(auto mode, metadata_edit_mode_from_command(c.name(), "mode", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return save_track_bpm(*state, path, bpm, mode);
}

CommandOutcome handle_adjust_track_bpm(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto adjustment, track_bpm_adjustment_from_command(c.name(), "adjustment", c.args()));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return adjust_track_bpm(*state, path, adjustment);
}

Result<bool> is_library_track(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT COUNT(*) FROM tracks WHERE path = ?1", path));
  TAMBER_ASSIGN_OR_RETURN(auto count, stmt.single([](const db::Row& row) { return row.get<std::int64_t>(0); }));
  return count > 0;
}

Status record_play(AppState& state, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) return backend::scrobble_backend_track(settings, path);
  auto edit = state.library->begin_edit();
  TAMBER_TRY_STATUS(db::increment_play_count(state.db_path, path));
  edit.touch_track(path);
  return {};
}

Result<std::string> set_track_rating(AppState& state, const std::string& path, std::optional<std::int64_t> rating) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::rate_backend_track(settings, path, rating));
    return cached_backend_answer(state.db_path, std::move(payload));
  }
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::update_track_rating(state.db_path, path, rating));
    edit.touch_track(path);
  }
  return local_bootstrap_answer(state, settings);
}

Result<std::string> set_track_favorite(AppState& state, const std::string& path, bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::favorite_backend_track(settings, path, favorite));
    return cached_backend_answer(state.db_path, std::move(payload));
  }
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::update_track_favorite(state.db_path, path, favorite));
    edit.touch_track(path);
  }
  return local_bootstrap_answer(state, settings);
}

Result<std::string> save_track_bpm(AppState& state, const std::string& path, std::int64_t bpm, MetadataEditMode mode) {
  const std::int64_t value = std::max<std::int64_t>(bpm, 1);
  const std::filesystem::path& db_path = state.db_path;
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    TAMBER_ASSIGN_OR_RETURN(auto payload, backend::save_backend_track_bpm(settings, path, value, mode));
    return cached_backend_answer(db_path, std::move(payload));
  }

  if (mode == MetadataEditMode::write_to_files) {
    // Only files the library holds are written: the path comes from the page,
    // and any other file on disk is not ours to change.
    TAMBER_ASSIGN_OR_RETURN(auto known, is_library_track(db_path, path));
    if (!known) return Error(std::string(db::kTrackNotFound));
    TAMBER_ASSIGN_OR_RETURN(auto reread, write_track_bpm_tag(path, value));
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::update_track_tags(db_path, std::vector<Track>{std::move(reread)}));
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, std::nullopt));
    edit.touch_track(path);
  } else {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::write_bpm_override(db_path, path, value));
    edit.touch_track(path);
  }
  return local_bootstrap_answer(state, settings);
}

Result<std::string> adjust_track_bpm(AppState& state, const std::string& path, TrackBpmAdjustment adjustment) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  if (is_backend_mode(settings)) {
    // The BPM to adjust is the server's, read fresh (and cached on the way).
    TAMBER_ASSIGN_OR_RETURN(auto startup, load_startup_payload(state));
    const auto& tracks = startup.bootstrap.library.tracks;
    auto track = std::find_if(tracks.begin(), tracks.end(), [&](const Track& t) { return t.path == path; });
    if (track == tracks.end()) return Error("Track not found in the current backend library");
    TAMBER_ASSIGN_OR_RETURN(auto bpm, db::adjusted_bpm(track->bpm, adjustment));
    TAMBER_ASSIGN_OR_RETURN(auto payload,
                            backend::save_backend_track_bpm(settings, path, bpm, MetadataEditMode::tamber_only));
    return cached_backend_answer(state.db_path, std::move(payload));
  }
  {
    auto edit = state.library->begin_edit();
    TAMBER_TRY_STATUS(db::apply_bpm_adjustment(state.db_path, path, adjustment));
    edit.touch_track(path);
  }
  return local_bootstrap_answer(state, settings);
}

}  // namespace tamber::app
