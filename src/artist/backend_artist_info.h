#pragma once
// The library server's information about an artist (backend mode), and the
// request that has the server refresh its own copy first.

#include <optional>
#include <string>

#include "shared/model/app_settings.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::artist {

// The first artist of /api/artists whose trimmed name equals the trimmed
// name without regard to ASCII case, read from /api/artist/<id>; nothing when
// there is no such artist or the server has no information. Source "backend".
Result<std::optional<ArtistInfo>> fetch_backend_artist_info(const AppSettings& settings, const std::string& name);

// POST /api/tamber/desktop/artist-info/refresh, then fetch_backend_artist_info.
Result<std::optional<ArtistInfo>> refresh_backend_artist_info(const AppSettings& settings, const std::string& name);

}  // namespace tamber::artist
