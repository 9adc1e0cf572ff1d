#pragma once
// The closed value lists of the data model. JSON and the settings table carry each
// value as its lower-case text; the declaration order is the order in which error
// texts list the values.

#include <array>
#include <optional>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include "shared/result.h"

namespace tamber {

enum class ThemeMode { system, light, dark };
enum class RepeatMode { off, one, all };
enum class AudioQuality { streaming, original };
enum class MetadataEditMode { tamber_only, write_to_files };
enum class LibrarySource { local_folders, tamber_backend };
enum class EqualizerPreset { flat, bass_boost, bass_treble_boost, vocal, treble_boost, lounge, manual };
// Only ever read (argument of adjust_track_bpm), never written; `double_` because
// `double` is a keyword (its text stays "double").
enum class TrackBpmAdjustment { half, double_, reset };

// Command results and the download progress event.
enum class AlbumMetadataRefreshStatus { matched, ambiguous, no_match, error };
enum class OfflineDownloadOperation { download, remove };
enum class OfflineDownloadStatus { running, completed, error };
// Enrichment records (artist info).
enum class ArtistGender { female, male, non_binary, other, not_applicable };

// The value texts of an enumeration, in declaration order.
template <class E>
struct EnumTexts;

#define TAMBER_ENUM_TEXTS(E, N, ...)                                  \
  template <>                                                         \
  struct EnumTexts<E> {                                               \
    static constexpr std::array<std::string_view, N> values{__VA_ARGS__}; \
  }

TAMBER_ENUM_TEXTS(ThemeMode, 3, "system", "light", "dark");
TAMBER_ENUM_TEXTS(RepeatMode, 3, "off", "one", "all");
TAMBER_ENUM_TEXTS(AudioQuality, 2, "streaming", "original");
TAMBER_ENUM_TEXTS(MetadataEditMode, 2, "tamber_only", "write_to_files");
TAMBER_ENUM_TEXTS(LibrarySource, 2, "local_folders", "tamber_backend");
TAMBER_ENUM_TEXTS(EqualizerPreset, 7, "flat", "bass_boost", "bass_treble_boost", "vocal",
                  "treble_boost", "lounge", "manual");
TAMBER_ENUM_TEXTS(TrackBpmAdjustment, 3, "half", "double", "reset");
TAMBER_ENUM_TEXTS(AlbumMetadataRefreshStatus, 4, "matched", "ambiguous", "no_match", "error");
TAMBER_ENUM_TEXTS(OfflineDownloadOperation, 2, "download", "remove");
TAMBER_ENUM_TEXTS(OfflineDownloadStatus, 3, "running", "completed", "error");
TAMBER_ENUM_TEXTS(ArtistGender, 5, "female", "male", "non_binary", "other", "not_applicable");

#undef TAMBER_ENUM_TEXTS

// The value's text, e.g. to_text(RepeatMode::one) == "one".
template <class E>
constexpr std::string_view to_text(E value) {
  return EnumTexts<E>::values[static_cast<std::size_t>(value)];
}

// Exact, case-sensitive match of a value text; nullopt for anything else.
template <class E>
constexpr std::optional<E> parse_enum(std::string_view text) {
  const auto& values = EnumTexts<E>::values;
  for (std::size_t i = 0; i < values.size(); ++i) {
    if (values[i] == text) return static_cast<E>(i);
  }
  return std::nullopt;
}

inline std::optional<ThemeMode> parse_theme_mode(std::string_view t) { return parse_enum<ThemeMode>(t); }
inline std::optional<EqualizerPreset> parse_equalizer_preset(std::string_view t) {
  return parse_enum<EqualizerPreset>(t);
}

// The unknown-variant error for `text`: "unknown variant `x`, expected `a` or `b`"
// (two values) or "..., expected one of `a`, `b`, `c`" (more).
template <class E>
Error unknown_variant_error(std::string_view text);

// Value reader of an enumeration over a parsed JSON value: a string holding a value
// text, or an object whose single member is a value text with the value null.
// Errors carry no position.
template <class E>
Result<E> deserialize_enum_value(const nlohmann::json& value);

}  // namespace tamber
