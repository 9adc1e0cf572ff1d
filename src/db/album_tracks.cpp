/*
 * Reads one album's tracks through the shared track select, opening a connection for the call and
 * mapping rows with the library query's own mapper, so both produce the same Track.
 */
#include "db/album_tracks.h"

#include <string>

#include "db/library_query.h"
#include "shared/text.h"

namespace tamber::db {

Result<Track> map_album_track_row(const Row& row) { return map_track_row(row); }

Result<std::vector<Track>> load_album_tracks(const std::filesystem::path& db_path, std::string_view album,
                                             std::optional<std::string_view> album_artist) {
  // Opened first: an unopenable database is an error even for a blank album.
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  const std::string_view trimmed_album = trim_unicode_white_space(album);
  if (trimmed_album.empty()) return std::vector<Track>{};
  // An absent artist becomes an empty view, which is bound as empty text and not NULL; comparing
  // with NULL would match no row.
  const std::string_view trimmed_artist = album_artist ? trim_unicode_white_space(*album_artist) : std::string_view();
  // COALESCE takes the first value that is not NULL, so an override wins even when it is an empty
  // string.
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt, db.query(std::string(kTrackQuerySelect) +
                              "WHERE COALESCE(tmo.album, t.album, '') = ?1 "
                              "AND COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') = ?2 "
                              "ORDER BY COALESCE(tmo.disc_number, t.disc_number, 0) ASC, "
                              "COALESCE(tmo.track_number, t.track_number, 0) ASC, COALESCE(tmo.title, t.title) ASC, "
                              "t.path ASC",
                          trimmed_album, trimmed_artist));
  return stmt.all(map_album_track_row);
}

}  // namespace tamber::db
