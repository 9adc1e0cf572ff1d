/*
 * Builds the tracks and the start-up payload that tests compare after a round trip. The values are
 * picked to show losses: escapes, negative numbers, duplicates and present-but-empty texts.
 */
#pragma once
// Small records shared by the model's tests.

#include "shared/model/model.h"

namespace tamber::model_test {

// Sets only the three texts, leaving the other members at their defaults.
inline Track minimal_track(std::string id, std::string path, std::string title) {
  Track t;
  t.id = std::move(id);
  t.path = std::move(path);
  t.title = std::move(title);
  return t;
}

// Gives the optional fields a value, so one that is dropped while writing or reading breaks
// equality.
inline Track full_track() {
  Track t;
  t.id = "7";
  t.path = "/music/A \"B\"/01.flac";
  t.album_id = "al-1";
  t.relative_path = "A/01.flac";
  t.title = "Line\nbreak é";
  t.artist = "Artist";
  t.album = "Album";
  t.album_artist = "Album Artist";
  t.duration_seconds = 215;
  t.format = "FLAC";
  t.sample_rate = 44100;
  t.bit_depth = 24;
  t.disc_number = 1;
  // Negative here and in `play_count`: these fields are signed and the values are carried
  // unchanged.
  t.track_number = -2;
  t.bpm = 128;
  t.bpm_overridden = true;
  t.genre = "House";
  t.primary_genre = "Electronic";
  // The repeated and empty tags must survive, in this order.
  t.source_tags = {"vinyl", "", "vinyl"};
  t.is_vinyl_rip = true;
  t.year = 1999;
  t.added_at = "2024-01-02 03:04:05";
  t.play_count = -3;
  t.last_played_at = "2024-02-03T04:05:06Z";
  t.is_favorite = true;
  t.rating = 7;
  return t;
}

// Two tracks, a manual and a smart playlist, a session; library_change none.
inline BootstrapPayload small_payload() {
  BootstrapPayload p;
  p.settings.theme = ThemeMode::dark;
  p.settings.accent_color = "#aabbcc";
  p.settings.equalizer_preset = EqualizerPreset::manual;
  p.settings.equalizer_bands = {0.0f, 1.5f, -2.0f, 0.1f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f, -0.0f};
  p.settings.volume_leveling_enabled = true;
  p.settings.tamber_backend_url = "http://server:4533";
  p.settings.tamber_backend_username = "ann";
  p.settings.tamber_backend_password = "s3cret";
  p.settings.tracks_page_size = 100;
  p.settings.library_roots = {"/music"};
  // A test searches the serialized text for the title "A", so changing it breaks that test.
  p.library.tracks = {minimal_track("1", "/music/a.mp3", "A"), full_track()};
  // Counters are set by hand and do not follow the list.
  p.library.track_count = 2;
  p.library.album_count = 1;
  p.library.artist_count = 1;
  SavedPlaylist manual{"1", "Mix", {"/music/a.mp3"}, std::nullopt, "2024-01-01 00:00:00", "2024-01-02 00:00:00"};
  // Only some members are set, so the rule covers both present and absent values.
  SavedPlaylistRule rule;
  rule.genre = "House";
  rule.year_from = -5;
  rule.year_to = 2000;
  SavedPlaylist smart{"2", "Smart", {}, rule, "c", "u"};
  p.playlists = {manual, smart};
  p.playback_session.queue_paths = {"/music/a.mp3", "tamber-track:9"};
  // The same paths in reverse order, so swapping the two queues would be noticed.
  p.playback_session.base_queue_paths = {"tamber-track:9", "/music/a.mp3"};
  p.playback_session.current_index = 1;
  p.playback_session.position_seconds = 12.5;
  p.playback_session.paused = true;
  p.playback_session.repeat_mode = RepeatMode::all;
  p.playback_session.shuffle_enabled = true;
  return p;
}

}  // namespace tamber::model_test
