/*
 * Builds one mode's three roles around a single settings copy, and gives both modes' media their
 * shared gain and local path rules.
 */
#include "app/source/library_source.h"

#include "app/commands/detail/support.h"
#include "shared/file_status.h"
#include "shared/text.h"

namespace tamber::app {

// The roles get a reference to the member, not to the moved-from parameter; declared before them,
// it also outlives them.
LibrarySource::LibrarySource(const AppState& state, AppSettings settings) : settings_(std::move(settings)) {
  if (is_backend_mode(settings_)) {
    library_ = make_backend_library(state, settings_);
    media_ = make_backend_media(state, settings_);
    enrichment_ = make_backend_enrichment(state, settings_);
  } else {
    library_ = make_local_library(state, settings_);
    media_ = make_local_media(state, settings_);
    enrichment_ = make_local_enrichment(state, settings_);
  }
}

std::unique_ptr<LibrarySource> choose_library_source(const AppState& state, AppSettings settings) {
  return std::make_unique<LibrarySource>(state, std::move(settings));
}

Result<std::unique_ptr<LibrarySource>> open_library_source(const AppState& state) {
  TAMBER_ASSIGN_OR_RETURN(auto settings, load_app_settings(state));
  return choose_library_source(state, std::move(settings));
}

// --- what both modes' media share

Result<LevelingGain> MediaLocations::leveling_gain(const std::optional<std::string>& track_path) {
  LevelingGain leveling{std::nullopt, settings_.volume_leveling_enabled};
  // With leveling off or a blank path, no lookup runs and the gain stays empty; a failed lookup
  // fails the call.
  if (track_path && !trim_unicode_white_space(*track_path).empty() && leveling.enabled) {
    TAMBER_ASSIGN_OR_RETURN(leveling.gain, track_gain(*track_path));
  }
  return leveling;
}

// Backend media comes here too, for paths that are not backend references.
Result<std::string> MediaLocations::local_play_location(const std::string& path) {
  if (!path_exists(path)) return Error("Audio file does not exist");
  return path;
}

}  // namespace tamber::app
