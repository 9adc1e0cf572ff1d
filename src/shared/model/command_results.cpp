/*
 * Turns the results of commands into JSON text, and reads audio devices and an mpv track list from
 * parsed values. Each result type has a write_json overload that writes one object onto a given
 * writer, so results can nest in one another. The public functions are thin: most pass their value
 * to write_one, which supplies the string and the writer.
 */
#include "shared/model/command_results.h"

#include <nlohmann/json.hpp>

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

const json::Schema<AudioDevice>& json_schema(json::Tag<AudioDevice>) {
  static const json::Schema<AudioDevice> schema("AudioDevice", {
                                                                   json::field<&AudioDevice::name>("name"),
                                                                   json::field<&AudioDevice::description>("description"),
                                                               });
  return schema;
}

Result<AudioDevice> deserialize_audio_device(const nlohmann::json& value) {
  return json::read_value<AudioDevice>(value);
}

// Elements are read through the AudioDevice table above, so a change there affects single devices
// and lists alike.
Result<std::vector<AudioDevice>> deserialize_audio_device_list(const nlohmann::json& array) {
  return json::read_value<std::vector<AudioDevice>>(array);
}

void write_json(json::JsonWriter& w, const AudioDevice& d) {
  w.begin_object();
  w.key("name"); w.string(d.name);
  w.key("description"); w.string(d.description);
  w.end_object();
}

// Each key is written even when its optional value is absent, so the set of keys stays the same in
// every playback state. The devices are written by the overload above.
void write_json(json::JsonWriter& w, const PlaybackState& s) {
  w.begin_object();
  w.key("path"); write_opt(w, s.path);
  w.key("paused"); w.boolean(s.paused);
  w.key("idle"); w.boolean(s.idle);
  w.key("position_seconds"); w.f64(s.position_seconds);
  w.key("duration_seconds"); w.f64(s.duration_seconds);
  w.key("playlist_position"); write_opt_int(w, s.playlist_position);
  w.key("volume"); w.f64(s.volume);
  w.key("muted"); w.boolean(s.muted);
  w.key("audio_device"); w.string(s.audio_device);
  w.key("audio_devices");
  w.begin_array();
  for (const auto& d : s.audio_devices) write_json(w, d);
  w.end_array();
  w.end_object();
}

void write_json(json::JsonWriter& w, const StartupPayload& p) {
  w.begin_object();
  // No PasswordForm is passed, so the nested write uses its overload's default. For a
  // BootstrapPayload that is PasswordForm::include, which means this text can hold the backend
  // password and should be handled accordingly.
  w.key("bootstrap"); write_json(w, p.bootstrap);
  w.key("startup_notice"); write_opt(w, p.startup_notice);
  w.key("offline_mode"); w.boolean(p.offline_mode);
  w.end_object();
}

void write_json(json::JsonWriter& w, const RuntimeInfo& i) {
  w.begin_object();
  w.key("app_version"); w.string(i.app_version);
  w.key("loudness_analysis_version"); w.integer(i.loudness_analysis_version);
  w.end_object();
}

void write_json(json::JsonWriter& w, const AlbumMetadataRefreshResult& r) {
  w.begin_object();
  w.key("status"); write_enum(w, r.status);
  w.key("album"); w.string(r.album);
  w.key("album_artist"); write_opt(w, r.album_artist);
  w.key("updated_track_count"); w.integer(r.updated_track_count);
  w.key("confidence"); write_opt_f64(w, r.confidence);
  w.key("release_title"); write_opt(w, r.release_title);
  w.key("release_artist"); write_opt(w, r.release_artist);
  w.key("source_url"); write_opt(w, r.source_url);
  w.key("message"); w.string(r.message);
  // As in the startup payload, the state is nested without a PasswordForm argument, so the default
  // applies here too.
  w.key("bootstrap"); write_json(w, r.bootstrap);
  w.end_object();
}

void write_json(json::JsonWriter& w, const OfflineDownload& d) {
  w.begin_object();
  w.key("track_path"); w.string(d.track_path);
  w.key("local_path"); w.string(d.local_path);
  w.key("content_type"); write_opt(w, d.content_type);
  w.key("quality"); write_enum(w, d.quality);
  w.key("file_size"); write_opt_int(w, d.file_size);
  w.key("downloaded_at"); w.string(d.downloaded_at);
  w.end_object();
}

// The track totals are plain integers and are written as numbers, while the byte counts of the
// current track are optional and go through write_opt_int. Nothing here compares completed with
// total; the values are written as the producer set them.
void write_json(json::JsonWriter& w, const OfflineDownloadProgress& p) {
  w.begin_object();
  w.key("operation"); write_enum(w, p.operation);
  w.key("status"); write_enum(w, p.status);
  w.key("total_tracks"); w.integer(p.total_tracks);
  w.key("completed_tracks"); w.integer(p.completed_tracks);
  w.key("current_track_path"); write_opt(w, p.current_track_path);
  w.key("current_track_downloaded_bytes"); write_opt_int(w, p.current_track_downloaded_bytes);
  w.key("current_track_total_bytes"); write_opt_int(w, p.current_track_total_bytes);
  w.key("error_message"); write_opt(w, p.error_message);
  w.end_object();
}

namespace {
// The call to write_json is resolved by the type of `value` when the template is instantiated. A
// new result type therefore needs only its own overload, declared in the type's namespace, to be
// usable here.
template <class T>
std::string write_one(const T& value) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, value);
  return out;
}
}  // namespace

// Shares its writer with the device list inside PlaybackState, so a device has the same form in
// both places.
std::string serialize_audio_device(const AudioDevice& device) { return write_one(device); }
std::string playback_state_response(const PlaybackState& state) { return write_one(state); }
std::string startup_payload_response(const StartupPayload& payload) { return write_one(payload); }
std::string runtime_info_response(const RuntimeInfo& info) { return write_one(info); }
std::string metadata_refresh_result_response(const AlbumMetadataRefreshResult& result) {
  return write_one(result);
}
std::string serialize_offline_download_progress(const OfflineDownloadProgress& progress) {
  return write_one(progress);
}

// Takes the whole list despite its singular name, and the result is always an array: "[]" for no
// downloads, and a one-element array for a single one.
std::string serialize_offline_download(const std::vector<OfflineDownload>& downloads) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (const auto& d : downloads) write_json(w, d);
  w.end_array();
  return out;
}

Result<std::vector<nlohmann::json>> deserialize_mpv_track_list(const nlohmann::json& array) {
  json::ValueSource src(array);
  json::ValueSource::ArrayState st;
  // The check has to come before the copy. An nlohmann value of another kind can be iterated too:
  // a plain 5 would yield a list holding 5, and an object would yield its member values without
  // their keys.
  TAMBER_TRY_STATUS(src.begin_array(st, "a sequence"));
  // Elements are copied as they are, with no look at their fields, so the list does not depend on
  // `array` afterwards and interpreting each entry is left to the caller.
  return std::vector<nlohmann::json>(array.begin(), array.end());
}

}  // namespace tamber
