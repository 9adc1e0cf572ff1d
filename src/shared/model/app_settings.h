#pragma once
// AppSettings: the sixteen user settings and their JSON form (snake_case keys only).

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "shared/model/enums.h"
#include "shared/json/json_reader.h"
#include "shared/result.h"

namespace tamber {

using EqualizerBands = std::array<float, 10>;

struct AppSettings {
  ThemeMode theme = ThemeMode::system;
  std::optional<std::string> accent_color;
  EqualizerPreset equalizer_preset = EqualizerPreset::flat;
  EqualizerBands equalizer_bands{};  // dB, lowest band first
  bool volume_leveling_enabled = false;
  AudioQuality playback_quality = AudioQuality::streaming;
  AudioQuality download_quality = AudioQuality::original;
  MetadataEditMode metadata_edit_mode = MetadataEditMode::tamber_only;
  LibrarySource library_source = LibrarySource::local_folders;
  std::optional<std::string> tamber_backend_url;
  std::optional<std::string> tamber_backend_username;
  std::optional<std::string> tamber_backend_password;
  std::uint32_t tracks_page_size = 50;
  std::optional<std::string> last_maintenance_at;
  std::optional<std::string> last_loudness_analysis_at;
  std::vector<std::string> library_roots;

  bool operator==(const AppSettings&) const = default;
};

// How tamber_backend_password is written.
enum class PasswordForm {
  include,  // command answers
  omit,     // stored JSON text (backend_bootstrap_cache): the password is written as null
};

// Field tables for the record engine (found by argument-dependent lookup), so
// other records can nest these.
const json::Schema<AppSettings>& json_schema(json::Tag<AppSettings>);

// Compact JSON object, all sixteen keys in declaration order.
// Nested form onto a writer positioned for a value.
void write_json(json::JsonWriter& w, const AppSettings& settings, PasswordForm password = PasswordForm::include);
std::string serialize_app_settings(const AppSettings& settings, PasswordForm password = PasswordForm::include);

// Text reader over a whole document (object or 16-element array form); errors end
// with " at line L column C".
Result<AppSettings> deserialize_app_settings(std::string_view text);

// Value reader over a parsed value (the `settings` argument of save_settings).
Result<AppSettings> deserialize_app_settings_value(const nlohmann::json& value);

// The stored form of the ten gains: "[0.0,...]", shortest 32-bit round-trip
// decimals, non-finite gains as null.
std::string serialize_equalizer_bands(const EqualizerBands& bands);

// Reads a whole text holding an array of exactly ten numbers (integers accepted),
// surrounded by optional white space.
Result<EqualizerBands> read_equalizer_bands_json(std::string_view text);

}  // namespace tamber
