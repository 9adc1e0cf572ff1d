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

// The server's photo of the artist: the list record's artistImageUrl, else
// the detail's, else its info's mediumImageUrl, resolved against the base
// URL and fetched as a data URL (credentials only for the server's own
// origin). A failed fetch answers the resolved URL itself. Source "backend".
Result<std::optional<ArtistImage>> fetch_backend_artist_image(const AppSettings& settings, const std::string& name);

// The body of the photo routes: a custom picture (media type and bytes), a
// request to drop the custom one, or neither (a refresh).
struct ArtistImageRequest {
  std::string name;
  std::optional<std::string> content_type{};
  std::optional<std::string> data_base64{};
  bool clear_manual = false;
  bool is_manual = false;
};

// POST of the request to `route`, then fetch_backend_artist_image.
Result<std::optional<ArtistImage>> change_backend_artist_image(const AppSettings& settings, std::string_view route,
                                                               const ArtistImageRequest& request);

inline constexpr std::string_view kArtistImageRoute = "/api/tamber/desktop/artist-image";
inline constexpr std::string_view kArtistImageRefreshRoute = "/api/tamber/desktop/artist-image/refresh";

}  // namespace tamber::artist
