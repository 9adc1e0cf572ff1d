#include "shared/model/playback_session.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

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
