/*
 * Turns a track record into JSON and back by two separate routes. Reading is driven by a field
 * table that binds each key, with its aliases, to a struct member. Writing doesn't consult that
 * table: small helpers append literal keys and encoded values straight to the writer's buffer.
 * Both routes list the same 26 keys in the same order, so adding, renaming or moving a field means
 * changing both places together with the struct.
 */
#include "shared/model/track.h"

#include <charconv>
#include <type_traits>

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

// The order of the entries matters as well as their names, since a track may also be read from an
// array, where a value has no key and is known by its position. The aliases serve reading alone;
// write_json emits the snake_case names.
const json::Schema<Track>& json_schema(json::Tag<Track>) {
  using T = Track;
  // A function-local static: built at the first call, with initialisation guarded by the language
  // against concurrent first calls, and alive until program exit, so the returned reference can be
  // kept.
  static const json::Schema<T> schema(
      "Track",
      {
          json::field<&T::id>("id"),
          json::field<&T::path>("path"),
          json::field<&T::album_id>("album_id").alias("albumId").default_none(),
          json::field<&T::relative_path>("relative_path").alias("relativePath").default_none(),
          json::field<&T::title>("title"),
          json::field<&T::artist>("artist"),
          json::field<&T::album>("album"),
          json::field<&T::album_artist>("album_artist").alias("albumArtist"),
          json::field<&T::duration_seconds>("duration_seconds").alias("durationSeconds"),
          json::field<&T::format>("format"),
          json::field<&T::sample_rate>("sample_rate").alias("sampleRate").alias("samplingRate"),
          json::field<&T::bit_depth>("bit_depth").alias("bitDepth").alias("bitsPerSample"),
          json::field<&T::disc_number>("disc_number").alias("discNumber"),
          json::field<&T::track_number>("track_number").alias("trackNumber"),
          json::field<&T::bpm>("bpm"),
          json::field<&T::bpm_overridden>("bpm_overridden").alias("bpmOverridden").with_default(),
          json::field<&T::genre>("genre"),
          json::field<&T::primary_genre>("primary_genre").alias("primaryGenre"),
          json::field<&T::source_tags>("source_tags").alias("sourceTags").with_default(),
          json::field<&T::is_vinyl_rip>("is_vinyl_rip").alias("isVinylRip").with_default(),
          json::field<&T::year>("year"),
          json::field<&T::added_at>("added_at").alias("addedAt"),
          json::field<&T::play_count>("play_count").alias("playCount"),
          json::field<&T::last_played_at>("last_played_at").alias("lastPlayedAt"),
          json::field<&T::is_favorite>("is_favorite").alias("isFavorite").with_default(),
          json::field<&T::rating>("rating"),
      });
  return schema;
}

Result<Track> deserialize_track(std::string_view text) { return json::read_text<Track>(text); }

Result<std::vector<Track>> deserialize_track_list(std::string_view text) {
  return json::read_text<std::vector<Track>>(text);
}

namespace {

// The track list dominates a large payload, so a track is appended straight
// onto the writer's buffer with its keys as literals; values still go through
// the writer's escaping and number forms.
void put_text(std::string& out, std::string_view key, const std::string& v) {
  // The key arrives as ready JSON, with its quotes, colon and leading comma or brace, and is
  // appended unescaped. Pass literals only; the value alone is escaped.
  out += key;
  json::append_json_string(out, v);
}
void put_opt(std::string& out, std::string_view key, const std::optional<std::string>& v) {
  out += key;
  // An empty optional still writes its key, with null, so the object has the same keys for each
  // track.
  if (v) json::append_json_string(out, *v); else out += "null";
}
template <class Int>
void put_int(std::string& out, std::string_view key, Int v) {
  out += key;
  // The longest 64-bit values take 20 characters (-9223372036854775808, or 18446744073709551615
  // unsigned), so 24 always suffice and the error code of to_chars needs no check. No terminator
  // is written; the length comes from r.ptr.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, static_cast<std::size_t>(r.ptr - buf));
}
template <class Int>
void put_opt_int(std::string& out, std::string_view key, const std::optional<Int>& v) {
  // put_int appends the key itself, so the key is added here only in the null branch; adding it
  // before the test would write it twice.
  if (v) {
    // An 8-bit value such as bit_depth is widened to unsigned first, so 24 is written as the
    // number 24.
    if constexpr (std::is_same_v<Int, std::uint8_t>) put_int(out, key, static_cast<unsigned>(*v));
    else put_int(out, key, *v);
  } else {
    out += key;
    out += "null";
  }
}
void put_bool(std::string& out, std::string_view key, bool v) {
  out += key;
  out += v ? "true" : "false";
}

}  // namespace

// "id" stays the first key: the page finds each track of a large answer by
// `{"id":` (see write_json(LibraryData) in bootstrap.h).
void write_json(json::JsonWriter& w, const Track& t) {
  w.raw("");  // the separator before this value, and the writer's comma state after it
  // From here on the text bypasses the writer, which doesn't see these keys or braces. The
  // function must therefore leave exactly one complete, balanced object behind.
  std::string& out = w.buffer();
  // This literal carries the opening brace, which is why it has no leading comma; the later keys
  // each bring their own.
  put_text(out, "{\"id\":", t.id);
  put_text(out, ",\"path\":", t.path);
  put_opt(out, ",\"album_id\":", t.album_id);
  put_opt(out, ",\"relative_path\":", t.relative_path);
  put_text(out, ",\"title\":", t.title);
  put_opt(out, ",\"artist\":", t.artist);
  put_opt(out, ",\"album\":", t.album);
  put_opt(out, ",\"album_artist\":", t.album_artist);
  put_opt_int(out, ",\"duration_seconds\":", t.duration_seconds);
  put_opt(out, ",\"format\":", t.format);
  put_opt_int(out, ",\"sample_rate\":", t.sample_rate);
  put_opt_int(out, ",\"bit_depth\":", t.bit_depth);
  put_opt_int(out, ",\"disc_number\":", t.disc_number);
  put_opt_int(out, ",\"track_number\":", t.track_number);
  put_opt_int(out, ",\"bpm\":", t.bpm);
  put_bool(out, ",\"bpm_overridden\":", t.bpm_overridden);
  put_opt(out, ",\"genre\":", t.genre);
  put_opt(out, ",\"primary_genre\":", t.primary_genre);
  out += ",\"source_tags\":[";
  // The comma goes before each element but the first, so no tags give [] and two give ["a","b"].
  for (std::size_t i = 0; i < t.source_tags.size(); ++i) {
    if (i > 0) out += ',';
    json::append_json_string(out, t.source_tags[i]);
  }
  out += ']';
  put_bool(out, ",\"is_vinyl_rip\":", t.is_vinyl_rip);
  put_opt_int(out, ",\"year\":", t.year);
  put_opt(out, ",\"added_at\":", t.added_at);
  put_int(out, ",\"play_count\":", t.play_count);
  put_opt(out, ",\"last_played_at\":", t.last_played_at);
  put_bool(out, ",\"is_favorite\":", t.is_favorite);
  put_opt_int(out, ",\"rating\":", t.rating);
  out += '}';
}

std::string serialize_track(const Track& track) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, track);
  return out;
}

}  // namespace tamber
