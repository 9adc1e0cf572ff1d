#pragma once
// One track's plays, rating, favourite flag, BPM and leveling gain on the
// library server. The three library writes reload the library afterwards and
// answer the server's fresh state.

#include <cstdint>
#include <optional>
#include <string_view>

#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::backend {

Status scrobble_backend_track(const AppSettings& settings, std::string_view reference);
// A rating clamped to 0..5, none sent as 0.
Result<BootstrapPayload> rate_backend_track(const AppSettings& settings, std::string_view reference,
                                            std::optional<std::int64_t> rating);
Result<BootstrapPayload> favorite_backend_track(const AppSettings& settings, std::string_view reference, bool favorite);
// A BPM below 1 sent as 1, none as null.
Result<BootstrapPayload> save_backend_track_bpm(const AppSettings& settings, std::string_view reference,
                                                std::optional<std::int64_t> bpm, MetadataEditMode mode);
// The server's gain for the track; none when it answers 404.
Result<std::optional<float>> fetch_backend_track_gain(const AppSettings& settings, std::string_view reference);

}  // namespace tamber::backend
