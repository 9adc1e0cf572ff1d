/*
 * Looks up a command's argument by key and words the rejection when it cannot be had.
 * record_from_command in the header calls the lookup first, then reads the found value as the
 * wanted type, and wraps a read error in the same text. The field tables for the now-playing
 * arguments, used by that second step, are here as well.
 */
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

// Takes the command before the key, while invalid_args_text takes the key first. Both are string
// views, so a mix-up would compile.
Error rejection(std::string_view command, std::string_view key, std::string_view cause) {
  return Error(invalid_args_text(key, command, cause));
}

}  // namespace

// The result points into the body held by `args`, so it is valid only while that object lives
// unchanged. A missing key in a call of save_settings for settings gives "invalid args `settings`
// for command `save_settings`: command save_settings missing required key settings".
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
  // A body that is not an object, such as the null of a default-constructed CommandArgs, falls
  // through to the missing-key text. A key that is present with a null value counts as found, and
  // the type's reader decides what null means.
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
  // These keys are spelled as in the NowPlayingMetadata table, so a rename has to be made in both.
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

}  // namespace tamber
