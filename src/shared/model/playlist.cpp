#include "shared/model/playlist.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

void write_json(json::JsonWriter& w, const SavedPlaylistRule& r) {
  w.begin_object();
  w.key("kind"); w.string("filtered_library");
  w.key("search"); write_opt(w, r.search);
  w.key("artist"); write_opt(w, r.artist);
  w.key("genre"); write_opt(w, r.genre);
  w.key("vibe"); write_opt(w, r.vibe);
  w.key("year_from"); write_opt_int(w, r.year_from);
  w.key("year_to"); write_opt_int(w, r.year_to);
  w.end_object();
}

void write_json(json::JsonWriter& w, const SavedPlaylist& p) {
  w.begin_object();
  w.key("id"); w.string(p.id);
  w.key("name"); w.string(p.name);
  w.key("track_paths"); write_strings(w, p.track_paths);
  w.key("rule");
  if (p.rule) write_json(w, *p.rule); else w.null();
  w.key("created_at"); w.string(p.created_at);
  w.key("updated_at"); w.string(p.updated_at);
  w.end_object();
}

std::string serialize_saved_playlist_rule(const SavedPlaylistRule& rule) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, rule);
  return out;
}

std::string serialize_saved_playlist(const SavedPlaylist& playlist) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, playlist);
  return out;
}

}  // namespace tamber
