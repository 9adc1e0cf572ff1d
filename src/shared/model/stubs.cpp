// Placeholder bodies until the JSON forms land.
#include "shared/model/model.h"

namespace tamber {
namespace {
// Builds a new one-message Error on each call, so message() and root_cause() give the same text.
// The functions below return it where a Result is declared, and Result's implicit Error
// constructor turns it into a failure: ok() is false, and value() would trip its assert.
Error todo() { return Error("not implemented"); }
}  // namespace

// The parameter has no name because the text isn't read: an empty string and a full settings
// document get the same failure.
Result<AppSettings> deserialize_app_settings(std::string_view) { return todo(); }
Result<AppSettings> deserialize_app_settings_value(const nlohmann::json&) { return todo(); }
Result<EqualizerBands> read_equalizer_bands_json(std::string_view) { return todo(); }

Result<Track> deserialize_track(std::string_view) { return todo(); }
Result<std::vector<Track>> deserialize_track_list(std::string_view) { return todo(); }

Result<SavedPlaylistRule> deserialize_saved_playlist_rule(std::string_view) { return todo(); }
Result<SavedPlaylist> deserialize_saved_playlist(std::string_view) { return todo(); }
// The failure sits in the Result, outside the optional. A caller therefore sees an error, not a
// success holding nullopt, and must test ok() before looking at the optional.
Result<std::optional<SavedPlaylistRule>> saved_playlist_rule_from_command(std::string_view, std::string_view,
                                                                          const CommandArgs&) {
  return todo();
}

Result<PlaybackSession> deserialize_playback_session(std::string_view) { return todo(); }
Result<PlaybackSession> deserialize_playback_session_value(const nlohmann::json&) { return todo(); }

Result<BootstrapPayload> deserialize_bootstrap_payload(std::string_view) { return todo(); }
Result<LibraryData> deserialize_library_data(std::string_view) { return todo(); }
// As with the playlist rule, this is a failed Result and not a successful "no state".
Result<std::optional<LibraryChangeState>> deserialize_library_change_state(std::string_view) { return todo(); }

Result<NowPlayingMetadata> deserialize_now_playing_metadata(const nlohmann::json&) { return todo(); }
Result<NowPlayingPlayback> deserialize_now_playing_playback(const nlohmann::json&) { return todo(); }
// The return type is a plain string, so no Error can travel through it; the caller gets empty text
// whatever the three arguments hold.
std::string invalid_args_text(std::string_view, std::string_view, std::string_view) { return {}; }
// The pointer lives inside the Result, so failure shows through ok() and not as a null pointer.
Result<const nlohmann::json*> find_command_argument(std::string_view, std::string_view, const CommandArgs&) {
  return todo();
}
Result<NowPlayingMetadata> now_playing_metadata_from_command(std::string_view, std::string_view,
                                                             const CommandArgs&) {
  return todo();
}
Result<NowPlayingPlayback> now_playing_playback_from_command(std::string_view, std::string_view,
                                                             const CommandArgs&) {
  return todo();
}
Result<AppSettings> app_settings_from_command(std::string_view, std::string_view, const CommandArgs&) {
  return todo();
}
Result<PlaybackSession> playback_session_from_command(std::string_view, std::string_view, const CommandArgs&) {
  return todo();
}
// No RepeatMode is picked as a fallback; the caller has to handle the error.
Result<RepeatMode> repeat_mode_from_command(std::string_view, std::string_view, const CommandArgs&) {
  return todo();
}
Result<TrackBpmAdjustment> track_bpm_adjustment_from_command(std::string_view, std::string_view,
                                                             const CommandArgs&) {
  return todo();
}
Result<MetadataEditMode> metadata_edit_mode_from_command(std::string_view, std::string_view,
                                                         const CommandArgs&) {
  return todo();
}

Result<AudioDevice> deserialize_audio_device(const nlohmann::json&) { return todo(); }
// Fails instead of giving an empty list, so a caller can't take the answer for "no devices".
Result<std::vector<AudioDevice>> deserialize_audio_device_list(const nlohmann::json&) { return todo(); }


}  // namespace tamber
