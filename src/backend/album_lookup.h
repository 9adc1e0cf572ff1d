#pragma once
// Finding the server's album for an album the interface names by its title,
// its album artist and its tracks, and reading the server's album list and
// album pages on the way. The caller lends its client and base URL; nothing
// is cached between lookups.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "backend/backend_records.h"
#include "platform/http_client.h"
#include "shared/model/app_settings.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kAlbumsRoute = "/api/albums";
inline constexpr std::string_view kAlbumNotFound = "Album not found in Tamber backend";

// The title is the first of name, title, album that holds a value (an empty
// one counts). Titles and artists compare trimmed, ASCII letters without
// regard to case; a blank or absent wanted artist matches any album.
bool match_backend_album(const RawSubsonicAlbum& album, std::string_view title,
                         const std::optional<std::string>& album_artist);

// "/api/album/" and the id percent-encoded as one segment.
std::string backend_album_detail_route(std::string_view album_id);

Result<std::vector<RawSubsonicAlbum>> fetch_backend_album_list(const http::Client& client,
                                                               const AppSettings& settings,
                                                               std::string_view base_url);
Result<RawAlbumDetailPayload> fetch_backend_album_detail(const http::Client& client, const AppSettings& settings,
                                                         std::string_view base_url, std::string_view album_id);

// Takes albums from the front of `albums` until one matches and gives it;
// the albums behind it stay for the next call.
std::optional<RawSubsonicAlbum> find_matching_backend_album(std::span<const RawSubsonicAlbum>& albums,
                                                            std::string_view title,
                                                            const std::optional<std::string>& album_artist);

// Adds the ids of the valid "tamber-track:" references among the paths.
void collect_backend_track_ids(const std::vector<std::string>& track_paths, std::unordered_set<std::string>& ids);

// With track ids: the first matching album whose page holds one of them, else
// the first matching album (each candidate's page read in turn; a failed
// page fails the lookup). Without: the first matching album, no page read.
Result<RawSubsonicAlbum> find_backend_album(const http::Client& client, const AppSettings& settings,
                                            std::string_view base_url, std::string_view title,
                                            const std::optional<std::string>& album_artist,
                                            const std::vector<std::string>& track_paths);

}  // namespace tamber::backend
