/*
 * Turns rows of the local database into the records of the export. The mappers pair fields with
 * columns purely by position, so a SELECT and its mapper have to change together. The two loaders
 * open the database, run their own ordered SELECT and pass a mapper to stmt.all; the other mappers
 * serve statements prepared elsewhere. The first column that cannot be read ends the mapping with
 * its error.
 */
#include "db/export_reads.h"

#include "db/source_tags.h"

namespace tamber::db {

// Needs locals named out and row in a function returning a Result, since it returns on failure.
// The field's declared type picks the conversion: TAMBER_COL(rating, 2) reads column 2 as an
// optional 64-bit integer.
#define TAMBER_COL(field, index) TAMBER_ASSIGN_OR_RETURN(out.field, row.get<decltype(out.field)>(index))

// Names differ between table and record: path fills track_path, is_favorite fills favorite and
// added_at fills date_added.
Result<TrackAppStateExport> map_track_app_state_row(const Row& row) {
  TrackAppStateExport out;
  TAMBER_COL(track_path, 0);
  TAMBER_COL(favorite, 1);
  TAMBER_COL(rating, 2);
  TAMBER_COL(play_count, 3);
  TAMBER_COL(last_played_at, 4);
  TAMBER_COL(date_added, 5);
  return out;
}

// Several neighbouring columns share a type, so swapping file_size and file_modified_at would
// compile and export wrong values without an error.
Result<TrackLoudnessExport> map_track_loudness_row(const Row& row) {
  TrackLoudnessExport out;
  TAMBER_COL(track_path, 0);
  TAMBER_COL(integrated_lufs, 1);
  TAMBER_COL(true_peak_db, 2);
  TAMBER_COL(target_gain_db, 3);
  TAMBER_COL(file_size, 4);
  TAMBER_COL(file_modified_at, 5);
  TAMBER_COL(analysis_version, 6);
  TAMBER_COL(analyzed_at, 7);
  return out;
}

Result<TrackMetadataOverrideExport> map_override_row(const Row& row) {
  TrackMetadataOverrideExport out;
  TAMBER_COL(track_path, 0);
  TAMBER_COL(title, 1);
  TAMBER_COL(artist, 2);
  TAMBER_COL(album, 3);
  TAMBER_COL(album_artist, 4);
  TAMBER_COL(disc_number, 5);
  TAMBER_COL(track_number, 6);
  TAMBER_COL(bpm, 7);
  TAMBER_COL(genre, 8);
  // The field is a list while the column holds JSON text, so TAMBER_COL, which reads by the
  // field's type, does not fit. The text is read first and parsed only when not NULL; numbering
  // then resumes at 10.
  TAMBER_ASSIGN_OR_RETURN(const auto tags, row.get<std::optional<std::string>>(9));
  if (tags) out.source_tags = parse_source_tags_json(*tags);
  TAMBER_COL(year, 10);
  TAMBER_COL(recording_mbid, 11);
  TAMBER_COL(release_track_mbid, 12);
  TAMBER_COL(release_mbid, 13);
  TAMBER_COL(release_group_mbid, 14);
  TAMBER_COL(confidence, 15);
  TAMBER_COL(source, 16);
  TAMBER_COL(updated_at, 17);
  return out;
}

Result<ArtistImageExport> map_artist_image_row(const Row& row) {
  ArtistImageExport out;
  TAMBER_COL(name, 0);
  TAMBER_COL(url, 1);
  TAMBER_COL(fetched_at, 2);
  return out;
}

// Gender stays the stored text, without the parsing load_cached_artist_info does, so an unknown
// spelling is exported unchanged.
Result<ArtistInfoExport> map_artist_info_row(const Row& row) {
  ArtistInfoExport out;
  TAMBER_COL(name, 0);
  TAMBER_COL(description, 1);
  TAMBER_COL(source_url, 2);
  TAMBER_COL(gender, 3);
  TAMBER_COL(fetched_at, 4);
  return out;
}

Result<AlbumInfoExport> map_album_info_row(const Row& row) {
  AlbumInfoExport out;
  TAMBER_COL(key, 0);
  TAMBER_COL(description, 1);
  TAMBER_COL(source_url, 2);
  TAMBER_COL(fetched_at, 3);
  return out;
}

// Album comes before album artist; both are strings, so a statement listing them the other way
// round would go unnoticed.
Result<AlbumPrimaryGenreExport> map_album_primary_genre_row(const Row& row) {
  AlbumPrimaryGenreExport out;
  TAMBER_COL(album, 0);
  TAMBER_COL(album_artist, 1);
  TAMBER_COL(primary_genre, 2);
  TAMBER_COL(updated_at, 3);
  return out;
}

#undef TAMBER_COL

Result<std::vector<TrackAppStateExport>> load_track_app_states(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // The column order here is the one map_track_app_state_row counts on.
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT path, is_favorite, rating, play_count, last_played_at, added_at "
                                              "FROM tracks ORDER BY path"));
  return stmt.all(map_track_app_state_row);
}

// Takes rows of whatever analysis_version and carries the version along in the record.
Result<std::vector<TrackLoudnessExport>> load_all_track_loudness(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT track_path, integrated_lufs, true_peak_db, target_gain_db, "
                                              "file_size, file_modified_at, analysis_version, analyzed_at "
                                              "FROM track_loudness ORDER BY track_path"));
  return stmt.all(map_track_loudness_row);
}

}  // namespace tamber::db
