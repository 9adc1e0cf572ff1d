// Placeholder bodies until the JSON forms land.
#include "shared/model/model.h"

namespace tamber {
namespace {
Error todo() { return Error("not implemented"); }
}  // namespace

std::string serialize_app_settings(const AppSettings&, PasswordForm) { return "null"; }
Result<AppSettings> deserialize_app_settings(std::string_view) { return todo(); }
Result<AppSettings> deserialize_app_settings_value(const nlohmann::json&) { return todo(); }
std::string serialize_equalizer_bands(const EqualizerBands&) { return "null"; }
Result<EqualizerBands> read_equalizer_bands_json(std::string_view) { return todo(); }

std::string serialize_track(const Track&) { return "null"; }
Result<Track> deserialize_track(std::string_view) { return todo(); }
Result<std::vector<Track>> deserialize_track_list(std::string_view) { return todo(); }

std::string serialize_saved_playlist_rule(const SavedPlaylistRule&) { return "null"; }
std::string serialize_saved_playlist(const SavedPlaylist&) { return "null"; }
Result<SavedPlaylistRule> deserialize_saved_playlist_rule(std::string_view) { return todo(); }
Result<SavedPlaylist> deserialize_saved_playlist(std::string_view) { return todo(); }
Result<std::optional<SavedPlaylistRule>> saved_playlist_rule_from_command(std::string_view, std::string_view,
                                                                          const CommandArgs&) {
  return todo();
}

std::string serialize_playback_session(const PlaybackSession&) { return "null"; }
Result<PlaybackSession> deserialize_playback_session(std::string_view) { return todo(); }
Result<PlaybackSession> deserialize_playback_session_value(const nlohmann::json&) { return todo(); }

std::string serialize_library_data(const LibraryData&) { return "null"; }
std::string serialize_library_change_state(const LibraryChangeState&) { return "null"; }
std::string serialize_bootstrap_payload(const BootstrapPayload&, PasswordForm) { return "null"; }
std::string bootstrap_payload_response(const BootstrapPayload&) { return "null"; }
Result<BootstrapPayload> deserialize_bootstrap_payload(std::string_view) { return todo(); }
Result<LibraryData> deserialize_library_data(std::string_view) { return todo(); }
Result<std::optional<LibraryChangeState>> deserialize_library_change_state(std::string_view) { return todo(); }

Result<NowPlayingMetadata> deserialize_now_playing_metadata(const nlohmann::json&) { return todo(); }
Result<NowPlayingPlayback> deserialize_now_playing_playback(const nlohmann::json&) { return todo(); }
std::string invalid_args_text(std::string_view, std::string_view, std::string_view) { return {}; }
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

std::string serialize_audio_device(const AudioDevice&) { return "null"; }
std::string playback_state_response(const PlaybackState&) { return "null"; }
std::string startup_payload_response(const StartupPayload&) { return "null"; }
std::string runtime_info_response(const RuntimeInfo&) { return "null"; }
std::string metadata_refresh_result_response(const AlbumMetadataRefreshResult&) { return "null"; }
std::string serialize_offline_download(const std::vector<OfflineDownload>&) { return "null"; }
std::string serialize_offline_download_progress(const OfflineDownloadProgress&) { return "null"; }
Result<AudioDevice> deserialize_audio_device(const nlohmann::json&) { return todo(); }
Result<std::vector<AudioDevice>> deserialize_audio_device_list(const nlohmann::json&) { return todo(); }
Result<std::vector<nlohmann::json>> deserialize_mpv_track_list(const nlohmann::json&) { return todo(); }

std::string write_album_info_json(const AlbumInfo&) { return "null"; }
std::string write_artist_info_json(const ArtistInfo&) { return "null"; }
std::string write_artist_image_json(const ArtistImage&) { return "null"; }
std::string write_cover_art_json(const CoverArt&) { return "null"; }
std::string write_album_info_json(const std::optional<AlbumInfo>&) { return "null"; }
std::string write_artist_info_json(const std::optional<ArtistInfo>&) { return "null"; }
std::string write_artist_image_json(const std::optional<ArtistImage>&) { return "null"; }
std::string write_cover_art_json(const std::optional<CoverArt>&) { return "null"; }

}  // namespace tamber
