/*
 * Plain value types hold what a command found out, and the declared writers turn them into JSON:
 * write_json adds a record to a writer that is already in use, while the *_response and
 * serialize_* functions return a string. Member defaults let the filling code set only what it
 * knows, and std::optional keeps an unknown value apart from zero or empty text. In the other
 * direction, the deserialize functions take values that are already parsed and answer with a
 * Result, which carries either the value or an error.
 */
#pragma once
// Records that commands answer with, the offline-download progress payload, and
// mpv's output devices. Written with snake_case keys; only AudioDevice is read.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/model/bootstrap.h"
#include "shared/model/enums.h"
#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

struct AudioDevice {
  std::string name;
  std::string description;

  bool operator==(const AudioDevice&) const = default;
};

struct PlaybackState {
  std::optional<std::string> path;
  bool paused = false;
  bool idle = false;
  double position_seconds = 0.0;
  double duration_seconds = 0.0;
  // 0 is a position of its own, so having no position needs nullopt.
  std::optional<std::uint64_t> playlist_position;
  double volume = 80.0;
  bool muted = false;
  std::string audio_device;
  std::vector<AudioDevice> audio_devices;

  // Doubles are compared exactly and audio_devices element by element in order: a position of 10.0
  // against 10.01, or the same devices listed in another order, makes two states unequal.
  bool operator==(const PlaybackState&) const = default;
};

struct StartupPayload {
  BootstrapPayload bootstrap;
  std::optional<std::string> startup_notice;
  bool offline_mode = false;

  bool operator==(const StartupPayload&) const = default;
};

struct RuntimeInfo {
  std::string app_version;
  // A default-constructed record already carries 2 here, so code that fills only app_version still
  // reports this number.
  std::int64_t loudness_analysis_version = 2;

  bool operator==(const RuntimeInfo&) const = default;
};

struct AlbumMetadataRefreshResult {
  // The initialiser matters: matched is the first enumerator, so a zeroed status would report a
  // match that was never made.
  AlbumMetadataRefreshStatus status = AlbumMetadataRefreshStatus::no_match;
  std::string album;
  std::optional<std::string> album_artist;
  std::uint64_t updated_track_count = 0;
  std::optional<double> confidence;
  std::optional<std::string> release_title;
  std::optional<std::string> release_artist;
  std::optional<std::string> source_url;
  std::string message;
  BootstrapPayload bootstrap;

  bool operator==(const AlbumMetadataRefreshResult&) const = default;
};

struct OfflineDownload {
  std::string track_path;  // tamber-track:<id>
  std::string local_path;
  std::optional<std::string> content_type;
  // Set explicitly because streaming, not original, is the enumerator with value 0.
  AudioQuality quality = AudioQuality::original;
  std::optional<std::uint64_t> file_size;
  std::string downloaded_at;

  bool operator==(const OfflineDownload&) const = default;
};

struct OfflineDownloadProgress {
  OfflineDownloadOperation operation = OfflineDownloadOperation::download;
  OfflineDownloadStatus status = OfflineDownloadStatus::running;
  // Both counts are unsigned: total_tracks - completed_tracks wraps to a huge number if the second
  // is ever the larger, as in 2 - 3.
  std::uint64_t total_tracks = 0;
  std::uint64_t completed_tracks = 0;
  std::optional<std::string> current_track_path;
  // nullopt is distinct from 0, which is a real count of bytes.
  std::optional<std::uint64_t> current_track_downloaded_bytes;
  std::optional<std::uint64_t> current_track_total_bytes;
  std::optional<std::string> error_message;

  bool operator==(const OfflineDownloadProgress&) const = default;
};

// Field tables for the record engine (found by argument-dependent lookup), so
// other records can nest these.
const json::Schema<AudioDevice>& json_schema(json::Tag<AudioDevice>);

void write_json(json::JsonWriter& w, const AudioDevice& device);
void write_json(json::JsonWriter& w, const PlaybackState& state);
void write_json(json::JsonWriter& w, const StartupPayload& payload);
void write_json(json::JsonWriter& w, const RuntimeInfo& info);
void write_json(json::JsonWriter& w, const AlbumMetadataRefreshResult& result);
void write_json(json::JsonWriter& w, const OfflineDownload& download);
void write_json(json::JsonWriter& w, const OfflineDownloadProgress& progress);

std::string serialize_audio_device(const AudioDevice& device);
std::string playback_state_response(const PlaybackState& state);
std::string startup_payload_response(const StartupPayload& payload);
std::string runtime_info_response(const RuntimeInfo& info);
std::string metadata_refresh_result_response(const AlbumMetadataRefreshResult& result);
// A JSON array of the downloads ("[]" when empty).
std::string serialize_offline_download(const std::vector<OfflineDownload>& downloads);
std::string serialize_offline_download_progress(const OfflineDownloadProgress& progress);

// Value readers over mpv's property values (already parsed).
Result<AudioDevice> deserialize_audio_device(const nlohmann::json& value);
// mpv's audio-device-list: every element must be a device, or the whole list fails.
Result<std::vector<AudioDevice>> deserialize_audio_device_list(const nlohmann::json& array);
// mpv's track-list: its elements unchanged and in order.
Result<std::vector<nlohmann::json>> deserialize_mpv_track_list(const nlohmann::json& array);

}  // namespace tamber
