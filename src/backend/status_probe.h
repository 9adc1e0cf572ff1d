#pragma once
// What the library server holds: the status probe, and the desktop bootstrap
// (probe, then the whole library state) that backend mode shows.

#include <optional>
#include <string_view>

#include "backend/backend_records.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kStatusRoute = "/api/tamber/status";
inline constexpr std::string_view kBootstrapRoute = "/api/tamber/desktop/bootstrap";

// Probes the explicit URL (normalised) or the stored one. Every failure after
// the client is built reads "Unable to reach Tamber backend at {}" with the
// base URL, whatever the cause underneath.
Result<BackendStatus> fetch_backend_status(const AppSettings& settings, std::optional<std::string_view> explicit_url);

// Probe, then GET the bootstrap from the probe's URL; the payload carries the
// given settings and the normalised reply. Two requests when the server is
// enabled, one otherwise.
Result<BootstrapPayload> load_backend_bootstrap(const AppSettings& settings);

// Tracks sorted by path (bytes, stable); an empty base queue becomes a copy of
// the queue; the index limited to the queue; a position not above 0 becomes 0.
void normalize_backend_bootstrap(RawDesktopBootstrap& bootstrap);

}  // namespace tamber::backend
