#include "shared/model/bootstrap.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

void write_json(json::JsonWriter& w, const LibraryData& l) {
  w.begin_object();
  w.key("tracks");
  w.begin_array();
  for (const auto& t : l.tracks) write_json(w, t);
  w.end_array();
  w.key("track_count"); w.integer(l.track_count);
  w.key("album_count"); w.integer(l.album_count);
  w.key("artist_count"); w.integer(l.artist_count);
  w.end_object();
}

void write_json(json::JsonWriter& w, const std::optional<LibraryChangeState>& change) {
  if (!change) { w.null(); return; }
  w.begin_object();
  w.key("version"); w.integer(change->version);
  w.key("changedAt"); w.string(change->changed_at);
  w.key("changeSource"); write_opt(w, change->change_source);
  w.key("changeSummary"); write_opt(w, change->change_summary);
  w.end_object();
}

void write_json(json::JsonWriter& w, const BootstrapPayload& p, PasswordForm password) {
  w.begin_object();
  w.key("settings"); write_json(w, p.settings, password);
  w.key("library"); write_json(w, p.library);
  w.key("playlists");
  w.begin_array();
  for (const auto& pl : p.playlists) write_json(w, pl);
  w.end_array();
  w.key("playback_session"); write_json(w, p.playback_session);
  w.key("library_change"); write_json(w, p.library_change);
  w.end_object();
}

std::string serialize_library_data(const LibraryData& library) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, library);
  return out;
}

std::string serialize_library_change_state(const LibraryChangeState& change) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, std::optional<LibraryChangeState>(change));
  return out;
}

std::string serialize_bootstrap_payload(const BootstrapPayload& payload, PasswordForm password) {
  std::string out;
  // A track object is roughly 600 bytes; one allocation up front keeps large
  // libraries from regrowing the buffer many times.
  out.reserve(1024 + payload.library.tracks.size() * 640);
  json::JsonWriter w(out);
  write_json(w, payload, password);
  return out;
}

std::string bootstrap_payload_response(const BootstrapPayload& payload) {
  return serialize_bootstrap_payload(payload, PasswordForm::include);
}

}  // namespace tamber
