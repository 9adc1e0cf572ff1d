#pragma once
// Records that exist only as command arguments, and the one extraction rule for
// every argument of a record or enumeration type.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "shared/model/app_settings.h"
#include "shared/model/enums.h"
#include "shared/model/playback_session.h"
#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

// The argument body of one command call: a parsed JSON value (normally an object
// of camelCase keys) or a raw bytes payload.
class CommandArgs {
 public:
  CommandArgs() = default;
  explicit CommandArgs(nlohmann::json value) : body_(std::move(value)) {}
  static CommandArgs bytes(std::vector<std::uint8_t> raw) {
    CommandArgs a;
    a.body_ = std::move(raw);
    return a;
  }

  bool is_bytes() const { return body_.index() == 1; }
  // nullptr for a bytes payload.
  const nlohmann::json* json() const { return std::get_if<0>(&body_); }

 private:
  std::variant<nlohmann::json, std::vector<std::uint8_t>> body_;
};

struct NowPlayingMetadata {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration_seconds;
  std::optional<double> elapsed_seconds;
  bool playing = false;
  std::optional<std::string> artwork_data_url;
  bool preserve_artwork = false;

  bool operator==(const NowPlayingMetadata&) const = default;
};

struct NowPlayingPlayback {
  std::optional<double> duration_seconds;
  std::optional<double> elapsed_seconds;
  bool playing = false;

  bool operator==(const NowPlayingPlayback&) const = default;
};

const json::Schema<NowPlayingMetadata>& json_schema(json::Tag<NowPlayingMetadata>);
const json::Schema<NowPlayingPlayback>& json_schema(json::Tag<NowPlayingPlayback>);

// Value readers (camelCase keys only).
Result<NowPlayingMetadata> deserialize_now_playing_metadata(const nlohmann::json& value);
Result<NowPlayingPlayback> deserialize_now_playing_playback(const nlohmann::json& value);

// "invalid args `key` for command `command`: cause"
std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause);

// Finds the argument value by key (no-name, bytes-payload and missing-key texts);
// the error is already wrapped in the invalid-args text.
Result<const nlohmann::json*> find_command_argument(std::string_view command, std::string_view key,
                                                    const CommandArgs& args);

// Extraction of one record or enumeration argument: the value, or the
// invalid-args rejection text as the error's message.
template <class T>
Result<T> record_from_command(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const nlohmann::json* value, find_command_argument(command, key, args));
  Result<T> r = json::read_value<T>(*value);
  if (!r.ok()) return Error(invalid_args_text(key, command, r.error().message()));
  return r;
}

// By the names of the records, with the keys the commands use them under:
// metadata, playback, settings, session, repeatMode, adjustment, mode.
inline constexpr auto now_playing_metadata_from_command = record_from_command<NowPlayingMetadata>;
inline constexpr auto now_playing_playback_from_command = record_from_command<NowPlayingPlayback>;
inline constexpr auto app_settings_from_command = record_from_command<AppSettings>;
inline constexpr auto playback_session_from_command = record_from_command<PlaybackSession>;
inline constexpr auto repeat_mode_from_command = record_from_command<RepeatMode>;
inline constexpr auto track_bpm_adjustment_from_command = record_from_command<TrackBpmAdjustment>;
inline constexpr auto metadata_edit_mode_from_command = record_from_command<MetadataEditMode>;

}  // namespace tamber
