/*
 * Reads and writes the settings record as JSON. Reading is driven by one field table, which the
 * text reader and the value reader both use and which a record nesting the settings can reach too.
 * Writing goes key by key through write_json, and serialize_app_settings wraps that around a fresh
 * string. Key names stand in both the table and the writer, so a new setting has to be added to
 * both. The equalizer gains also have a bare array form with its own writer and reader.
 */
#include "shared/model/app_settings.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

const json::Schema<AppSettings>& json_schema(json::Tag<AppSettings>) {
  using S = AppSettings;
  // Built on the first call and kept until the program ends, so the returned reference stays
  // valid. The explicit defaults repeat the member initializers of AppSettings, for example 50u
  // here and 50 there, so change the two together.
  static const json::Schema<S> schema(
      "AppSettings",
      {
          json::field<&S::theme>("theme"),
          json::field<&S::accent_color>("accent_color").default_none(),
          json::field<&S::equalizer_preset>("equalizer_preset"),
          json::field<&S::equalizer_bands>("equalizer_bands").with_default(),
          json::field<&S::volume_leveling_enabled>("volume_leveling_enabled").with_default(),
          json::field<&S::playback_quality>("playback_quality").with_default(AudioQuality::streaming),
          json::field<&S::download_quality>("download_quality").with_default(AudioQuality::original),
          json::field<&S::metadata_edit_mode>("metadata_edit_mode").with_default(MetadataEditMode::tamber_only),
          json::field<&S::library_source>("library_source").with_default(LibrarySource::local_folders),
          json::field<&S::tamber_backend_url>("tamber_backend_url").default_none(),
          json::field<&S::tamber_backend_username>("tamber_backend_username").default_none(),
          json::field<&S::tamber_backend_password>("tamber_backend_password").default_none(),
          json::field<&S::tracks_page_size>("tracks_page_size").with_default(50u),
          json::field<&S::last_maintenance_at>("last_maintenance_at").default_none(),
          json::field<&S::last_loudness_analysis_at>("last_loudness_analysis_at").default_none(),
          json::field<&S::library_roots>("library_roots"),
      });
  return schema;
}

Result<AppSettings> deserialize_app_settings(std::string_view text) { return json::read_text<AppSettings>(text); }

Result<AppSettings> deserialize_app_settings_value(const nlohmann::json& value) {
  return json::read_value<AppSettings>(value);
}

Result<EqualizerBands> read_equalizer_bands_json(std::string_view text) {
  return json::read_text<EqualizerBands>(text);
}

void write_json(json::JsonWriter& w, const AppSettings& s, PasswordForm password) {
  w.begin_object();
  w.key("theme"); write_enum(w, s.theme);
  w.key("accent_color"); write_opt(w, s.accent_color);
  w.key("equalizer_preset"); write_enum(w, s.equalizer_preset);
  w.key("equalizer_bands");
  w.begin_array();
  // The gains go out through f32 because they are 32-bit values: 0.1f is written as 0.1, while
  // widening it to double first would give 0.10000000149011612.
  for (float band : s.equalizer_bands) w.f32(band);
  w.end_array();
  w.key("volume_leveling_enabled"); w.boolean(s.volume_leveling_enabled);
  w.key("playback_quality"); write_enum(w, s.playback_quality);
  w.key("download_quality"); write_enum(w, s.download_quality);
  w.key("metadata_edit_mode"); write_enum(w, s.metadata_edit_mode);
  w.key("library_source"); write_enum(w, s.library_source);
  w.key("tamber_backend_url"); write_opt(w, s.tamber_backend_url);
  w.key("tamber_backend_username"); write_opt(w, s.tamber_backend_username);
  w.key("tamber_backend_password");
  // The key is written in both forms, so omitting the password changes only the value and the
  // object keeps its sixteen keys.
  if (password == PasswordForm::omit) w.null(); else write_opt(w, s.tamber_backend_password);
  w.key("tracks_page_size"); w.integer(static_cast<std::uint64_t>(s.tracks_page_size));
  w.key("last_maintenance_at"); write_opt(w, s.last_maintenance_at);
  w.key("last_loudness_analysis_at"); write_opt(w, s.last_loudness_analysis_at);
  w.key("library_roots"); write_strings(w, s.library_roots);
  w.end_object();
}

std::string serialize_app_settings(const AppSettings& settings, PasswordForm password) {
  std::string out;
  // The writer appends to `out`, so the string has to be declared first and outlive the last
  // write.
  json::JsonWriter w(out);
  write_json(w, settings, password);
  return out;
}

std::string serialize_equalizer_bands(const EqualizerBands& bands) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (float band : bands) w.f32(band);
  w.end_array();
  return out;
}

}  // namespace tamber
