#pragma once
// Volume leveling: the gain of the track a body starts, and the command the
// interface sends when the current track changed.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "app/app_state.h"
#include "app/invocation.h"
#include "app/source/media_locations.h"
#include "mpv/mpv_controller.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_apply_volume_leveling_for_track(const Invocation& c, std::optional<std::string> path);

// Looks up the gain of `track_path` (none or blank: no gain) in the command's
// source and hands it with the settings' leveling flag to the controller.
// Runs with the player lock held. A server track without a stored gain asks
// the server, whose 404 is no gain.
Status apply_track_gain(mpv::MpvController& controller, MediaLocations& media,
                        const std::optional<std::string>& track_path);
// Hands a leveling the source answered to the controller, with the player
// lock held.
Status apply_leveling_gain(mpv::MpvController& controller, const LevelingGain& leveling);
Status apply_volume_leveling_for_track(AppState& state, const std::optional<std::string>& path);

}  // namespace tamber::app
