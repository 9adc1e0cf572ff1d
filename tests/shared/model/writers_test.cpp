/*
 * Pins the exact JSON text that the model writers produce for the bootstrap payload, settings,
 * playback, downloads and enrichment records. Large expected texts are constants that
 * payload_golden joins into a full payload; smaller ones stand beside their checks. Together they
 * fix the key order, nulls for unset optionals, the number format and the handling of the
 * password. A changed key, order or number format in a writer therefore has to be matched by a
 * change here.
 */
#include <cmath>
#include <limits>

#include <gtest/gtest.h>

#include "shared/model/model.h"
#include "shared/model/model_fixtures.h"

namespace tamber {
namespace {

using model_test::full_track;
using model_test::minimal_track;
using model_test::small_payload;

// Band values keep a decimal point even when whole, and negative zero keeps its sign. The password
// is included because this is the default form; the cached form is derived from this text below.
constexpr const char* kSettingsGolden =
    R"({"theme":"dark","accent_color":"#aabbcc","equalizer_preset":"manual",)"
    R"("equalizer_bands":[0.0,1.5,-2.0,0.1,0.0,0.0,0.0,0.0,3.0,-0.0],"volume_leveling_enabled":true,)"
    R"("playback_quality":"streaming","download_quality":"original","metadata_edit_mode":"tamber_only",)"
    R"("library_source":"local_folders","tamber_backend_url":"http://server:4533",)"
    R"("tamber_backend_username":"ann","tamber_backend_password":"s3cret","tracks_page_size":100,)"
    R"("last_maintenance_at":null,"last_loudness_analysis_at":null,"library_roots":["/music"]})";

// Unset members are written as null, not left out, so the object has 26 keys whatever the track
// holds. The tag list is empty and the flags are false, since the reader refuses null for those.
constexpr const char* kMinimalTrackGolden =
    R"({"id":"1","path":"/music/a.mp3","album_id":null,"relative_path":null,"title":"A","artist":null,)"
    R"("album":null,"album_artist":null,"duration_seconds":null,"format":null,"sample_rate":null,)"
    R"("bit_depth":null,"disc_number":null,"track_number":null,"bpm":null,"bpm_overridden":false,)"
    R"("genre":null,"primary_genre":null,"source_tags":[],"is_vinyl_rip":false,"year":null,)"
    R"("added_at":null,"play_count":0,"last_played_at":null,"is_favorite":false,"rating":null})";

// An ordinary literal, because a raw string would not turn \xC3\xA9 into the two UTF-8 bytes of
// the accented letter. The writer passes those bytes through as they are but escapes quotes and
// the line break. Empty and repeated source tags are kept.
constexpr const char* kFullTrackGolden =
    "{\"id\":\"7\",\"path\":\"/music/A \\\"B\\\"/01.flac\",\"album_id\":\"al-1\",\"relative_path\":\"A/01.flac\","
    "\"title\":\"Line\\nbreak \xC3\xA9\",\"artist\":\"Artist\",\"album\":\"Album\",\"album_artist\":\"Album Artist\","
    "\"duration_seconds\":215,\"format\":\"FLAC\",\"sample_rate\":44100,\"bit_depth\":24,\"disc_number\":1,"
    "\"track_number\":-2,\"bpm\":128,\"bpm_overridden\":true,\"genre\":\"House\",\"primary_genre\":\"Electronic\","
    "\"source_tags\":[\"vinyl\",\"\",\"vinyl\"],\"is_vinyl_rip\":true,\"year\":1999,"
    "\"added_at\":\"2024-01-02 03:04:05\",\"play_count\":-3,\"last_played_at\":\"2024-02-03T04:05:06Z\","
    "\"is_favorite\":true,\"rating\":7}";

// The two entries cover a playlist without a rule, written as null, and one with a rule, whose
// unset filters are still spelled out.
constexpr const char* kPlaylistsGolden =
    R"([{"id":"1","name":"Mix","track_paths":["/music/a.mp3"],"rule":null,)"
    R"("created_at":"2024-01-01 00:00:00","updated_at":"2024-01-02 00:00:00"},)"
    R"({"id":"2","name":"Smart","track_paths":[],"rule":{"kind":"filtered_library","search":null,)"
    R"("artist":null,"genre":"House","vibe":null,"year_from":-5,"year_to":2000},"created_at":"c","updated_at":"u"}])";

// The two queues hold the same entries in opposite order, so a writer that swapped them would be
// caught.
constexpr const char* kSessionGolden =
    R"({"queue_paths":["/music/a.mp3","tamber-track:9"],"base_queue_paths":["tamber-track:9","/music/a.mp3"],)"
    R"("current_index":1,"position_seconds":12.5,"paused":true,"repeat_mode":"all","shuffle_enabled":true})";

// The whole payload is pinned byte for byte, not only as parsed JSON: the
// page reads large answers by their bytes and finds the track list by the
// key order `"tracks":[`, `{"id":` at each track and `],"track_count":` after
// the list (write_json(LibraryData) in shared/model/bootstrap.h). A change
// here is a change of that reader's input; ui/src/native/writerAnswers.test.ts
// reads the real writers' answers with it.
std::string payload_golden(const std::string& settings, const std::string& change) {
  // settings and change are pasted in as ready JSON, so change must be the text null or a complete
  // object.
  return std::string(R"({"settings":)") + settings + R"(,"library":{"tracks":[)" + kMinimalTrackGolden + "," +
         kFullTrackGolden + R"(],"track_count":2,"album_count":1,"artist_count":1},"playlists":)" +
         kPlaylistsGolden + R"(,"playback_session":)" + kSessionGolden + R"(,"library_change":)" + change + "}";
}

TEST(ModelWriters, SmallBootstrapPayloadMatchesGolden) {
  BootstrapPayload p = small_payload();
  EXPECT_EQ(serialize_bootstrap_payload(p), payload_golden(kSettingsGolden, "null"));
  // The command's answer must be the same bytes as the plain writer's output.
  EXPECT_EQ(bootstrap_payload_response(p), payload_golden(kSettingsGolden, "null"));

  // The change record uses camelCase keys, unlike the snake_case of the rest of the payload. Its
  // unset summary is written as null.
  p.library_change = LibraryChangeState{-5, "2024-05-06T07:08:09Z", "scan", std::nullopt};
  EXPECT_EQ(serialize_bootstrap_payload(p),
            payload_golden(kSettingsGolden,
                           R"({"version":-5,"changedAt":"2024-05-06T07:08:09Z","changeSource":"scan",)"
                           R"("changeSummary":null})"));
}

TEST(ModelWriters, CachedPayloadNeverCarriesThePassword) {
  BootstrapPayload p = small_payload();
  std::string settings = kSettingsGolden;
  // The search text includes the quotes, so eight characters are replaced: six for the password
  // and two quotes. The key stays and its value becomes a JSON null, not the string "null".
  settings.replace(settings.find(R"("s3cret")"), 8, "null");
  EXPECT_EQ(serialize_bootstrap_payload(p, PasswordForm::omit), payload_golden(settings, "null"));
  EXPECT_EQ(serialize_app_settings(p.settings, PasswordForm::omit), settings);
  // Without an explicit PasswordForm the password is written. Code that stores or passes on
  // settings has to ask for omit itself.
  EXPECT_EQ(serialize_app_settings(p.settings), kSettingsGolden);
}

TEST(ModelWriters, DefaultSettingsAndBands) {
  AppSettings s;
  EXPECT_EQ(serialize_app_settings(s),
            R"({"theme":"system","accent_color":null,"equalizer_preset":"flat",)"
            R"("equalizer_bands":[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0],"volume_leveling_enabled":false,)"
            R"("playback_quality":"streaming","download_quality":"original","metadata_edit_mode":"tamber_only",)"
            R"("library_source":"local_folders","tamber_backend_url":null,"tamber_backend_username":null,)"
            R"("tamber_backend_password":null,"tracks_page_size":50,"last_maintenance_at":null,)"
            R"("last_loudness_analysis_at":null,"library_roots":[]})");
  EXPECT_EQ(serialize_equalizer_bands(EqualizerBands{}), "[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
  EqualizerBands odd{};
  // JSON has no notation for infinity or NaN, so both become null and the other bands keep their
  // places.
  odd[0] = std::numeric_limits<float>::infinity();
  odd[1] = std::nanf("");
  // The band is a float. Widened to double it would print as 0.10000000149011612, so the expected
  // 0.1 shows that it is formatted at float precision.
  odd[2] = 0.1f;
  odd[3] = -12.0f;
  EXPECT_EQ(serialize_equalizer_bands(odd), "[null,null,0.1,-12.0,0.0,0.0,0.0,0.0,0.0,0.0]");
}

TEST(ModelWriters, SessionWritesEveryKeyEvenWhenEmpty) {
  EXPECT_EQ(serialize_playback_session(PlaybackSession{}),
            R"({"queue_paths":[],"base_queue_paths":[],"current_index":0,"position_seconds":0.0,)"
            R"("paused":false,"repeat_mode":"off","shuffle_enabled":false})");
  PlaybackSession s;
  s.position_seconds = std::numeric_limits<double>::quiet_NaN();
  // Only the one member is searched for, since the full text is pinned by the check above.
  EXPECT_NE(serialize_playback_session(s).find(R"("position_seconds":null)"), std::string::npos);
}

TEST(ModelWriters, CommandResults) {
  PlaybackState st;
  st.paused = true;
  st.idle = true;
  // A position that is not finite must still give valid JSON, so null is expected, while the
  // finite volume is written as 80.0.
  st.position_seconds = std::numeric_limits<double>::infinity();
  st.volume = 80.0;
  st.audio_device = "auto";
  EXPECT_EQ(playback_state_response(st),
            R"({"path":null,"paused":true,"idle":true,"position_seconds":null,"duration_seconds":0.0,)"
            R"("playlist_position":null,"volume":80.0,"muted":false,"audio_device":"auto","audio_devices":[]})");
  st.path = "/a.flac";
  st.playlist_position = 3;
  st.audio_devices = {{"auto", "System default"}};
  // Looks only at the part that changed from the text above. The closing brace is included, so
  // audio_devices must also stay the last key.
  EXPECT_NE(playback_state_response(st).find(
                R"("playlist_position":3,"volume":80.0,"muted":false,"audio_device":"auto",)"
                R"("audio_devices":[{"name":"auto","description":"System default"}]})"),
            std::string::npos);

  EXPECT_EQ(runtime_info_response({"1.2.3", 2}), R"({"app_version":"1.2.3","loudness_analysis_version":2})");

  EXPECT_EQ(serialize_offline_download({}), "[]");
  // The quality is written by its name, and an unknown content type or file size as null.
  EXPECT_EQ(serialize_offline_download({{"tamber-track:1", "/o/1.flac", std::nullopt, AudioQuality::original,
                                         std::nullopt, "2024-01-01"}}),
            R"([{"track_path":"tamber-track:1","local_path":"/o/1.flac","content_type":null,)"
            R"("quality":"original","file_size":null,"downloaded_at":"2024-01-01"}])");

  // The current track's members are left unset here and must still appear as null beside the error
  // text.
  OfflineDownloadProgress pr;
  pr.operation = OfflineDownloadOperation::remove;
  pr.status = OfflineDownloadStatus::error;
  pr.total_tracks = 2;
  pr.completed_tracks = 1;
  pr.error_message = "Disk full";
  EXPECT_EQ(serialize_offline_download_progress(pr),
            R"({"operation":"remove","status":"error","total_tracks":2,"completed_tracks":1,)"
            R"("current_track_path":null,"current_track_downloaded_bytes":null,)"
            R"("current_track_total_bytes":null,"error_message":"Disk full"})");

  StartupPayload sp;
  sp.startup_notice = "Offline";
  sp.offline_mode = true;
  std::string startup = startup_payload_response(sp);
  // rfind with position 0 can match only at the very start, so this is a prefix test that avoids
  // repeating the whole payload. The next check covers the end of the text, where the notice and
  // the offline flag follow the bootstrap object.
  EXPECT_EQ(startup.rfind(R"({"bootstrap":{"settings":)", 0), 0u);
  EXPECT_NE(startup.find(R"("library_change":null},"startup_notice":"Offline","offline_mode":true})"),
            std::string::npos);

  AlbumMetadataRefreshResult r;
  r.status = AlbumMetadataRefreshStatus::no_match;
  r.album = "Blue";
  r.confidence = std::numeric_limits<double>::quiet_NaN();
  r.message = "No release matched";
  std::string refresh = metadata_refresh_result_response(r);
  // A NaN confidence becomes null. The prefix stops inside the bootstrap object, whose contents
  // are pinned by the payload test.
  EXPECT_EQ(refresh.rfind(R"({"status":"no_match","album":"Blue","album_artist":null,"updated_track_count":0,)"
                          R"("confidence":null,"release_title":null,"release_artist":null,"source_url":null,)"
                          R"("message":"No release matched","bootstrap":{"settings":)",
                          0),
            0u);
}

TEST(ModelWriters, EnrichmentRecords) {
  EXPECT_EQ(write_album_info_json(AlbumInfo{std::nullopt, "https://x", "cache"}),
            R"({"description":null,"source_url":"https://x","source":"cache"})");
  // An empty optional is written as a bare null, not as an object full of nulls, so a reader can
  // tell "no record" from a record with unset members.
  EXPECT_EQ(write_album_info_json(std::optional<AlbumInfo>{}), "null");
  EXPECT_EQ(write_artist_info_json(ArtistInfo{"Bio", std::nullopt, ArtistGender::non_binary, "wikipedia"}),
            R"({"description":"Bio","source_url":null,"gender":"non_binary","source":"wikipedia"})");
  EXPECT_EQ(write_artist_info_json(ArtistInfo{std::nullopt, std::nullopt, std::nullopt, "musicbrainz"}),
            R"({"description":null,"source_url":null,"gender":null,"source":"musicbrainz"})");
  EXPECT_EQ(write_artist_image_json(ArtistImage{"data:image/png;base64,AA==", "backend"}),
            R"({"url":"data:image/png;base64,AA==","source":"backend"})");
  // The slashes of a data URL are written as they are, not as \/, which JSON would also allow.
  EXPECT_EQ(write_cover_art_json(CoverArt{"data:image/jpeg;base64,/9j=", "sidecar"}),
            R"({"data_url":"data:image/jpeg;base64,/9j=","source":"sidecar"})");
  EXPECT_EQ(write_cover_art_json(std::optional<CoverArt>{}), "null");
}

}  // namespace
}  // namespace tamber
