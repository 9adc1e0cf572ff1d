#include "shared/model/track.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

const json::Schema<Track>& json_schema(json::Tag<Track>) {
  using T = Track;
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

void write_json(json::JsonWriter& w, const Track& t) {
  w.begin_object();
  w.key("id"); w.string(t.id);
  w.key("path"); w.string(t.path);
  w.key("album_id"); write_opt(w, t.album_id);
  w.key("relative_path"); write_opt(w, t.relative_path);
  w.key("title"); w.string(t.title);
  w.key("artist"); write_opt(w, t.artist);
  w.key("album"); write_opt(w, t.album);
  w.key("album_artist"); write_opt(w, t.album_artist);
  w.key("duration_seconds"); write_opt_int(w, t.duration_seconds);
  w.key("format"); write_opt(w, t.format);
  w.key("sample_rate"); write_opt_int(w, t.sample_rate);
  w.key("bit_depth"); write_opt_int(w, t.bit_depth);
  w.key("disc_number"); write_opt_int(w, t.disc_number);
  w.key("track_number"); write_opt_int(w, t.track_number);
  w.key("bpm"); write_opt_int(w, t.bpm);
  w.key("bpm_overridden"); w.boolean(t.bpm_overridden);
  w.key("genre"); write_opt(w, t.genre);
  w.key("primary_genre"); write_opt(w, t.primary_genre);
  w.key("source_tags"); write_strings(w, t.source_tags);
  w.key("is_vinyl_rip"); w.boolean(t.is_vinyl_rip);
  w.key("year"); write_opt_int(w, t.year);
  w.key("added_at"); write_opt(w, t.added_at);
  w.key("play_count"); w.integer(t.play_count);
  w.key("last_played_at"); write_opt(w, t.last_played_at);
  w.key("is_favorite"); w.boolean(t.is_favorite);
  w.key("rating"); write_opt_int(w, t.rating);
  w.end_object();
}

std::string serialize_track(const Track& track) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, track);
  return out;
}

}  // namespace tamber
