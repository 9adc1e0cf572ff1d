#pragma once
// Cover art of a server track from the library server's cover-art route.

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_client.h"
#include "shared/model/app_settings.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::backend {

// Image replies are read whole up to this size.
inline constexpr std::size_t kImageBodyCap = 32 * http::kMiB;

// The reply's Content-Type taken whole when every byte is a tab or visible
// ASCII; otherwise (or without the header) "image/jpeg".
std::string backend_image_content_type(const http::Response& response);

// A CoverArt with source "backend"; none when the server answers 404.
Result<std::optional<CoverArt>> fetch_backend_cover_art(const AppSettings& settings, std::string_view reference);

}  // namespace tamber::backend
