/*
 * Builds the text of mpv's audio filter chain from a controller's leveling gain and equalizer
 * settings, and sends it over a connection. The text functions touch no controller state;
 * `audio_filter_chain_text` joins their results, gain first, and `apply_audio_filters` replaces
 * the whole `af` property with them. `set_volume_leveling_gain` stores new leveling settings and
 * tries to change just the gain inside the running chain before falling back to a full
 * replacement. Both senders share `filters_applied`, which is true only after mpv has accepted the
 * last send.
 */
#include "mpv/filter_chain.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>

#include <fmt/format.h>


namespace tamber::mpv {
namespace {

// In Hz, in the order of the bands: index i here belongs to `bands[i]`.
constexpr std::array<int, 10> kBandCentres{32, 64, 125, 250, 500, 1000, 2000, 4000, 8000, 16000};

struct FixedPreset {
  EqualizerBands bands;
  float pre_gain;
};

// Null for flat and manual, which have no fixed curve; callers handle those two themselves. Other
// results point at statics and stay valid.
const FixedPreset* fixed_preset(EqualizerPreset preset) {
  static const FixedPreset bass_boost{{2.3f, 2.6f, 2.2f, 1.4f, 0.5f, 0.0f, 0.0f, -0.2f, -0.3f, 0.0f}, 0.78f};
  static const FixedPreset bass_treble_boost{{2.4f, 2.7f, 2.3f, 1.3f, 0.2f, -0.2f, 0.5f, 1.4f, 2.1f, 1.7f},
                                             0.81f};
  static const FixedPreset vocal{{-0.8f, -0.6f, -0.3f, 0.2f, 1.0f, 1.8f, 2.2f, 1.0f, 0.4f, -0.2f}, 0.66f};
  static const FixedPreset treble_boost{{-0.3f, -0.2f, 0.0f, 0.0f, 0.3f, 0.9f, 1.6f, 2.2f, 2.5f, 1.4f}, 0.75f};
  static const FixedPreset lounge{{1.2f, 1.4f, 1.0f, 0.5f, 0.2f, -0.3f, -0.8f, -0.2f, 0.2f, 0.4f}, 0.42f};
  switch (preset) {
    case EqualizerPreset::bass_boost: return &bass_boost;
    case EqualizerPreset::bass_treble_boost: return &bass_treble_boost;
    case EqualizerPreset::vocal: return &vocal;
    case EqualizerPreset::treble_boost: return &treble_boost;
    case EqualizerPreset::lounge: return &lounge;
    case EqualizerPreset::flat:
    case EqualizerPreset::manual: break;
  }
  return nullptr;
}

// A manual band that is not a number would make mpv refuse the whole chain
// (and with it every playback command); it plays as 0 dB, as it is stored.
EqualizerBands finite_bands(const EqualizerBands& bands) {
  EqualizerBands out = bands;
  for (auto& b : out)
    if (!std::isfinite(b)) b = 0.0f;
  return out;
}

// Used for both the full chain and the in-place command, so the two write a gain alike; no gain
// becomes "0.00dB".
std::string gain_text(std::optional<float> gain_db) {
  return format_fixed(gain_db.value_or(0.0f), 2) + "dB";
}

}  // namespace

std::string format_fixed(double value, int decimals) {
  // `to_chars` ignores the locale, so the decimal separator is a point even where the user's is a
  // comma, which would split a filter list. The largest double has 309 integer digits, so the
  // buffer leaves ample room.
  char buffer[512];
  auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, decimals);
  if (result.ec != std::errc()) return "0";
  return std::string(buffer, result.ptr);
}

// Dropping NaN here also keeps the caller's equality test meaningful, since NaN never equals
// itself. For example, 0.04 becomes no gain and -30 becomes -24.
std::optional<float> normalize_leveling_gain(std::optional<float> gain_db) {
  if (!gain_db || !std::isfinite(*gain_db) || std::fabs(*gain_db) < 0.05f) return std::nullopt;
  return std::clamp(*gain_db, -24.0f, 24.0f);
}

EqualizerBands equalizer_preset_bands(EqualizerPreset preset, const EqualizerBands& custom) {
  if (preset == EqualizerPreset::manual) return finite_bands(custom);
  if (const FixedPreset* p = fixed_preset(preset)) return p->bands;
  return EqualizerBands{};
}

float equalizer_pre_gain(EqualizerPreset preset, const EqualizerBands& custom) {
  if (const FixedPreset* p = fixed_preset(preset)) return p->pre_gain;
  if (preset != EqualizerPreset::manual) return 0.0f;
  const EqualizerBands bands = finite_bands(custom);
  const float largest = *std::max_element(bands.begin(), bands.end());
  // Only boosts count: a largest band of +4 dB gives 1.2, all cuts give 0, and the cap is reached
  // at +5 dB. The value is positive; the filter text negates it.
  return std::min(1.5f, 0.3f * std::max(0.0f, largest));
}

std::optional<std::string> gain_filter_text(std::optional<float> gain_db, bool leveling_enabled) {
  // With leveling on, the filter is present even at 0 dB, so a later gain has a labelled target to
  // change in place.
  if (!leveling_enabled && !gain_db) return std::nullopt;
  return "volume@tamber_gain=volume=" + gain_text(gain_db) + ":precision=float:eval=once";
}

std::optional<std::string> equalizer_filter_text(EqualizerPreset preset, const EqualizerBands& custom) {
  if (preset == EqualizerPreset::flat) return std::nullopt;
  const EqualizerBands bands = equalizer_preset_bands(preset, custom);
  const float pre_gain = equalizer_pre_gain(preset, custom);
  // The outer bands are repeated at 0 and 20000 Hz to extend the curve to both ends. Bass boost
  // starts "entry(0,2.3);entry(32,2.3)" after a volume of -0.8dB.
  std::string entries = "entry(0," + format_fixed(bands.front(), 1) + ")";
  for (std::size_t i = 0; i < bands.size(); ++i)
    entries += fmt::format(";entry({},{})", kBandCentres[i], format_fixed(bands[i], 1));
  entries += ";entry(20000," + format_fixed(bands.back(), 1) + ")";
  return "volume=" + format_fixed(-pre_gain, 1) + "dB,firequalizer=gain_entry='" + entries +
         "':delay=0.05:accuracy=4:zero_phase=on";
}

std::optional<std::string> audio_filter_chain_text(const MpvController& controller) {
  std::vector<std::string> filters;
  if (auto gain = gain_filter_text(controller.leveling_gain_db, controller.leveling_enabled))
    filters.push_back(std::move(*gain));
  if (auto eq = equalizer_filter_text(controller.preset, controller.custom_bands)) filters.push_back(std::move(*eq));
  if (filters.empty()) return std::nullopt;
  return "@tamber_filters:lavfi=[" + fmt::format("{}", fmt::join(filters, ",")) + "]";
}

Status apply_audio_filters(MpvController& controller, MpvConnection& connection) {
  // Stays an empty array when no filter is wanted, which clears the chain.
  MpvArg value = EmptyArray{};
  if (auto chain = audio_filter_chain_text(controller)) value = std::move(*chain);
  // Cleared before the request, so a failed send cannot leave the old chain marked as held.
  controller.filters_applied = false;
  auto reply = mpv_request(connection, {"set_property", {std::string("af"), std::move(value)}});
  if (!reply.ok()) return std::move(reply).error();
  controller.filters_applied = true;
  return ok_status();
}

Status set_volume_leveling_gain(MpvController& controller, std::optional<float> gain_db, bool leveling_enabled) {
  const std::optional<float> gain = normalize_leveling_gain(gain_db);
  const bool gain_unchanged = gain == controller.leveling_gain_db;
  const bool flag_unchanged = leveling_enabled == controller.leveling_enabled;
  // Read before the flag is cleared below; the in-place decision needs the earlier value.
  const bool held = controller.filters_applied;
  // Without mpv nothing can be sent: its launch applies the chain.
  if (gain_unchanged && flag_unchanged && (held || !controller.child)) return ok_status();

  // Each early error return below leaves this false, so repeating the call with the same values
  // tries again instead of returning at once.
  controller.filters_applied = false;
  controller.leveling_gain_db = gain;
  controller.leveling_enabled = leveling_enabled;

  TAMBER_TRY_STATUS(reap_exited_mpv(controller));
  if (!controller.child) return ok_status();

  TAMBER_ASSIGN_OR_RETURN(auto connection, open_mpv_connection(controller));

  // In place only over a chain mpv is known to hold; after a failed send what
  // it holds is unknown, and the whole chain goes again.
  if (!gain_unchanged && flag_unchanged && held) {
    auto in_place = mpv_request(connection, {"af-command",
                                             {std::string("tamber_filters"), std::string("volume"),
                                              gain_text(gain), std::string("volume@tamber_gain")}});
    if (in_place.ok()) {
      controller.filters_applied = true;
      return ok_status();
    }
  }
  return apply_audio_filters(controller, connection);
}

}  // namespace tamber::mpv
