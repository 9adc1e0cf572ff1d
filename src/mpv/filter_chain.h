#pragma once
// The audio filter chain mpv plays through: the leveling gain, then the ten-band
// equaliser, as one labelled lavfi filter. The texts are built by pure functions
// (tested byte for byte); the two functions at the end install them.

#include <optional>
#include <string>

#include "mpv/mpv_controller.h"
#include "shared/model/app_settings.h"
#include "shared/model/enums.h"
#include "shared/result.h"

namespace tamber::mpv {

// Fixed-point text of the value with `decimals` digits, rounded from its exact
// value with ties to even; never follows the process locale.
std::string format_fixed(double value, int decimals);

// Kept only when present, finite and at least 0.05 in magnitude; then clamped to
// -24 ... +24.
std::optional<float> normalize_leveling_gain(std::optional<float> gain_db);

// The ten gains of a preset (`custom` for manual); all zero for flat.
EqualizerBands equalizer_preset_bands(EqualizerPreset preset, const EqualizerBands& custom);
// min(1.5, 0.3 * max(0, largest gain)); the fixed presets' values are constants.
float equalizer_pre_gain(EqualizerPreset preset, const EqualizerBands& custom);

// `volume@tamber_gain=...`, present when leveling is on or a gain is stored.
std::optional<std::string> gain_filter_text(std::optional<float> gain_db, bool leveling_enabled);
// `volume=...dB,firequalizer=...`, absent for flat.
std::optional<std::string> equalizer_filter_text(EqualizerPreset preset, const EqualizerBands& custom);
// The value of `af`: `@tamber_filters:lavfi=[...]`, or none when no filter is
// present (then `af` is set to an empty array).
std::optional<std::string> audio_filter_chain_text(const MpvController& controller);

// Installs the whole chain on the connection (a checked `set_property af`).
Status apply_audio_filters(MpvController& controller, MpvConnection& connection);

// Stores the new gain and flag; while mpv runs, applies a gain change in place
// (falling back to a rebuild when mpv refuses) and rebuilds on a flag change.
// Nothing is sent when neither changed and mpv acknowledged the chain; after
// a send that failed, the same gain and flag rebuild the chain.
Status set_volume_leveling_gain(MpvController& controller, std::optional<float> gain_db,
                                bool leveling_enabled);

}  // namespace tamber::mpv
