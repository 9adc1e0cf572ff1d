/*
 * Turns each request struct into the JSON text of one object, with one to_body overload per
 * struct, so the argument's type picks the serialiser. Every overload runs through object(), which
 * owns the output string and the outer braces, while a lambda writes the pairs in order. Values go
 * out as the caller filled them: ids, names and ratings are not checked here, and the plain string
 * result leaves no way to report an error.
 */
#include "backend/request_bodies.h"

#include <cmath>

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber::backend {

using namespace model_detail;

namespace {

// fill writes only the inside of the object and must close any array or object it opens, because
// the end_object here is meant for the outer braces. A ScrobbleBody with id "a1" gives
// {"id":"a1"}.
template <class Fill>
std::string object(Fill fill) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  fill(w);
  w.end_object();
  return out;
}

// Writes into the array the caller has open, so it sets its own braces instead of using object(),
// which would start a separate string. A field added to TrackOverrideFields is not sent until it
// gets a line here.
void write_override(json::JsonWriter& w, const TrackOverrideUpdate& o) {
  w.begin_object();
  w.key("id"); w.string(o.id);
  w.key("title"); write_opt(w, o.title);
  w.key("artist"); write_opt(w, o.artist);
  w.key("album"); write_opt(w, o.album);
  w.key("albumArtist"); write_opt(w, o.album_artist);
  w.key("discNumber"); write_opt_int(w, o.disc_number);
  w.key("trackNumber"); write_opt_int(w, o.track_number);
  w.key("bpm"); write_opt_int(w, o.bpm);
  w.key("genre"); write_opt(w, o.genre);
  w.key("year"); write_opt_int(w, o.year);
  w.key("recordingMbid"); write_opt(w, o.recording_mbid);
  w.key("releaseTrackMbid"); write_opt(w, o.release_track_mbid);
  w.key("releaseMbid"); write_opt(w, o.release_mbid);
  w.key("releaseGroupMbid"); write_opt(w, o.release_group_mbid);
  w.key("confidence");
  // JSON has no spelling for NaN or infinity, so the number is written only after both tests pass;
  // the first also guards the dereference.
  if (o.confidence && std::isfinite(*o.confidence)) w.f64(*o.confidence);
  else w.null();
  w.end_object();
}

}  // namespace

std::string to_body(const TrackRatingBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("id"); w.string(b.id);
    w.key("rating"); w.integer(b.rating);
  });
}

std::string to_body(const TrackFavoriteBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("id"); w.string(b.id);
    w.key("starred"); w.boolean(b.starred);
  });
}

std::string to_body(const ScrobbleBody& b) {
  return object([&](json::JsonWriter& w) { w.key("id"); w.string(b.id); });
}

std::string to_body(const TrackBpmBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("id"); w.string(b.id);
    w.key("bpm"); write_opt_int(w, b.bpm);
    w.key("mode"); write_enum(w, b.mode);
  });
}

std::string to_body(const AlbumGenreBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("id"); w.string(b.id);
    w.key("genre"); write_opt(w, b.genre);
    w.key("mode"); write_enum(w, b.mode);
  });
}

std::string to_body(const AlbumSourceTagsBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("id"); w.string(b.id);
    w.key("sourceTags"); write_strings(w, b.source_tags);
    w.key("mode"); write_enum(w, b.mode);
  });
}

std::string to_body(const PlaylistCreateBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("name"); w.string(b.name);
    w.key("songIds"); write_strings(w, b.song_ids);
  });
}

// The two members are tested separately: a rename alone gives {"name":"Mix"}, with no songIds key.
// A present but empty song_ids still writes its key, so emptying a list stays distinct from not
// touching it.
std::string to_body(const PlaylistUpdateBody& b) {
  return object([&](json::JsonWriter& w) {
    if (b.name) { w.key("name"); w.string(*b.name); }
    if (b.song_ids) { w.key("songIds"); write_strings(w, *b.song_ids); }
  });
}

std::string to_body(const AlbumInfoRefreshBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("album"); w.string(b.album);
    w.key("artist"); write_opt(w, b.artist);
    w.key("description"); write_opt(w, b.description);
    w.key("sourceUrl"); write_opt(w, b.source_url);
  });
}

std::string to_body(const ArtistInfoRefreshBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("name"); w.string(b.name);
    w.key("description"); write_opt(w, b.description);
    w.key("sourceUrl"); write_opt(w, b.source_url);
    w.key("gender"); write_opt(w, b.gender);
  });
}

std::string to_body(const ArtistImageBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("name"); w.string(b.name);
    w.key("url"); write_opt(w, b.url);
    w.key("contentType"); write_opt(w, b.content_type);
    w.key("dataBase64"); write_opt(w, b.data_base64);
    w.key("clearManual"); w.boolean(b.clear_manual);
    w.key("isManual"); w.boolean(b.is_manual);
  });
}

std::string to_body(const AlbumMetadataRefreshBody& b) {
  return object([&](json::JsonWriter& w) {
    w.key("overrides");
    w.begin_array();
    // With no overrides the loop writes nothing and the body is {"overrides":[]}.
    for (const auto& o : b.overrides) write_override(w, o);
    w.end_array();
  });
}

}  // namespace tamber::backend
