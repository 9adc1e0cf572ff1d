#include "app/command_table.h"

#include <array>

#include "app/commands/playback_commands.h"
#include "app/commands/job_commands.h"
#include "app/commands/runners.h"

namespace tamber::app {

namespace {

namespace c = commands;
constexpr auto S = CommandMode::kSync;
constexpr auto A = CommandMode::kAsync;

constexpr std::array<CommandEntry, 66> kCommands{{
    {"bootstrap_app_state", S, c::bootstrap_app_state},
    {"bootstrap_cached_app_state", S, c::bootstrap_cached_app_state},
    {"bootstrap_app", S, c::bootstrap_app},
    {"get_runtime_info", S, c::get_runtime_info},
    {"open_external_url", S, c::open_external_url},
    {"play_track", S, c::play_track},
    {"play_queue", S, c::play_queue},
    {"append_queue", S, c::append_queue},
    {"insert_queue_at", S, c::insert_queue_at},
    {"remove_queue_index", S, c::remove_queue_index},
    {"move_queue_index", S, c::move_queue_index},
    {"play_queue_index", S, c::play_queue_index},
    {"clear_queue", S, c::clear_queue},
    {"pause_playback", S, c::pause_playback},
    {"resume_playback", S, c::resume_playback},
    {"stop_playback", S, c::stop_playback},
    {"seek_playback", S, c::seek_playback},
    {"set_playback_volume", S, c::set_playback_volume},
    {"set_playback_muted", S, c::set_playback_muted},
    {"set_audio_device", S, c::set_audio_device},
    {"set_repeat_mode", S, c::set_repeat_mode},
    {"get_playback_state", S, c::get_playback_state},
    {"apply_volume_leveling_for_track", S, c::apply_volume_leveling_for_track},
    {"save_playback_session", S, c::save_playback_session},
    {"sync_playback_session", S, c::sync_playback_session},
    {"record_play", S, c::record_play},
    {"update_now_playing_metadata", S, c::update_now_playing_metadata},
    {"update_now_playing_playback", S, c::update_now_playing_playback},
    {"clear_now_playing_metadata", S, c::clear_now_playing_metadata},
    {"save_settings", S, c::save_settings},
    {"scan_library", S, c::scan_library},
    {"remove_library_root", S, c::remove_library_root},
    {"get_missing_library_roots", S, c::get_missing_library_roots},
    {"create_playlist", S, c::create_playlist},
    {"rename_playlist", S, c::rename_playlist},
    {"delete_playlist", S, c::delete_playlist},
    {"append_tracks_to_playlist", S, c::append_tracks_to_playlist},
    {"replace_playlist_tracks", S, c::replace_playlist_tracks},
    {"remove_playlist_track", S, c::remove_playlist_track},
    {"move_playlist_track", S, c::move_playlist_track},
    {"set_track_rating", S, c::set_track_rating},
    {"set_track_favorite", S, c::set_track_favorite},
    {"save_track_bpm", S, c::save_track_bpm},
    {"adjust_track_bpm", S, c::adjust_track_bpm},
    {"set_album_primary_genre", S, c::set_album_primary_genre},
    {"save_album_genre", S, c::save_album_genre},
    {"save_album_source_tags", S, c::save_album_source_tags},
    {"list_offline_downloads", S, c::list_local_offline_downloads},
    {"download_offline_tracks", A, c::download_offline_tracks},
    {"remove_offline_tracks", A, c::remove_offline_tracks},
    {"get_tamber_backend_status", A, c::get_tamber_backend_status},
    {"migrate_desktop_state_to_tamber_backend", A, c::migrate_desktop_state_to_tamber_backend},
    {"refresh_backend_playback_session", A, c::refresh_backend_playback_session},
    {"run_maintenance", A, c::jobs::run_maintenance},
    {"run_loudness_analysis", A, c::jobs::run_loudness_analysis},
    {"refresh_album_metadata_from_musicbrainz", A, c::refresh_album_metadata_from_musicbrainz},
    {"get_album_info", A, c::get_album_info},
    {"refresh_album_info", A, c::refresh_album_info},
    {"get_artist_info", A, c::get_artist_info},
    {"refresh_artist_info", A, c::refresh_artist_info},
    {"get_artist_image", A, c::get_artist_image},
    {"peek_artist_image", A, c::peek_artist_image},
    {"refresh_artist_image", A, c::refresh_artist_image},
    {"upload_custom_artist_image", A, c::upload_custom_artist_image},
    {"restore_automatic_artist_image", A, c::restore_automatic_artist_image},
    {"get_cover_art", A, c::jobs::get_cover_art},
}};

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Names are 10 to 39 bytes long; comparing the length first rejects most
  // misses without touching the bytes, and nothing is allocated.
  for (const auto& entry : kCommands) {
    if (entry.name.size() == name.size() && entry.name == name) return &entry;
  }
  return nullptr;
}

}  // namespace tamber::app
