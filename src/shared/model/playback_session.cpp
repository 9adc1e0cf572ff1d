/*
 * Reads and writes the saved queue state. Both readers, from text and from a parsed value, use the
 * record engine with the one schema below, so they share its keys and defaults; writing is done by
 * hand in write_json and has to name the same keys.
 */
#include "shared/model/playback_session.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

const json::Schema<PlaybackSession>& json_schema(json::Tag<PlaybackSession>) {
  using S = PlaybackSession;
  // Built on the first call and shared afterwards; initialisation of a function-local static is
  // thread-safe, and the returned reference stays valid until the program ends.
  static const json::Schema<S> schema(
      "PlaybackSession",
      {
          json::field<&S::queue_paths>("queue_paths").with_default(),
          json::field<&S::base_queue_paths>("base_queue_paths").with_default(),
          json::field<&S::current_index>("current_index").with_default(),
          json::field<&S::position_seconds>("position_seconds").with_default(),
          // A stored text without `paused` restores as paused.
          json::field<&S::paused>("paused").with_default(true),
          json::field<&S::repeat_mode>("repeat_mode").with_default(),
          json::field<&S::shuffle_enabled>("shuffle_enabled").with_default(),
      });
  return schema;
}

Result<PlaybackSession> deserialize_playback_session(std::string_view text) {
  return json::read_text<PlaybackSession>(text);
}

Result<PlaybackSession> deserialize_playback_session_value(const nlohmann::json& value) {
  return json::read_value<PlaybackSession>(value);
}

// Every key is written, also when its value equals the default. For paused this is needed: a false
// that was left out would come back as true.
void write_json(json::JsonWriter& w, const PlaybackSession& s) {
  w.begin_object();
  w.key("queue_paths"); write_strings(w, s.queue_paths);
  w.key("base_queue_paths"); write_strings(w, s.base_queue_paths);
  w.key("current_index"); w.integer(s.current_index);
  w.key("position_seconds"); w.f64(s.position_seconds);
  w.key("paused"); w.boolean(s.paused);
  w.key("repeat_mode"); write_enum(w, s.repeat_mode);
  w.key("shuffle_enabled"); w.boolean(s.shuffle_enabled);
  w.end_object();
}

std::string serialize_playback_session(const PlaybackSession& session) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, session);
  return out;
}

}  // namespace tamber
