/*
 * Sets the player's leveling gain for a track. The command works out where the track plays from,
 * takes the player, compares that location with mpv's own "path" property and hands over the gain
 * only on a match. The comparison is needed because the track can change between the request and
 * its handling.
 */
#include "app/commands/leveling_commands.h"

#include "app/commands/detail/support.h"
#include "app/commands/queue_commands.h"
#include "mpv/filter_chain.h"

namespace tamber::app {

CommandOutcome handle_apply_volume_leveling_for_track(const Invocation& c, std::optional<std::string> path) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  return answer_null(apply_volume_leveling_for_track(*state, path));
}

Status apply_track_gain(mpv::MpvController& controller, MediaLocations& media,
                        const std::optional<std::string>& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto leveling, media.leveling_gain(track_path));
  return apply_leveling_gain(controller, leveling);
}

Status apply_leveling_gain(mpv::MpvController& controller, const LevelingGain& leveling) {
  return mpv::set_volume_leveling_gain(controller, leveling.gain, leveling.enabled);
}

Status apply_volume_leveling_for_track(AppState& state, const std::optional<std::string>& path) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  std::optional<std::string> expected;
  if (path) {
    TAMBER_ASSIGN_OR_RETURN(expected, source->media().playing_location(*path));
  }
  TAMBER_ASSIGN_OR_RETURN(auto player, take_player(state));
  // Without a path there is nothing to compare: the gain is looked up for no track and handed over
  // at once.
  if (!expected) return apply_track_gain(*player, source->media(), std::nullopt);

  TAMBER_TRY_STATUS(mpv::reap_exited_mpv(*player));
  if (!player->child) return ok_status();
  TAMBER_ASSIGN_OR_RETURN(auto connection, mpv::connect_mpv(*player));
  auto playing = mpv::get_string_property(connection, "path");
  connection.close();
  if (!playing.ok()) return std::move(playing).error();
  // mpv plays nothing or another track: the request is outdated, which counts as success.
  if (!*playing || **playing != *expected) return ok_status();
  return apply_track_gain(*player, source->media(), path);
}

}  // namespace tamber::app
