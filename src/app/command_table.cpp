#include "app/command_table.h"

#include <algorithm>
#include <array>

#include "app/commands/album_commands.h"
#include "app/commands/backend_commands.h"
#include "app/commands/enrichment_commands.h"
#include "app/commands/job_commands.h"
#include "app/commands/leveling_commands.h"
#include "app/commands/now_playing_commands.h"
#include "app/commands/offline_commands.h"
#include "app/commands/playlist_commands.h"
#include "app/commands/queue_commands.h"
#include "app/commands/runtime_commands.h"
#include "app/commands/session_commands.h"
#include "app/commands/settings_commands.h"
#include "app/commands/startup_commands.h"
#include "app/commands/track_commands.h"
#include "app/commands/transport_commands.h"

namespace tamber::app {

namespace {

constexpr auto S = CommandMode::kSync;
constexpr auto A = CommandMode::kAsync;
constexpr auto P = CommandLane::kPlayer;

// Sorted by name (byte order), so a lookup is a binary search. Each handler
// lives in the group file its name points to: handle_play_track in
// commands/queue_commands.cpp, and so on.
constexpr std::array<CommandEntry, 66> kCommands{{
    {"adjust_track_bpm", S, handle_adjust_track_bpm},
    {"append_queue", S, handle_append_queue, P},
    {"append_tracks_to_playlist", S, handle_append_tracks_to_playlist},
    {"apply_volume_leveling_for_track", S, handle_apply_volume_leveling_for_track, P},
    {"bootstrap_app", S, handle_bootstrap_app},
    {"bootstrap_app_state", S, handle_bootstrap_app_state},
    {"bootstrap_cached_app_state", S, handle_bootstrap_cached_app_state},
    {"clear_now_playing_metadata", S, handle_clear_now_playing_metadata, P},
    {"clear_queue", S, handle_clear_queue, P},
    {"create_playlist", S, handle_create_playlist},
    {"delete_playlist", S, handle_delete_playlist},
    {"download_offline_tracks", A, handle_download_offline_tracks},
    {"get_album_info", A, handle_get_album_info},
    {"get_artist_image", A, handle_get_artist_image},
    {"get_artist_info", A, handle_get_artist_info},
    {"get_cover_art", A, handle_get_cover_art},
    {"get_missing_library_roots", S, handle_get_missing_library_roots},
    {"get_playback_state", S, handle_get_playback_state, P},
    {"get_runtime_info", S, handle_get_runtime_info},
    {"get_tamber_backend_status", A, handle_get_tamber_backend_status},
    {"insert_queue_at", S, handle_insert_queue_at, P},
    {"list_offline_downloads", S, handle_list_offline_downloads},
    {"migrate_desktop_state_to_tamber_backend", A, handle_migrate_desktop_state_to_tamber_backend},
    {"move_playlist_track", S, handle_move_playlist_track},
    {"move_queue_index", S, handle_move_queue_index, P},
    {"open_external_url", S, handle_open_external_url},
    {"pause_playback", S, handle_pause_playback, P},
    {"peek_artist_image", A, handle_peek_artist_image},
    {"play_queue", S, handle_play_queue, P},
    {"play_queue_index", S, handle_play_queue_index, P},
    {"play_track", S, handle_play_track, P},
    {"record_play", S, handle_record_play},
    {"refresh_album_info", A, handle_refresh_album_info},
    {"refresh_album_metadata_from_musicbrainz", A, handle_refresh_album_metadata_from_musicbrainz},
    {"refresh_artist_image", A, handle_refresh_artist_image},
    {"refresh_artist_info", A, handle_refresh_artist_info},
    {"refresh_backend_playback_session", A, handle_refresh_backend_playback_session},
    {"remove_library_root", S, handle_remove_library_root},
    {"remove_offline_tracks", A, handle_remove_offline_tracks},
    {"remove_playlist_track", S, handle_remove_playlist_track},
    {"remove_queue_index", S, handle_remove_queue_index, P},
    {"rename_playlist", S, handle_rename_playlist},
    {"replace_playlist_tracks", S, handle_replace_playlist_tracks},
    {"restore_automatic_artist_image", A, handle_restore_automatic_artist_image},
    {"resume_playback", S, handle_resume_playback, P},
    {"run_loudness_analysis", A, handle_run_loudness_analysis},
    {"run_maintenance", A, handle_run_maintenance},
    {"save_album_genre", S, handle_save_album_genre},
    {"save_album_source_tags", S, handle_save_album_source_tags},
    {"save_playback_session", S, handle_save_playback_session},
    {"save_settings", S, handle_save_settings, P, store_settings_step},
    {"save_track_bpm", S, handle_save_track_bpm},
    {"scan_library", S, handle_scan_library},
    {"seek_playback", S, handle_seek_playback, P},
    {"set_album_primary_genre", S, handle_set_album_primary_genre},
    {"set_audio_device", S, handle_set_audio_device, P},
    {"set_playback_muted", S, handle_set_playback_muted, P},
    {"set_playback_volume", S, handle_set_playback_volume, P},
    {"set_repeat_mode", S, handle_set_repeat_mode, P},
    {"set_track_favorite", S, handle_set_track_favorite},
    {"set_track_rating", S, handle_set_track_rating},
    {"stop_playback", S, handle_stop_playback, P},
    {"sync_playback_session", S, handle_sync_playback_session, P},
    {"update_now_playing_metadata", S, handle_update_now_playing_metadata, P},
    {"update_now_playing_playback", S, handle_update_now_playing_playback},
    {"upload_custom_artist_image", A, handle_upload_custom_artist_image},
}};

constexpr bool by_name(const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; }
static_assert(std::is_sorted(kCommands.begin(), kCommands.end(), by_name), "the command table must stay sorted");
static_assert(std::adjacent_find(kCommands.begin(), kCommands.end(),
                                 [](const CommandEntry& a, const CommandEntry& b) { return a.name == b.name; }) ==
                  kCommands.end(),
              "a command name stands once");

}  // namespace

std::span<const CommandEntry> command_table() { return kCommands; }

const CommandEntry* find_command(std::string_view name) {
  // Exact and byte-wise: std::string_view compares as unsigned bytes.
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                             [](const CommandEntry& entry, std::string_view n) { return entry.name < n; });
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace tamber::app
