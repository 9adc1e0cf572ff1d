#pragma once
// The local library as the interface sees it: every track with its metadata
// overrides and its album's primary genre applied, in one fixed order, the
// three counts, and the whole bootstrap payload around them.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/database.h"
#include "shared/model/app_settings.h"
#include "shared/model/bootstrap.h"
#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

// The whole local state around the settings already read (the password
// added): library, playlists, saved session; no library change state.
Result<BootstrapPayload> load_bootstrap_payload(const std::filesystem::path& db_path, AppSettings settings);

// Every track in library order (album artist, album, disc, track, title, path).
Result<std::vector<Track>> load_library_tracks(Connection& db);

// True when `tracks` has a row with exactly this path.
Result<bool> is_library_track(const std::filesystem::path& db_path, const std::string& path);

// The first column of the first row of a parameterless statement.
Result<std::int64_t> query_count(Connection& db, std::string_view sql);

// One row of the 25-column library track query (also the album track query).
Result<Track> map_track_row(const Row& row);
// The same, filling a default-constructed record in place.
Status read_track_row(const Row& row, Track& track);

// Distinct effective track artists, exact text, empty ones left out: the
// result of kArtistCountQuery, counted over the tracks just read (the same
// rows, without a second join over the library).
std::uint64_t count_artists(const std::vector<Track>& tracks);
extern const std::string_view kArtistCountQuery;

// Distinct album identities among the tracks.
std::uint64_t count_albums(const std::vector<Track>& tracks);
// The text count_albums puts in its set, or none for a track without an
// album that is not blank.
std::optional<std::string> album_identity(const Track& track);
// "folder:<album folder>", "source:<tags>", "source:vinyl-rip" or "".
std::string album_variant_key(const Track& track);
// A folder name such as "CD 2", "Disc_1", "LP-1" or "Side A".
bool is_disc_folder_name(std::string_view name);

// The column list and joins both track queries share, for the album query.
extern const std::string kTrackQuerySelect;
// The whole library track query text (for benchmarks and probes).
std::string library_track_query();
// The same 25 columns and one more, the album-artist sort key (index 25);
// in library order, or only the rows of a WHERE clause when one is given.
std::string keyed_library_track_query(std::string_view where = {});
// The same rows in no particular order, for a reader that sorts them itself.
std::string unordered_keyed_library_track_query();

}  // namespace tamber::db
