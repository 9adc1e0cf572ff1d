#pragma once
// The library server's reply records (camelCase keys, read only) and the
// status record the program answers with (snake_case keys, written only).
//
// Every reader takes the bytes of one whole reply body: one JSON value with
// white space around it. Records read by keys or as an array of their fields
// in declaration order; unknown keys are skipped, a key given twice fails.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/json/json_reader.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::backend {

// ---------------------------------------------------------------------------
// GET /api/tamber/status

struct RawTamberRoot {
  std::string path;
};

struct RawTamberScan {
  std::optional<std::string> status;
};

struct RawTamberStatusResponse {
  bool enabled = false;
  std::optional<std::string> mode;
  bool scanning = false;
  std::uint64_t roots_configured = 0;
  std::vector<RawTamberRoot> roots;  // absent from an object: empty
  std::optional<std::uint64_t> track_count;
  std::optional<std::uint64_t> album_count;
  std::optional<std::uint64_t> artist_count;
  std::optional<RawTamberScan> last_scan;
  std::optional<LibraryChangeState> library_change;
};

struct BackendStatus {
  std::string url;
  bool reachable = true;
  bool enabled = false;
  std::optional<std::string> mode;
  bool scanning = false;
  std::uint64_t roots_configured = 0;
  std::vector<std::string> configured_roots;
  std::optional<std::uint64_t> track_count;
  std::optional<std::uint64_t> album_count;
  std::optional<std::uint64_t> artist_count;
  std::optional<std::string> last_scan_status;
  std::optional<LibraryChangeState> library_change;
  std::optional<std::string> error;

  bool operator==(const BackendStatus&) const = default;
};

Result<RawTamberStatusResponse> deserialize_raw_tamber_status_response(std::string_view body);
// The record a probe builds from a status reply read from `url`.
BackendStatus backend_status_from_reply(std::string url, const RawTamberStatusResponse& reply);
void write_json(json::JsonWriter& w, const BackendStatus& status);
// The thirteen keys, compact, none written as null.
std::string serialize_tamber_backend_status(const BackendStatus& status);
// The answer of get_tamber_backend_status.
std::string backend_status_response(BackendStatus status);

// ---------------------------------------------------------------------------
// GET /api/tamber/desktop/bootstrap

struct RawDesktopBootstrap {
  LibraryData library;
  std::vector<SavedPlaylist> playlists;
  PlaybackSession playback_session;
  std::optional<LibraryChangeState> library_change;
};

Result<RawDesktopBootstrap> deserialize_raw_desktop_bootstrap(std::string_view body);

// ---------------------------------------------------------------------------
// Albums, artists and songs of the server

struct RawSubsonicTrack {
  std::string id;
  std::optional<std::string> title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<std::string> album_artist;
  std::optional<double> duration;
  std::optional<double> duration_seconds;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint8_t> bit_depth;
  std::optional<std::int64_t> disc_number;
  std::optional<std::int64_t> track;
  std::optional<std::int64_t> bpm;
  std::optional<bool> bpm_overridden;
  std::optional<std::string> genre;
  std::optional<std::string> primary_genre;
  std::optional<std::vector<std::string>> source_tags;
  std::optional<bool> is_vinyl_rip;
  std::optional<std::int64_t> year;
  std::optional<std::string> suffix;
};

struct RawSubsonicAlbum {
  std::string id;
  std::optional<std::string> name;
  std::optional<std::string> title;
  std::optional<std::string> album;
  std::optional<std::string> artist;
};

struct RawSubsonicArtist {
  std::string id;
  std::string name;
  std::optional<std::string> artist_image_url;
};

struct RawAlbumInfo {
  std::optional<std::string> notes;
  std::optional<std::string> source_url;
};

struct RawArtistInfo {
  std::optional<std::string> biography;
  std::optional<std::string> source_url;
  std::optional<std::string> gender;
  std::optional<std::string> medium_image_url;
};

struct RawSubsonicAlbumDetail {
  std::vector<RawSubsonicTrack> song;
};

struct RawAlbumDetailPayload {
  RawSubsonicAlbumDetail album;
  std::optional<RawAlbumInfo> info;
};

struct RawArtistDetailPayload {
  RawSubsonicArtist artist;
  std::optional<RawArtistInfo> info;
};

struct RawTrackGain {
  float gain_db = 0;
};

Result<std::vector<RawSubsonicAlbum>> deserialize_raw_subsonic_album_list(std::string_view body);
Result<RawAlbumDetailPayload> deserialize_raw_album_detail_payload(std::string_view body);
Result<std::vector<RawSubsonicArtist>> deserialize_raw_subsonic_artist_list(std::string_view body);
Result<RawArtistDetailPayload> deserialize_raw_artist_detail_payload(std::string_view body);
Result<RawTrackGain> deserialize_raw_track_gain(std::string_view body);

// Field tables for the record engine (found by argument-dependent lookup).
const json::Schema<RawTamberRoot>& json_schema(json::Tag<RawTamberRoot>);
const json::Schema<RawTamberScan>& json_schema(json::Tag<RawTamberScan>);
const json::Schema<RawDesktopBootstrap>& json_schema(json::Tag<RawDesktopBootstrap>);
const json::Schema<RawSubsonicTrack>& json_schema(json::Tag<RawSubsonicTrack>);
const json::Schema<RawSubsonicAlbum>& json_schema(json::Tag<RawSubsonicAlbum>);
const json::Schema<RawSubsonicArtist>& json_schema(json::Tag<RawSubsonicArtist>);
const json::Schema<RawAlbumInfo>& json_schema(json::Tag<RawAlbumInfo>);
const json::Schema<RawArtistInfo>& json_schema(json::Tag<RawArtistInfo>);
const json::Schema<RawSubsonicAlbumDetail>& json_schema(json::Tag<RawSubsonicAlbumDetail>);
const json::Schema<RawAlbumDetailPayload>& json_schema(json::Tag<RawAlbumDetailPayload>);
const json::Schema<RawArtistDetailPayload>& json_schema(json::Tag<RawArtistDetailPayload>);
const json::Schema<RawTrackGain>& json_schema(json::Tag<RawTrackGain>);

}  // namespace tamber::backend
