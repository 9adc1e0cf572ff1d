#include "shared/model/command_args.h"

#include <string>

#include "shared/json/json_reader.h"

namespace tamber {

std::string invalid_args_text(std::string_view key, std::string_view command, std::string_view cause) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += cause;
  return text;
}

namespace {

Error rejection(std::string_view command, std::string_view key, std::string_view cause) {
  return Error(invalid_args_text(key, command, cause));
}

}  // namespace

Result<const nlohmann::json*> find_command_argument(std::string_view command, std::string_view key,
                                                    const CommandArgs& args) {
  std::string c(command);
  std::string k(key);
  if (key.empty()) {
    return rejection(command, key, "command " + c + " has an argument with no name with a non-optional value");
  }
  const nlohmann::json* body = args.json();
  if (body == nullptr) {
    return rejection(command, key,
                     "command " + c + " expected a value for key " + k + " but the IPC call used a bytes payload");
  }
  if (body->is_object()) {
    auto it = body->find(k);
    if (it != body->end()) return &*it;
  }
  return rejection(command, key, "command " + c + " missing required key " + k);
}

}  // namespace tamber

namespace tamber {

const json::Schema<NowPlayingMetadata>& json_schema(json::Tag<NowPlayingMetadata>) {
  using M = NowPlayingMetadata;
  static const json::Schema<M> schema("NowPlayingMetadata",
                                      {
                                          json::field<&M::title>("title"),
                                          json::field<&M::artist>("artist"),
                                          json::field<&M::album>("album"),
                                          json::field<&M::duration_seconds>("durationSeconds"),
                                          json::field<&M::elapsed_seconds>("elapsedSeconds"),
                                          json::field<&M::playing>("playing"),
                                          json::field<&M::artwork_data_url>("artworkDataUrl"),
                                          json::field<&M::preserve_artwork>("preserveArtwork"),
                                      });
  return schema;
}

const json::Schema<NowPlayingPlayback>& json_schema(json::Tag<NowPlayingPlayback>) {
  using P = NowPlayingPlayback;
  static const json::Schema<P> schema("NowPlayingPlayback",
                                      {
                                          json::field<&P::duration_seconds>("durationSeconds"),
                                          json::field<&P::elapsed_seconds>("elapsedSeconds"),
                                          json::field<&P::playing>("playing"),
                                      });
  return schema;
}

Result<NowPlayingMetadata> deserialize_now_playing_metadata(const nlohmann::json& value) {
  return json::read_value<NowPlayingMetadata>(value);
}

Result<NowPlayingPlayback> deserialize_now_playing_playback(const nlohmann::json& value) {
  return json::read_value<NowPlayingPlayback>(value);
}

namespace {

// Looks the argument up and reads it with the type's value reader; every failure
// becomes the invalid-args text.
template <class T>
Result<T> extract(std::string_view command, std::string_view key, const CommandArgs& args) {
  TAMBER_ASSIGN_OR_RETURN(const nlohmann::json* value, find_command_argument(command, key, args));
  Result<T> r = json::read_value<T>(*value);
  if (!r.ok()) return rejection(command, key, r.error().message());
  return r;
}

}  // namespace

Result<NowPlayingMetadata> now_playing_metadata_from_command(std::string_view command, std::string_view key,
                                                             const CommandArgs& args) {
  return extract<NowPlayingMetadata>(command, key, args);
}
Result<NowPlayingPlayback> now_playing_playback_from_command(std::string_view command, std::string_view key,
                                                             const CommandArgs& args) {
  return extract<NowPlayingPlayback>(command, key, args);
}
Result<AppSettings> app_settings_from_command(std::string_view command, std::string_view key,
                                              const CommandArgs& args) {
  return extract<AppSettings>(command, key, args);
}
Result<PlaybackSession> playback_session_from_command(std::string_view command, std::string_view key,
                                                      const CommandArgs& args) {
  return extract<PlaybackSession>(command, key, args);
}
Result<RepeatMode> repeat_mode_from_command(std::string_view command, std::string_view key,
                                            const CommandArgs& args) {
  return extract<RepeatMode>(command, key, args);
}
Result<TrackBpmAdjustment> track_bpm_adjustment_from_command(std::string_view command, std::string_view key,
                                                             const CommandArgs& args) {
  return extract<TrackBpmAdjustment>(command, key, args);
}
Result<MetadataEditMode> metadata_edit_mode_from_command(std::string_view command, std::string_view key,
                                                         const CommandArgs& args) {
  return extract<MetadataEditMode>(command, key, args);
}

}  // namespace tamber
