/*
 * Gives every listed command the same signature, an Invocation in and a CommandOutcome out, so a
 * command's own argument types stay out of its declaration. The functions sit in a nested
 * namespace because many share a name with a body in tamber::app, such as play_queue or
 * save_playback_session. The template answers for commands that a build does not offer, after the
 * same state lookup.
 */
#pragma once
// The runner of every command: reads the arguments in table order, looks the
// state up, calls the body and turns its result into the answer. Grouped by
// area, one source file per group.

#include "app/invocation.h"

namespace tamber::app::commands {

// Answers "<command> is not available in this build" once the arguments were
// read and checked and the state was found.
template <class... Read>
CommandOutcome unavailable(const Invocation& c, const Read&...) {
  // The lookup is made for its failure: when no state is found, that error is returned instead of
  // the not-available answer. Arguments are evaluated before a function body runs, so whatever a
  // caller reads within the call itself is read before this lookup.
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  (void)state;
  return c.not_available();
}

// startup_commands.cpp
CommandOutcome bootstrap_app_state(const Invocation& c);
CommandOutcome bootstrap_cached_app_state(const Invocation& c);
CommandOutcome bootstrap_app(const Invocation& c);
// This name hides tamber::app::get_runtime_info, which takes no arguments, so a call to that one
// from inside this namespace has to be qualified.
CommandOutcome get_runtime_info(const Invocation& c);
CommandOutcome open_external_url(const Invocation& c);

// playback_commands.cpp
CommandOutcome play_track(const Invocation& c);
CommandOutcome play_queue(const Invocation& c);
// The body succeeds without effect when no path can be queued, whereas play_queue reports an error
// in that case.
CommandOutcome append_queue(const Invocation& c);
CommandOutcome insert_queue_at(const Invocation& c);
CommandOutcome remove_queue_index(const Invocation& c);
// The body converts the target through playlist_move_target, so `from` and `to` go to it as the
// interface counts them; converting here as well would move the entry one place too far.
CommandOutcome move_queue_index(const Invocation& c);
CommandOutcome play_queue_index(const Invocation& c);
CommandOutcome clear_queue(const Invocation& c);
CommandOutcome pause_playback(const Invocation& c);
CommandOutcome resume_playback(const Invocation& c);
CommandOutcome stop_playback(const Invocation& c);
CommandOutcome seek_playback(const Invocation& c);
CommandOutcome set_playback_volume(const Invocation& c);
CommandOutcome set_playback_muted(const Invocation& c);
CommandOutcome set_audio_device(const Invocation& c);
CommandOutcome set_repeat_mode(const Invocation& c);
CommandOutcome get_playback_state(const Invocation& c);
CommandOutcome apply_volume_leveling_for_track(const Invocation& c);
CommandOutcome save_playback_session(const Invocation& c);
// The handler for this command loads the given session into mpv and does not store it; storing is
// the work of save_playback_session.
CommandOutcome sync_playback_session(const Invocation& c);
CommandOutcome record_play(const Invocation& c);
CommandOutcome update_now_playing_metadata(const Invocation& c);
CommandOutcome update_now_playing_playback(const Invocation& c);
CommandOutcome clear_now_playing_metadata(const Invocation& c);

// library_commands.cpp
CommandOutcome save_settings(const Invocation& c);
CommandOutcome scan_library(const Invocation& c);
CommandOutcome remove_library_root(const Invocation& c);
CommandOutcome get_missing_library_roots(const Invocation& c);
CommandOutcome create_playlist(const Invocation& c);
CommandOutcome rename_playlist(const Invocation& c);
CommandOutcome delete_playlist(const Invocation& c);
CommandOutcome append_tracks_to_playlist(const Invocation& c);
CommandOutcome replace_playlist_tracks(const Invocation& c);
CommandOutcome remove_playlist_track(const Invocation& c);
CommandOutcome move_playlist_track(const Invocation& c);
CommandOutcome set_track_rating(const Invocation& c);
CommandOutcome set_track_favorite(const Invocation& c);
CommandOutcome save_track_bpm(const Invocation& c);
CommandOutcome adjust_track_bpm(const Invocation& c);
CommandOutcome set_album_primary_genre(const Invocation& c);
CommandOutcome save_album_genre(const Invocation& c);
CommandOutcome save_album_source_tags(const Invocation& c);

// async_commands.cpp (run as tasks of the async runtime)
CommandOutcome download_offline_tracks(const Invocation& c);
CommandOutcome remove_offline_tracks(const Invocation& c);
CommandOutcome get_tamber_backend_status(const Invocation& c);
CommandOutcome migrate_desktop_state_to_tamber_backend(const Invocation& c);
// The handler answers null, not an error, when the fetch succeeds but finds no session.
CommandOutcome refresh_backend_playback_session(const Invocation& c);
CommandOutcome refresh_album_metadata_from_musicbrainz(const Invocation& c);
CommandOutcome get_album_info(const Invocation& c);
CommandOutcome refresh_album_info(const Invocation& c);
CommandOutcome get_artist_info(const Invocation& c);
CommandOutcome refresh_artist_info(const Invocation& c);
CommandOutcome get_artist_image(const Invocation& c);
CommandOutcome peek_artist_image(const Invocation& c);
CommandOutcome refresh_artist_image(const Invocation& c);
CommandOutcome upload_custom_artist_image(const Invocation& c);
CommandOutcome restore_automatic_artist_image(const Invocation& c);

}  // namespace tamber::app::commands
