/*
 * Turns enrichment and cover-art records into JSON text. The public string functions all go
 * through write_optional, which sizes the output, then lets overload resolution pick the
 * write_json for the record's type, or writes null when there is no record. Absent optional
 * members are written as null rather than left out, so an object has the same keys whatever is
 * known.
 */
#include "shared/model/enrichment.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

void write_json(json::JsonWriter& w, const AlbumInfo& i) {
  w.begin_object();
  w.key("description"); write_opt(w, i.description);
  w.key("source_url"); write_opt(w, i.source_url);
  w.key("source"); w.string(i.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const ArtistInfo& i) {
  w.begin_object();
  w.key("description"); write_opt(w, i.description);
  w.key("source_url"); write_opt(w, i.source_url);
  w.key("gender");
  if (i.gender) write_enum(w, *i.gender); else w.null();
  w.key("source"); w.string(i.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const ArtistImage& i) {
  w.begin_object();
  w.key("url"); w.string(i.url);
  w.key("source"); w.string(i.source);
  w.end_object();
}

void write_json(json::JsonWriter& w, const CoverArt& c) {
  w.begin_object();
  w.key("data_url"); w.string(c.data_url);
  w.key("source"); w.string(c.source);
  w.end_object();
}

namespace {
// Room for the answer up front: a cover's data URL may be tens of MiB, and a
// string that grows by doubling would hold two copies while it moves.
template <class T>
std::size_t answer_size(const T&) {
  // Zero makes the reserve call ask for nothing; CoverArt and ArtistImage have non-template
  // overloads, which win over this template.
  return 0;
}
// The 64 covers keys, quotes and punctuation: {"data_url":"","source":""} is 27 bytes, which
// leaves 37 for characters that need escaping.
std::size_t answer_size(const CoverArt& c) { return c.data_url.size() + c.source.size() + 64; }
std::size_t answer_size(const ArtistImage& i) { return i.url.size() + i.source.size() + 64; }

template <class T>
std::string write_optional(const std::optional<T>& value) {
  std::string out;
  if (value) out.reserve(answer_size(*value));
  json::JsonWriter w(out);
  if (value) write_json(w, *value); else w.null();
  return out;
}
}  // namespace

// Wrapping the plain record in an optional copies it for the length of the call; a caller that
// already holds an optional avoids that through the overloads below.
std::string write_album_info_json(const AlbumInfo& info) { return write_optional(std::optional(info)); }
std::string write_artist_info_json(const ArtistInfo& info) { return write_optional(std::optional(info)); }
std::string write_artist_image_json(const ArtistImage& image) { return write_optional(std::optional(image)); }
std::string write_cover_art_json(const CoverArt& cover) { return write_optional(std::optional(cover)); }
std::string write_album_info_json(const std::optional<AlbumInfo>& info) { return write_optional(info); }
std::string write_artist_info_json(const std::optional<ArtistInfo>& info) { return write_optional(info); }
std::string write_artist_image_json(const std::optional<ArtistImage>& image) { return write_optional(image); }
std::string write_cover_art_json(const std::optional<CoverArt>& cover) { return write_optional(cover); }

}  // namespace tamber
