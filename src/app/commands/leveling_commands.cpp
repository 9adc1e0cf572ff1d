#include "app/commands/leveling_commands.h"

#include "app/commands/detail/support.h"
#include "app/commands/queue_commands.h"
#include "backend/track_operations.h"
#include "db/loudness_store.h"
#include "mpv/filter_chain.h"
#include "shared/text.h"

namespace tamber::app {

CommandOutcome handle_apply_volume_leveling_for_track(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto path, c.optional_string("path"));
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(apply_volume_leveling_for_track(*state, path));
}

Status apply_track_gain(mpv::MpvController& controller, const AppState& state,
                        const std::optional<std::string>& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  std::optional<float> gain;
  if (track_path && !trim_unicode_white_space(*track_path).empty() && settings.volume_leveling_enabled) {
    if (is_backend_mode(settings) && is_backend_reference(*track_path)) {
      TAMBER_ASSIGN_OR_RETURN(gain, db::load_backend_track_gain(state.db_path, *track_path));
      if (!gain) {
        TAMBER_ASSIGN_OR_RETURN(gain, backend::fetch_backend_track_gain(settings, *track_path));
      }
    } else {
      TAMBER_ASSIGN_OR_RETURN(gain, db::load_track_gain(state.db_path, *track_path));
    }
  }
  return mpv::set_volume_leveling_gain(controller, gain, settings.volume_leveling_enabled);
}

Status apply_volume_leveling_for_track(AppState& state, const std::optional<std::string>& path) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  std::optional<std::string> expected;
  if (path) {
    // The location mpv plays a remote track from, resolved as the queue
    // commands resolve it (offline copy, else the stream URL).
    if (is_backend_mode(settings) && is_backend_reference(*path)) {
      TAMBER_ASSIGN_OR_RETURN(auto locations, resolve_backend_queue_paths(settings, state.db_path, {*path}));
      expected = std::move(locations.front());
    } else {
      expected = *path;
    }
  }
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  if (!expected) return apply_track_gain(*player, state, std::nullopt);

  TAMBER_TRY_STATUS(mpv::reap_exited_mpv(*player));
  if (!player->child) return ok_status();
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  auto playing = mpv::get_string_property(connection, "path");
  connection.close();
  if (!playing.ok()) return std::move(playing).error();
  if (!*playing || **playing != *expected) return ok_status();
  return apply_track_gain(*player, state, path);
}

}  // namespace tamber::app
