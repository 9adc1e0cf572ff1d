#pragma once
// The local tracks of one album, overrides applied, in disc and track order
// (what an album tag refresh matches against a release).

#include <filesystem>
#include <optional>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

// Album and album artist are trimmed; stored values are matched exactly
// (case-sensitive, untrimmed). A blank album selects nothing; an absent or
// blank album artist selects the tracks whose album-artist key is empty.
Result<std::vector<Track>> load_album_tracks(const std::filesystem::path& db_path, std::string_view album,
                                             std::optional<std::string_view> album_artist);

// One row of the album track query: the same mapping as the library query's.
Result<Track> map_album_track_row(const Row& row);

}  // namespace tamber::db
