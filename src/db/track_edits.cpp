/*
 * Writes user edits and metadata matches to the library database, leaving the audio files alone.
 * The public writers open their own connection from the path, after checking those arguments that
 * can be refused without the database. Edits to tracks' play data go to the tracks table, while
 * replacement values go to track_metadata_overrides, one row per track path, and
 * album_primary_genres. Functions that change a list of tracks or an album do so in one
 * transaction and commit as their last step, so a failure on the way returns before the commit.
 */
#include "db/track_edits.h"

#include <cmath>
#include <limits>

#include "db/database.h"
#include "db/source_tags.h"
#include "shared/text.h"

namespace tamber::db {
namespace {

std::string trimmed(std::string_view text) { return std::string(trim_unicode_white_space(text)); }

// The trimmed text, or nullopt when nothing is left.
std::optional<std::string> non_blank(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  auto t = trimmed(*text);
  if (t.empty()) return std::nullopt;
  return t;
}

// Runs one prepared statement once per path, with the path as ?1 and, if given, the same second
// value as ?2. It stops at the first failure and leaves the transaction to the caller, which must
// not commit then. An empty list of paths runs nothing.
Status run_for_each_path(Connection& db, std::string_view sql, const std::vector<std::string>& paths,
                         const std::optional<std::string>& second) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.prepare(sql));
  for (const auto& path : paths) {
    TAMBER_TRY_STATUS(stmt.bind(1, path));
    if (second) TAMBER_TRY_STATUS(stmt.bind(2, *second));
    TAMBER_TRY_STATUS(stmt.run());
    // The statement is reused, so it must be reset before the next path is bound.
    TAMBER_TRY_STATUS(stmt.reset());
  }
  return {};
}

}  // namespace

Result<std::optional<std::int64_t>> adjusted_bpm(std::optional<std::int64_t> base, TrackBpmAdjustment adjustment) {
  switch (adjustment) {
    case TrackBpmAdjustment::reset:
      return std::optional<std::int64_t>{};
    case TrackBpmAdjustment::half: {
      if (!base) return Error(std::string(kNoBpmAvailable));
      // Halves round away from zero and the result is at least 1: 175 gives 87.5 and then 88, and
      // 1 gives 0.5 and then 1.
      const double half = std::max(std::round(static_cast<double>(*base) * 0.5), 1.0);
      return std::optional<std::int64_t>{static_cast<std::int64_t>(half)};
    }
    case TrackBpmAdjustment::double_: {
      if (!base) return Error(std::string(kNoBpmAvailable));
      std::int64_t doubled;
      // Doubling saturates at the limits of the type instead of overflowing, which would be
      // undefined for signed integers.
      if (__builtin_mul_overflow(*base, std::int64_t{2}, &doubled))
        doubled = *base > 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
      // Keeps the result at 1 or more: a base of 0 doubles to 0 and is returned as 1, as is a
      // negative base, while 1 gives 2.
      return std::optional<std::int64_t>{doubled < 2 ? 1 : doubled};
    }
  }
  return Error(std::string(kNoBpmAvailable));
}

// The number of changed rows is not checked, so a path without a track counts as success here,
// unlike in the rating and favourite updates.
Status increment_play_count(const std::filesystem::path& db_path, const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "UPDATE tracks SET play_count = play_count + 1, last_played_at = CURRENT_TIMESTAMP WHERE path = ?1",
      track_path));
  return {};
}

Status update_track_rating(const std::filesystem::path& db_path, const std::string& track_path,
                           std::optional<std::int64_t> rating) {
  // 1 and 5 are accepted, 0 and 6 refused before the database is opened. An absent rating passes
  // the check and is written as it is.
  if (rating && (*rating < 1 || *rating > 5)) return Error(std::string(kRatingOutOfRange));
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto changed, db.execute("UPDATE tracks SET rating = ?2 WHERE path = ?1", track_path, rating));
  // No row changed means that no track has this path; the UPDATE itself does not fail in that
  // case.
  if (changed == 0) return Error(std::string(kTrackNotFound));
  return {};
}

Status update_track_favorite(const std::filesystem::path& db_path, const std::string& track_path, bool favorite) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto changed,
                          db.execute("UPDATE tracks SET is_favorite = ?2 WHERE path = ?1", track_path, favorite));
  if (changed == 0) return Error(std::string(kTrackNotFound));
  return {};
}

// Starts from the override if there is one, so adjustments build on each other: a file at 120
// halves to 60, then to 30. A reset yields no value, which clears the override and brings 120
// back.
Status apply_bpm_adjustment(const std::filesystem::path& db_path, const std::string& track_path,
                            TrackBpmAdjustment adjustment) {
  std::optional<std::int64_t> base;
  {
    // The inner scope closes this statement and connection before write_bpm_override opens its
    // own.
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    // Rounding comes before the cast because a cast alone truncates: 127.6 would read as 127
    // instead of 128. The override is a subquery, so a track without an override row still returns
    // its row, with NULL in the second column.
    TAMBER_ASSIGN_OR_RETURN(
        auto stmt,
        db.query("SELECT CAST(ROUND(t.bpm) AS INTEGER) AS raw_bpm, "
                 "(SELECT CAST(ROUND(o.bpm) AS INTEGER) FROM track_metadata_overrides o "
                 "WHERE o.track_path = t.path) AS bpm_override FROM tracks t WHERE t.path = ?1",
                 track_path));
    using Pair = std::pair<std::optional<std::int64_t>, std::optional<std::int64_t>>;
    TAMBER_ASSIGN_OR_RETURN(auto bpms, stmt.single([](const Row& row) -> Result<Pair> {
      TAMBER_ASSIGN_OR_RETURN(auto raw, row.get<std::optional<std::int64_t>>(0));
      TAMBER_ASSIGN_OR_RETURN(auto over, row.get<std::optional<std::int64_t>>(1));
      return Pair{raw, over};
    }));
    base = bpms.second ? bpms.second : bpms.first;
  }
  TAMBER_ASSIGN_OR_RETURN(auto value, adjusted_bpm(base, adjustment));
  return write_bpm_override(db_path, track_path, value);
}

Status write_bpm_override(const std::filesystem::path& db_path, const std::string& track_path,
                          std::optional<std::int64_t> bpm) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  if (bpm) {
    // Repeats the lower limit of adjusted_bpm for callers that pass a BPM directly: 0 and negative
    // values are stored as 1.
    const std::int64_t stored = *bpm < 2 ? 1 : *bpm;
    // On conflict only the BPM, source and time change, so a title or genre override in the same
    // row survives.
    TAMBER_TRY_STATUS(db.execute(
        "INSERT INTO track_metadata_overrides (track_path, bpm, source, updated_at) "
        "VALUES (?1, ?2, 'user', CURRENT_TIMESTAMP) ON CONFLICT(track_path) DO UPDATE SET "
        "bpm = excluded.bpm, source = 'user', updated_at = excluded.updated_at",
        track_path, stored));
  } else {
    // Clears the column rather than deleting the row, which may hold other overrides. Without a
    // row there is nothing to clear, and the call still succeeds.
    TAMBER_TRY_STATUS(db.execute(
        "UPDATE track_metadata_overrides SET bpm = NULL, updated_at = CURRENT_TIMESTAMP WHERE track_path = ?1",
        track_path));
  }
  return {};
}

// Sets the genre that stands for a whole album, or removes it when the genre is absent or blank.
// The album and artist are trimmed to form the key; the rule query joins on exact text, so the key
// must equal the names the tracks show.
Status write_album_primary_genre(const std::filesystem::path& db_path, const std::string& album,
                                 const std::optional<std::string>& album_artist,
                                 const std::optional<std::string>& primary_genre) {
  const std::string album_key = trimmed(album);
  if (album_key.empty()) return Error(std::string(kAlbumNameRequired));
  // An absent artist is stored as an empty string, not NULL. NULLs count as distinct in a unique
  // key, so ON CONFLICT would not find the earlier row.
  const std::string artist_key = album_artist ? trimmed(*album_artist) : std::string();
  const auto genre = non_blank(primary_genre);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  if (genre) {
    TAMBER_TRY_STATUS(db.execute(
        "INSERT INTO album_primary_genres (album, album_artist, primary_genre, updated_at) "
        "VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP) ON CONFLICT(album, album_artist) DO UPDATE SET "
        "primary_genre = excluded.primary_genre, updated_at = CURRENT_TIMESTAMP",
        album_key, artist_key, *genre));
  } else {
    TAMBER_TRY_STATUS(
        db.execute("DELETE FROM album_primary_genres WHERE album = ?1 AND album_artist = ?2", album_key, artist_key));
  }
  return tx.commit();
}

// Gives the listed tracks one genre, or takes their genre overrides away when it is absent or
// blank. The paths come from the caller; the album and artist serve only to find the primary genre
// row to delete.
Status write_album_genre_overrides(const std::filesystem::path& db_path, const std::string& album,
                                   const std::optional<std::string>& album_artist,
                                   const std::vector<std::string>& track_paths,
                                   const std::optional<std::string>& genre) {
  const auto value = non_blank(genre);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  if (value) {
    TAMBER_TRY_STATUS(run_for_each_path(
        db,
        "INSERT INTO track_metadata_overrides (track_path, genre, source, updated_at) "
        "VALUES (?1, ?2, 'user', CURRENT_TIMESTAMP) ON CONFLICT(track_path) DO UPDATE SET "
        "genre = excluded.genre, source = 'user', updated_at = excluded.updated_at",
        track_paths, value));
  } else {
    // This statement has no ?2, so no second value is passed.
    TAMBER_TRY_STATUS(run_for_each_path(
        db, "UPDATE track_metadata_overrides SET genre = NULL, updated_at = CURRENT_TIMESTAMP WHERE track_path = ?1",
        track_paths, std::nullopt));
  }
  // Playlist rules prefer the album's primary genre to a track's own, so a row left here would
  // hide the genres just written. It goes in the same transaction, and also when the overrides are
  // being cleared.
  TAMBER_TRY_STATUS(db.execute("DELETE FROM album_primary_genres WHERE album = ?1 AND album_artist = ?2",
                               trimmed(album), album_artist ? trimmed(*album_artist) : std::string()));
  return tx.commit();
}

Status write_album_source_tag_overrides(const std::filesystem::path& db_path,
                                        const std::vector<std::string>& track_paths,
                                        const std::vector<std::string>& source_tags) {
  // An empty list becomes "[]", which is not NULL: it overrides the file's tags with none instead
  // of bringing them back.
  const std::string text = source_tags_to_json(source_tags);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(run_for_each_path(
      db,
      "INSERT INTO track_metadata_overrides (track_path, source_tags, source, updated_at) "
      "VALUES (?1, ?2, 'user', CURRENT_TIMESTAMP) ON CONFLICT(track_path) DO UPDATE SET "
      "source_tags = excluded.source_tags, source = 'user', updated_at = excluded.updated_at",
      track_paths, text));
  return tx.commit();
}

// Takes back a genre override only where it still equals the given genre, so tracks that have
// since received another value keep it. The comparison is on exact text after trimming the
// argument: "Rock" does not clear "rock".
Status clear_genre_overrides_matching(const std::filesystem::path& db_path,
                                      const std::vector<std::string>& track_paths,
                                      const std::optional<std::string>& genre) {
  const auto value = non_blank(genre);
  // A blank genre can match nothing worth clearing, so this succeeds without opening the database.
  if (!value) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(run_for_each_path(db,
                                      "UPDATE track_metadata_overrides SET genre = NULL, updated_at = "
                                      "CURRENT_TIMESTAMP WHERE track_path = ?1 AND genre = ?2",
                                      track_paths, value));
  return tx.commit();
}

Status clear_source_tag_overrides_matching(const std::filesystem::path& db_path,
                                           const std::vector<std::string>& track_paths,
                                           const std::vector<std::string>& source_tags) {
  // Matching compares the JSON text, so the order of tags counts: ["a","b"] does not clear
  // ["b","a"]. An empty list clears the overrides stored as "[]".
  const std::string text = source_tags_to_json(source_tags);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(run_for_each_path(db,
                                      "UPDATE track_metadata_overrides SET source_tags = NULL, updated_at = "
                                      "CURRENT_TIMESTAMP WHERE track_path = ?1 AND source_tags = ?2",
                                      track_paths, text));
  return tx.commit();
}

// Stores a batch of matches in one transaction. If a path occurs twice, the later entry updates
// the row written by the earlier one.
Status write_metadata_overrides(const std::filesystem::path& db_path,
                                const std::vector<TrackMetadataOverride>& overrides) {
  if (overrides.empty()) return {};
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  {
    // Most fields are replaced even by NULL, so a match without a title drops the old title
    // override. BPM, genre and source tags go through COALESCE and survive: a stored BPM of 120
    // stays when the match has none. The source column is not named, so an existing row keeps its
    // own.
    TAMBER_ASSIGN_OR_RETURN(
        auto upsert,
        db.prepare("INSERT INTO track_metadata_overrides (track_path, title, artist, album, album_artist, "
                   "disc_number, track_number, bpm, genre, source_tags, year, recording_mbid, release_track_mbid, "
                   "release_mbid, release_group_mbid, confidence, updated_at) VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7, "
                   "?8, ?9, ?10, ?11, ?12, ?13, ?14, ?15, ?16, CURRENT_TIMESTAMP) "
                   "ON CONFLICT(track_path) DO UPDATE SET title = excluded.title, artist = excluded.artist, "
                   "album = excluded.album, album_artist = excluded.album_artist, "
                   "disc_number = excluded.disc_number, track_number = excluded.track_number, "
                   "bpm = COALESCE(excluded.bpm, track_metadata_overrides.bpm), "
                   "genre = COALESCE(excluded.genre, track_metadata_overrides.genre), "
                   "source_tags = COALESCE(excluded.source_tags, track_metadata_overrides.source_tags), "
                   "year = excluded.year, recording_mbid = excluded.recording_mbid, "
                   "release_track_mbid = excluded.release_track_mbid, release_mbid = excluded.release_mbid, "
                   "release_group_mbid = excluded.release_group_mbid, confidence = excluded.confidence, "
                   "updated_at = excluded.updated_at"));
    for (const auto& o : overrides) {
      // The values follow the order ?1 to ?16. The tenth, source_tags, is bound as NULL, so this
      // function leaves stored tags as they are.
      TAMBER_TRY_STATUS(upsert.bind_all(o.track_path, o.title, o.artist, o.album, o.album_artist, o.disc_number,
                                        o.track_number, o.bpm, o.genre, nullptr, o.year, o.recording_mbid,
                                        o.release_track_mbid, o.release_mbid, o.release_group_mbid,
                                        o.confidence));
      TAMBER_TRY_STATUS(upsert.run());
      TAMBER_TRY_STATUS(upsert.reset());
    }
  }
  // The prepared statement has gone out of scope by now, so it is released before the commit.
  return tx.commit();
}

}  // namespace tamber::db
