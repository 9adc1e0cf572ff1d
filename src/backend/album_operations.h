#pragma once
// Whole-album work on the library server: the genre and source-tag edits
// (one write for the album, then a fresh bootstrap), the album description
// and its refresh, and the album tag refresh's track source and submission.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "backend/backend_records.h"
#include "db/track_edits.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/enrichment.h"
#include "shared/model/enums.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kAlbumGenreRoute = "/api/albums/genre";
inline constexpr std::string_view kAlbumSourceTagsRoute = "/api/albums/source-tags";
inline constexpr std::string_view kAlbumInfoRefreshRoute = "/api/tamber/desktop/album-info/refresh";
inline constexpr std::string_view kAlbumMetadataRefreshRoute = "/api/tamber/desktop/album-metadata-refresh";
inline constexpr std::string_view kInvalidMetadataRefreshReference =
    "Invalid backend track reference in metadata refresh";

// Finds the album (the track paths choose among albums of one title and
// artist), posts the genre (none as null) once, then reloads.
Result<BootstrapPayload> save_backend_album_genre(const AppSettings& settings, std::string_view album,
                                                  const std::optional<std::string>& album_artist,
                                                  const std::optional<std::string>& genre,
                                                  const std::vector<std::string>& track_paths, MetadataEditMode mode);
// The same with the source tags, sent unchanged and in order.
Result<BootstrapPayload> save_backend_album_source_tags(const AppSettings& settings, std::string_view album,
                                                        const std::optional<std::string>& album_artist,
                                                        const std::vector<std::string>& source_tags,
                                                        const std::vector<std::string>& track_paths,
                                                        MetadataEditMode mode);

// The description the server keeps for the first matching album: nothing
// when no album matches or its page has no info. Source "backend".
Result<std::optional<AlbumInfo>> fetch_backend_album_info(const AppSettings& settings, std::string_view album,
                                                          const std::optional<std::string>& artist);
// Asks the server to refresh its description of the album (the reply body is
// not read).
Status request_backend_album_info_refresh(const AppSettings& settings, std::string_view album,
                                          const std::optional<std::string>& artist);

// The server's songs as library tracks with "tamber-track:" paths.
std::vector<Track> collect_metadata_refresh_track_ids(std::vector<RawSubsonicTrack> songs);
// The tracks of the first matching server album, or "Album not found in
// Tamber backend".
Result<std::vector<Track>> load_backend_album_tracks(const AppSettings& settings, std::string_view album,
                                                     const std::optional<std::string>& album_artist);
// POSTs the override rows keyed by their server track ids; a row whose path
// is no reference stops it before anything is sent.
Status submit_album_metadata_refresh(const AppSettings& settings,
                                     const std::vector<db::TrackMetadataOverride>& overrides);

}  // namespace tamber::backend
