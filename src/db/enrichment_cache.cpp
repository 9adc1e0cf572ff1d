/*
 * Stores album, artist, artist-image and cover-art answers in four SQLite tables and reads them
 * back while they are fresh. No state is held between calls: the database is opened from db_path
 * for the operation and the table is the only thing shared. Writers replace the whole row for a
 * key and stamp it with CURRENT_TIMESTAMP; readers compare that stamp with a cutoff inside the
 * SELECT, then map columns by position. Album and artist reads go one step further and turn a row
 * without values into RememberedAbsence, while image and cover reads hand such a row back as it
 * is.
 */
#include "db/enrichment_cache.h"

#include "db/database.h"
#include "shared/text.h"

namespace tamber::db {
namespace {

using OptText = std::optional<std::string>;

// Paths stored as text; a path that is not valid UTF-8 gets replacement
// characters (the cached file is then found again by its key, not its name).
std::optional<std::string> path_text(const std::optional<std::filesystem::path>& path) {
  // No path stays nullopt, so "no file" remains distinct from a path whose text is empty.
  if (!path) return std::nullopt;
  return utf8_lossy(path->native());
}

// In the conflict branch, excluded is the row that could not be inserted, so all four columns take
// the new values, NULLs included: a call without a file path erases a stored one. Refreshing
// fetched_at restarts the 30-day window of load_cached_artist_image.
constexpr std::string_view kUpsertArtistImage =
    "INSERT INTO artist_images (name, url, file_path, content_type, fetched_at) "
    "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP) ON CONFLICT(name) DO UPDATE SET url = excluded.url, "
    "file_path = excluded.file_path, content_type = excluded.content_type, fetched_at = excluded.fetched_at";

}  // namespace

// Also reads back what upsert_artist_info stored, so a spelling dropped here makes rows already
// holding it lose their gender.
std::optional<ArtistGender> parse_artist_gender(std::string_view text) {
  std::string lower(trim_unicode_white_space(text));
  // Only A to Z are changed: 'F' (70) becomes 70 - 65 + 97 = 102, 'f'. The result does not depend
  // on the locale, and bytes of multi-byte UTF-8 characters pass unchanged.
  for (char& c : lower)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (lower == "female") return ArtistGender::female;
  if (lower == "male") return ArtistGender::male;
  if (lower == "non_binary" || lower == "non-binary") return ArtistGender::non_binary;
  if (lower == "other") return ArtistGender::other;
  if (lower == "not_applicable" || lower == "not applicable") return ArtistGender::not_applicable;
  return std::nullopt;
}

// The answer has three states: nullopt when no fresh row exists, RememberedAbsence when a fresh
// row holds neither value, and the record otherwise. Callers need the first two apart, since only
// the second says the question was already asked.
Result<AlbumInfoLookup> load_cached_album_info(const std::filesystem::path& db_path, const std::string& key) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // Both sides of the comparison are UTC text in the same year-first layout, so text order is time
  // order. The test is strict: a row 89 days old is read, one exactly 90 days old is not. A stamp
  // SQLite cannot parse gives NULL and the row is skipped.
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT description, source_url FROM album_info WHERE key = ?1 "
                                              "AND datetime(fetched_at) > datetime('now', '-90 days')",
                                              key));
  TAMBER_ASSIGN_OR_RETURN(auto row, stmt.optional_row([](const Row& r) -> Result<CachedAlbumInfo> {
    TAMBER_ASSIGN_OR_RETURN(auto description, r.get<OptText>(0));
    TAMBER_ASSIGN_OR_RETURN(auto source_url, r.get<OptText>(1));
    return CachedAlbumInfo{std::move(description), std::move(source_url)};
  }));
  if (!row) return AlbumInfoLookup{};
  // Tests presence, not content: a stored empty string counts as a value and yields a record.
  if (!row->description && !row->source_url) return AlbumInfoLookup{RememberedAbsence{}};
  return AlbumInfoLookup{std::move(*row)};
}

// Without info both columns are written as NULL and the row is still stamped, which is what
// load_cached_album_info later recognises as an absence. Info with both fields unset produces the
// same row.
Status upsert_album_info(const std::filesystem::path& db_path, const std::string& key,
                         const std::optional<CachedAlbumInfo>& info) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "INSERT INTO album_info (key, description, source_url, fetched_at) VALUES (?1, ?2, ?3, CURRENT_TIMESTAMP) "
      "ON CONFLICT(key) DO UPDATE SET description = excluded.description, source_url = excluded.source_url, "
      "fetched_at = excluded.fetched_at",
      key, info ? info->description : OptText{}, info ? info->source_url : OptText{}));
  return {};
}

// Makes the key unknown again, so the next load gives nullopt; upserting no info would instead
// record an absence. A key without a row is no error, since the DELETE then matches nothing.
Status delete_album_info(const std::filesystem::path& db_path, const std::string& key) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute("DELETE FROM album_info WHERE key = ?1", key));
  return {};
}

// Works like load_cached_album_info, but with a much shorter window for rows without values.
Result<ArtistInfoLookup> load_cached_artist_info(const std::filesystem::path& db_path, const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt,
      db.query("SELECT description, source_url, gender FROM artist_info WHERE name = ?1 AND ("
               "(description IS NULL AND source_url IS NULL AND gender IS NULL "
               "AND datetime(fetched_at) > datetime('now', '-6 hours')) OR "
               "((description IS NOT NULL OR source_url IS NOT NULL OR gender IS NOT NULL) "
               "AND datetime(fetched_at) > datetime('now', '-90 days')))",
               name));
  TAMBER_ASSIGN_OR_RETURN(auto row, stmt.optional_row([](const Row& r) -> Result<CachedArtistInfo> {
    TAMBER_ASSIGN_OR_RETURN(auto description, r.get<OptText>(0));
    TAMBER_ASSIGN_OR_RETURN(auto source_url, r.get<OptText>(1));
    TAMBER_ASSIGN_OR_RETURN(auto gender, r.get<OptText>(2));
    // NULL and a spelling the parser does not know both end as no gender.
    return CachedArtistInfo{std::move(description), std::move(source_url),
                            gender ? parse_artist_gender(*gender) : std::nullopt};
  }));
  if (!row) return ArtistInfoLookup{};
  // Runs on the parsed gender, not the stored text: a row whose only value is an unknown spelling
  // passes the 90-day branch above and still comes out as an absence.
  if (!row->description && !row->source_url && !row->gender) return ArtistInfoLookup{RememberedAbsence{}};
  return ArtistInfoLookup{std::move(*row)};
}

Status upsert_artist_info(const std::filesystem::path& db_path, const std::string& name,
                          const std::optional<CachedArtistInfo>& info) {
  OptText gender;
  // The text to_text gives must be one parse_artist_gender accepts, or the gender is lost on the
  // way back.
  if (info && info->gender) gender = std::string(to_text(*info->gender));
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "INSERT INTO artist_info (name, description, source_url, gender, fetched_at) "
      "VALUES (?1, ?2, ?3, ?4, CURRENT_TIMESTAMP) ON CONFLICT(name) DO UPDATE SET "
      "description = excluded.description, source_url = excluded.source_url, gender = excluded.gender, "
      "fetched_at = excluded.fetched_at",
      name, info ? info->description : OptText{}, info ? info->source_url : OptText{}, gender));
  return {};
}

// There is no absence variant here: nullopt means no fresh row, and a fresh row of NULLs comes
// back as a record with three unset fields, which the caller has to check.
Result<std::optional<CachedArtistImage>> load_cached_artist_image(const std::filesystem::path& db_path,
                                                                  const std::string& name) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt,
                          db.query("SELECT url, file_path, content_type FROM artist_images WHERE name = ?1 "
                                   "AND datetime(fetched_at) > datetime('now', '-30 days')",
                                   name));
  return stmt.optional_row([](const Row& r) -> Result<CachedArtistImage> {
    TAMBER_ASSIGN_OR_RETURN(auto url, r.get<OptText>(0));
    TAMBER_ASSIGN_OR_RETURN(auto file_path, r.get<OptText>(1));
    TAMBER_ASSIGN_OR_RETURN(auto content_type, r.get<OptText>(2));
    return CachedArtistImage{std::move(url), std::move(file_path), std::move(content_type)};
  });
}

Status upsert_artist_image_url(const std::filesystem::path& db_path, const std::string& name,
                               const std::optional<std::string>& url) {
  return upsert_artist_image_row(db_path, name, url, std::nullopt, std::nullopt);
}

Status upsert_artist_image_row(const std::filesystem::path& db_path, const std::string& name,
                               const std::optional<std::string>& url,
                               const std::optional<std::filesystem::path>& file_path,
                               const std::optional<std::string>& content_type) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(kUpsertArtistImage, name, url, path_text(file_path), content_type));
  return {};
}

// A remembered miss comes back as an ordinary record whose source is "missing"; nullopt only means
// that no row is younger than 30 days.
Result<std::optional<CachedCoverArt>> load_cached_cover_art(const std::filesystem::path& db_path,
                                                            const std::string& track_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt, db.query("SELECT data_url, file_path, content_type, source FROM cover_art_cache WHERE "
                          "track_path = ?1 AND datetime(fetched_at) > datetime('now', '-30 days')",
                          track_path));
  return stmt.optional_row([](const Row& r) -> Result<CachedCoverArt> {
    TAMBER_ASSIGN_OR_RETURN(auto data_url, r.get<OptText>(0));
    TAMBER_ASSIGN_OR_RETURN(auto file_path, r.get<OptText>(1));
    TAMBER_ASSIGN_OR_RETURN(auto content_type, r.get<OptText>(2));
    // Read as a plain string, unlike the other three, because upsert_cover_art_row writes a source
    // with or without art.
    TAMBER_ASSIGN_OR_RETURN(auto source, r.get<std::string>(3));
    return CachedCoverArt{std::move(data_url), std::move(file_path), std::move(content_type), std::move(source)};
  });
}

Status upsert_cover_art_row(const std::filesystem::path& db_path, const std::string& track_path,
                            const std::optional<CoverArt>& art,
                            const std::optional<std::filesystem::path>& file_path,
                            const std::optional<std::string>& content_type) {
  OptText data_url;
  // The data URL is kept only when there is art and no file. Art with a file stores the path and a
  // NULL data_url, which also clears a data URL left by an earlier upsert of the same track.
  if (!file_path && art) data_url = art->data_url;
  const std::string source = art ? art->source : std::string("missing");
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "INSERT INTO cover_art_cache (track_path, data_url, file_path, content_type, source, fetched_at) "
      "VALUES (?1, ?2, ?3, ?4, ?5, CURRENT_TIMESTAMP) ON CONFLICT(track_path) DO UPDATE SET "
      "data_url = excluded.data_url, file_path = excluded.file_path, content_type = excluded.content_type, "
      "source = excluded.source, fetched_at = excluded.fetched_at",
      track_path, data_url, path_text(file_path), content_type, source));
  return {};
}

}  // namespace tamber::db
