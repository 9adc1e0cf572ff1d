/*
 * Builds the command table at compile time and looks commands up in it by name. Each row binds a
 * name to a mode, an answer kind, a lane and an argument list, and the command template makes from
 * the list and the handler one plain function that reads the arguments and then calls the handler.
 * A list whose kinds or order of types differ from the handler's parameters does not compile. The
 * table is constant and holds no state, so lookups need no lock and no set-up call. A lookup
 * relies on the names being sorted, which the assertions after the table enforce.
 */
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

using enum ArgKind;
using enum AnswerKind;
// Short names keep a row on one line. The mode stands in every row, since the command template has
// no default for it.
constexpr auto S = CommandMode::kSync;
constexpr auto A = CommandMode::kAsync;
// A row that leaves the lane out gets CommandLane::kDispatch, so a sync command that touches mpv
// or the player state must name P itself. Async rows leave it out. The overload with a step before
// the lane has no default, so save_settings has to state its lane.
constexpr auto P = CommandLane::kPlayer;

// The arguments of the rows below, in the order the interface lists them (and
// the handlers take them). Several commands share a list.
constexpr ArgList<0> kNone{};
// The outer braces are the std::array, the next its inner array, the innermost one ArgSpec. A list
// must stay at namespace scope: it is passed as a template argument by reference, and the row
// keeps a span over it, not a copy.
constexpr ArgList<1> kPath{{{"path", kString}}};
// Differs from kPath only in the optional flag, which changes the handler's parameter from
// std::string to std::optional<std::string>. A row moved from one list to the other therefore
// needs its handler changed too.
constexpr ArgList<1> kOptionalPath{{{"path", kString, kOptional}}};
constexpr ArgList<1> kPaths{{{"paths", kStringList}}};
// Arguments are read left to right and the first refusal is the answer, so with both keys bad the
// caller hears about paths and never about index.
constexpr ArgList<2> kPathsAt{{{"paths", kStringList}, {"index", kIndex}}};
constexpr ArgList<1> kIndexOnly{{{"index", kIndex}}};
// Both values reach the handler as std::uint64_t. The compile-time check compares types, not keys,
// so swapping these two entries would still build while the handler received the target as the
// source.
constexpr ArgList<2> kFromTo{{{"fromIndex", kIndex}, {"toIndex", kIndex}}};
constexpr ArgList<1> kPosition{{{"positionSeconds", kNumber}}};
// An ArgSpec has a key, a kind and the optional flag but no place for a range, so any limit on the
// number has to be kept elsewhere.
constexpr ArgList<1> kVolume{{{"volumePercent", kNumber}}};
constexpr ArgList<1> kMuted{{{"muted", kBoolean}}};
constexpr ArgList<1> kDevice{{{"deviceName", kString}}};
// From kRepeatMode on in ArgKind, a kind other than the playlist rule is read by
// record_from_command for its model type, here RepeatMode, and not by a reader of a plain kind.
constexpr ArgList<1> kRepeat{{{"repeatMode", kRepeatMode}}};
constexpr ArgList<1> kSession{{{"session", kPlaybackSession}}};
// The save_settings row reads this list twice: once for store_settings_step on the dispatching
// thread and again for handle_save_settings on the player lane. Both functions must therefore take
// the same AppSettings parameter.
constexpr ArgList<1> kSettings{{{"settings", kAppSettings}}};
constexpr ArgList<1> kMetadata{{{"metadata", kNowPlayingMetadata}}};
constexpr ArgList<1> kPlayback{{{"playback", kNowPlayingPlayback}}};
constexpr ArgList<1> kUrl{{{"url", kString}}};
constexpr ArgList<1> kFolder{{{"folder", kString}}};
constexpr ArgList<1> kBackendUrl{{{"backendUrl", kString, kOptional}}};
// A missing or null rating reaches the handler as an empty optional, which keeps "no rating" apart
// from the number 0.
constexpr ArgList<2> kRating{{{"path", kString}, {"rating", kInteger, kOptional}}};
constexpr ArgList<2> kFavorite{{{"path", kString}, {"favorite", kBoolean}}};
constexpr ArgList<3> kBpm{{{"path", kString}, {"bpm", kInteger}, {"mode", kMetadataEditMode}}};
constexpr ArgList<2> kBpmAdjustment{{{"path", kString}, {"adjustment", kTrackBpmAdjustment}}};
// The last two values have the same type, std::optional<std::string>, so the compiler cannot tell
// them apart. Keep this order equal to the handler's: album, album artist, genre.
constexpr ArgList<3> kAlbumPrimaryGenre{
    {{"album", kString}, {"albumArtist", kString, kOptional}, {"primaryGenre", kString, kOptional}}};
// Reads to string, optional string, string list, optional string and MetadataEditMode, exactly the
// parameters of handle_save_album_genre after the invocation. The mode cannot be made optional
// here: read_argument accepts that flag for strings, integers and playlist rules only.
constexpr ArgList<5> kAlbumGenre{{{"album", kString},
                                  {"albumArtist", kString, kOptional},
                                  {"trackPaths", kStringList},
                                  {"genre", kString, kOptional},
                                  {"mode", kMetadataEditMode}}};
// Two string lists stand side by side, so their order is held by this line alone; swapped, the
// paths would arrive as tags without a build error.
constexpr ArgList<5> kAlbumSourceTags{{{"album", kString},
                                       {"albumArtist", kString, kOptional},
                                       {"trackPaths", kStringList},
                                       {"sourceTags", kStringList},
                                       {"mode", kMetadataEditMode}}};
// Same types as kAlbumOfArtist but another key, albumArtist instead of artist. The two cannot be
// merged, because the key is what is looked up in the caller's arguments and what a rejection text
// quotes.
constexpr ArgList<2> kAlbumOfAlbumArtist{{{"album", kString}, {"albumArtist", kString, kOptional}}};
constexpr ArgList<2> kAlbumOfArtist{{{"album", kString}, {"artist", kString, kOptional}}};
constexpr ArgList<1> kArtist{{{"name", kString}}};
constexpr ArgList<2> kArtistImage{{{"name", kString}, {"imagePath", kString}}};
// Kept apart from kPath because the key the interface sends is trackPath; with the wrong list the
// argument would count as missing.
constexpr ArgList<1> kTrackPath{{{"trackPath", kString}}};
constexpr ArgList<1> kTrackPaths{{{"trackPaths", kStringList}}};
// The rule must carry kOptional, since read_argument refuses to compile a required playlist rule.
// The handler sees an empty optional for a playlist without one.
constexpr ArgList<3> kNewPlaylist{{{"name", kString}, {"trackPaths", kStringList}, {"rule", kPlaylistRule, kOptional}}};
constexpr ArgList<1> kPlaylist{{{"playlistId", kString}}};
constexpr ArgList<2> kPlaylistName{{{"playlistId", kString}, {"name", kString}}};
constexpr ArgList<2> kPlaylistPaths{{{"playlistId", kString}, {"trackPaths", kStringList}}};
constexpr ArgList<2> kPlaylistIndex{{{"playlistId", kString}, {"index", kIndex}}};
constexpr ArgList<3> kPlaylistMove{{{"playlistId", kString}, {"fromIndex", kIndex}, {"toIndex", kIndex}}};

// Sorted by name (byte order), so a lookup is a binary search. Each handler
// lives in the group file its name points to: handle_play_track in
// commands/queue_commands.cpp, and so on.
constexpr std::array<CommandEntry, 66> kCommands{{
    command<kBpmAdjustment, handle_adjust_track_bpm>("adjust_track_bpm", S, kLibrary),
    command<kPaths, handle_append_queue>("append_queue", S, kNull, P),
    command<kPlaylistPaths, handle_append_tracks_to_playlist>("append_tracks_to_playlist", S, kLibrary),
    command<kOptionalPath, handle_apply_volume_leveling_for_track>("apply_volume_leveling_for_track", S, kNull, P),
    command<kNone, handle_bootstrap_app>("bootstrap_app", S, kLibrary),
    command<kNone, handle_bootstrap_app_state>("bootstrap_app_state", S, kLibrary),
    command<kNone, handle_bootstrap_cached_app_state>("bootstrap_cached_app_state", S, kLibrary),
    command<kNone, handle_clear_now_playing_metadata>("clear_now_playing_metadata", S, kNull, P),
    command<kNone, handle_clear_queue>("clear_queue", S, kNull, P),
    command<kNewPlaylist, handle_create_playlist>("create_playlist", S, kLibrary),
    command<kPlaylist, handle_delete_playlist>("delete_playlist", S, kLibrary),
    command<kTrackPaths, handle_download_offline_tracks>("download_offline_tracks", A, kValue),
    command<kAlbumOfArtist, handle_get_album_info>("get_album_info", A, kValue),
    command<kArtist, handle_get_artist_image>("get_artist_image", A, kValue),
    command<kArtist, handle_get_artist_info>("get_artist_info", A, kValue),
    command<kTrackPath, handle_get_cover_art>("get_cover_art", A, kValue),
    command<kNone, handle_get_missing_library_roots>("get_missing_library_roots", S, kValue),
    command<kNone, handle_get_playback_state>("get_playback_state", S, kValue, P),
    command<kNone, handle_get_runtime_info>("get_runtime_info", S, kValue),
    command<kBackendUrl, handle_get_tamber_backend_status>("get_tamber_backend_status", A, kValue),
    command<kPathsAt, handle_insert_queue_at>("insert_queue_at", S, kNull, P),
    command<kNone, handle_list_offline_downloads>("list_offline_downloads", S, kValue),
    command<kBackendUrl, handle_migrate_desktop_state_to_tamber_backend>("migrate_desktop_state_to_tamber_backend", A,
                                                                         kValue),
    command<kPlaylistMove, handle_move_playlist_track>("move_playlist_track", S, kLibrary),
    command<kFromTo, handle_move_queue_index>("move_queue_index", S, kNull, P),
    command<kUrl, handle_open_external_url>("open_external_url", S, kNull),
    command<kNone, handle_pause_playback>("pause_playback", S, kNull, P),
    command<kArtist, handle_peek_artist_image>("peek_artist_image", A, kValue),
    command<kPaths, handle_play_queue>("play_queue", S, kNull, P),
    command<kIndexOnly, handle_play_queue_index>("play_queue_index", S, kNull, P),
    command<kPath, handle_play_track>("play_track", S, kNull, P),
    command<kPath, handle_record_play>("record_play", S, kNull),
    command<kAlbumOfArtist, handle_refresh_album_info>("refresh_album_info", A, kValue),
    command<kAlbumOfAlbumArtist, handle_refresh_album_metadata_from_musicbrainz>(
        "refresh_album_metadata_from_musicbrainz", A, kValue),
    command<kArtist, handle_refresh_artist_image>("refresh_artist_image", A, kValue),
    command<kArtist, handle_refresh_artist_info>("refresh_artist_info", A, kValue),
    command<kNone, handle_refresh_backend_playback_session>("refresh_backend_playback_session", A, kValue),
    command<kFolder, handle_remove_library_root>("remove_library_root", S, kLibrary),
    command<kTrackPaths, handle_remove_offline_tracks>("remove_offline_tracks", A, kValue),
    command<kPlaylistIndex, handle_remove_playlist_track>("remove_playlist_track", S, kLibrary),
    command<kIndexOnly, handle_remove_queue_index>("remove_queue_index", S, kNull, P),
    command<kPlaylistName, handle_rename_playlist>("rename_playlist", S, kLibrary),
    command<kPlaylistPaths, handle_replace_playlist_tracks>("replace_playlist_tracks", S, kLibrary),
    command<kArtist, handle_restore_automatic_artist_image>("restore_automatic_artist_image", A, kValue),
    command<kNone, handle_resume_playback>("resume_playback", S, kNull, P),
    command<kNone, handle_run_loudness_analysis>("run_loudness_analysis", A, kValue),
    command<kNone, handle_run_maintenance>("run_maintenance", A, kValue),
    command<kAlbumGenre, handle_save_album_genre>("save_album_genre", S, kLibrary),
    command<kAlbumSourceTags, handle_save_album_source_tags>("save_album_source_tags", S, kLibrary),
    command<kSession, handle_save_playback_session>("save_playback_session", S, kValue),
    command<kSettings, handle_save_settings, store_settings_step>("save_settings", S, kValue, P),
    command<kBpm, handle_save_track_bpm>("save_track_bpm", S, kLibrary),
    command<kFolder, handle_scan_library>("scan_library", S, kLibrary),
    command<kPosition, handle_seek_playback>("seek_playback", S, kNull, P),
    command<kAlbumPrimaryGenre, handle_set_album_primary_genre>("set_album_primary_genre", S, kLibrary),
    command<kDevice, handle_set_audio_device>("set_audio_device", S, kNull, P),
    command<kMuted, handle_set_playback_muted>("set_playback_muted", S, kNull, P),
    command<kVolume, handle_set_playback_volume>("set_playback_volume", S, kNull, P),
    command<kRepeat, handle_set_repeat_mode>("set_repeat_mode", S, kNull, P),
    command<kFavorite, handle_set_track_favorite>("set_track_favorite", S, kLibrary),
    command<kRating, handle_set_track_rating>("set_track_rating", S, kLibrary),
    command<kNone, handle_stop_playback>("stop_playback", S, kNull, P),
    command<kSession, handle_sync_playback_session>("sync_playback_session", S, kNull, P),
    command<kMetadata, handle_update_now_playing_metadata>("update_now_playing_metadata", S, kNull, P),
    command<kPlayback, handle_update_now_playing_playback>("update_now_playing_playback", S, kNull),
    command<kArtistImage, handle_upload_custom_artist_image>("upload_custom_artist_image", A, kValue),
}};

// A name that is the beginning of another sorts before it, so play_queue stands before
// play_queue_index.
constexpr bool by_name(const CommandEntry& a, const CommandEntry& b) { return a.name < b.name; }
// A row put in the wrong place stops the build instead of making the binary search miss names at
// run time. The array size must be raised with each new row; raised too far, it leaves entries
// with empty names at the end, and these fail here too because an empty name sorts first.
static_assert(std::is_sorted(kCommands.begin(), kCommands.end(), by_name), "the command table must stay sorted");
// The order check alone lets equal neighbours pass. Since sorting puts equal names side by side,
// comparing neighbours is enough to find every duplicate.
static_assert(std::adjacent_find(kCommands.begin(), kCommands.end(),
                                 [](const CommandEntry& a, const CommandEntry& b) { return a.name == b.name; }) ==
                  kCommands.end(),
              "a command name stands once");

}  // namespace

// The span views the static table, so it stays valid for the whole run and may be kept.
std::span<const CommandEntry> command_table() { return kCommands; }

// The search finds the first entry not less than the name, which need not be a match: "play" lands
// on play_queue and is then turned down. The pointer returned leads into the static table, so the
// caller does not own it and may keep it.
const CommandEntry* find_command(std::string_view name) {
  // Exact and byte-wise: std::string_view compares as unsigned bytes.
  auto it = std::lower_bound(kCommands.begin(), kCommands.end(), name,
                             [](const CommandEntry& entry, std::string_view n) { return entry.name < n; });
  // The end test must come first: a name that sorts after upload_custom_artist_image gives the end
  // iterator, which must not be dereferenced.
  if (it == kCommands.end() || it->name != name) return nullptr;
  return &*it;
}

}  // namespace tamber::app
