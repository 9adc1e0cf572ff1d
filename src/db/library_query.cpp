/*
 * Builds the SQL that reads library tracks with overrides laid over the scanned values, turns its
 * rows into Track records, and counts albums and artists over those records. The queries are put
 * together from shared column and join fragments, and read_track_row reads their result by column
 * position, so the fragments and that function must change together. load_library_tracks runs the
 * ordered query; load_bootstrap_payload then passes the same records to both counts and to the
 * playlist loader, which is why the tracks come first.
 */
#include "db/library_query.h"

#include <algorithm>
#include <unordered_set>

#include "db/playlist_store.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "db/source_tags.h"
#include "shared/source_tags.h"
#include "shared/text.h"

namespace tamber::db {

namespace {

// Column order is a contract with the indexes 0 to 24 in read_track_row. In each COALESCE the
// override comes first, so a NULL override column falls through to the scanned value while an
// empty text replaces it. The tempo is rounded here: a stored 127.6 is read as 128. The two IS NOT
// NULL columns tell the reader that the value came from an override. The trailing space lets the
// next fragment be appended directly.
constexpr std::string_view kTrackColumns =
    "SELECT t.id, t.path, COALESCE(tmo.title, t.title), COALESCE(tmo.artist, t.artist), "
    "COALESCE(tmo.album, t.album), COALESCE(tmo.album_artist, t.album_artist), t.duration_seconds, t.format, "
    "t.sample_rate, t.bit_depth, COALESCE(tmo.disc_number, t.disc_number), "
    "COALESCE(tmo.track_number, t.track_number), CAST(ROUND(COALESCE(tmo.bpm, t.bpm)) AS INTEGER), "
    "tmo.bpm IS NOT NULL, COALESCE(tmo.genre, t.genre), apg.primary_genre, "
    "COALESCE(tmo.source_tags, t.source_tags), t.is_vinyl_rip, tmo.source_tags IS NOT NULL, "
    "COALESCE(tmo.year, t.year), t.added_at, t.play_count, t.last_played_at, t.is_favorite, t.rating ";

// Both joins are LEFT, so a track with no override row or no primary genre still yields a row. The
// genre is looked up by effective album and album artist, with '' standing for a missing value; an
// overriding artist ranks above a scanned album artist there, as it does in the sort key of
// kLibraryOrder.
constexpr std::string_view kTrackJoins =
    "FROM tracks t "
    "LEFT JOIN track_metadata_overrides tmo ON tmo.track_path = t.path "
    "LEFT JOIN album_primary_genres apg ON apg.album = COALESCE(tmo.album, t.album, '') "
    "AND apg.album_artist = COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') ";

}  // namespace

const std::string kTrackQuerySelect = std::string(kTrackColumns) + std::string(kTrackJoins);

namespace {

// The library order (shared/model/library_order.h) over the effective values.
constexpr std::string_view kLibraryOrder =
    "ORDER BY COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') ASC, "
    "COALESCE(tmo.album, t.album, '') ASC, COALESCE(tmo.disc_number, t.disc_number, 0) ASC, "
    "COALESCE(tmo.track_number, t.track_number, 0) ASC, COALESCE(tmo.title, t.title) ASC, t.path ASC";

}  // namespace

// COALESCE turns a missing artist into '', so the single comparison drops both NULL and empty
// artists.
const std::string_view kArtistCountQuery =
    "SELECT COUNT(DISTINCT COALESCE(tmo.artist, t.artist, '')) FROM tracks t "
    "LEFT JOIN track_metadata_overrides tmo ON tmo.track_path = t.path "
    "WHERE COALESCE(tmo.artist, t.artist, '') != ''";

namespace {

// Expands to an early return on a failed read, so it works only in a function that returns a
// Status or Result and has a variable called row.
#define TAMBER_READ(field, T, index) TAMBER_ASSIGN_OR_RETURN(field, row.get<T>(index))

// Cuts at both kinds of slash and drops empty parts, so "/m//A\1.flac" gives "m", "A", "1.flac".
// The loop runs one step past the end to flush the last part. The parts are views into path and
// must not outlive it.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  size_t start = 0;
  for (size_t i = 0; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/' || path[i] == '\\') {
      if (i > start) parts.push_back(path.substr(start, i - start));
      start = i + 1;
    }
  }
  return parts;
}


// The cast matters where char is signed: a byte such as 0xC3 would otherwise be negative and pass
// as ASCII.
bool is_ascii(std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  return true;
}

// Plain ASCII is lowered straight into out without a temporary string. A single byte outside ASCII
// sends the whole text through lower_unicode.
void append_lower_full(std::string& out, std::string_view text) {
  if (!is_ascii(text)) {
    out += lower_unicode(text);
    return;
  }
  for (char c : text) out.push_back(c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c);
}

// The variant key appended to out (album_variant_key without its allocations,
// as the album count builds one per track).
void append_variant_key(std::string& out, const Track& track) {
  const std::string_view source = track.relative_path ? *track.relative_path : track.path;
  const auto parts = split_path(source);
  // The last part is the file name, so two parts are the least that give a folder.
  if (parts.size() >= 2) {
    size_t folder_parts = parts.size() - 1;
    // Drops a disc folder so that the discs of one album share a key: "Album/CD 1/01.flac" and
    // "Album/CD 2/01.flac" both give "folder:album". A disc folder that is the only folder stays,
    // which keeps the key from ending up without a folder.
    if (folder_parts >= 2 && is_disc_folder_name(parts[folder_parts - 1])) --folder_parts;
    out += "folder:";
    for (size_t i = 0; i < folder_parts; ++i) {
      if (i) out.push_back('/');
      append_lower_full(out, parts[i]);
    }
    return;
  }
  // Reached only when the path has no folder. The tags are joined in list order, so the same tags
  // in another order give another key.
  if (!track.source_tags.empty()) {
    std::string joined;
    for (size_t i = 0; i < track.source_tags.size(); ++i) {
      if (i) joined.push_back('+');
      joined += track.source_tags[i];
    }
    out += "source:";
    out += lower_unicode(joined);
    return;
  }
  // With no folder, tags or vinyl flag nothing is appended, and the variant part stays empty.
  if (track.is_vinyl_rip) out += "source:vinyl-rip";
}

// The caller must have checked that the album is present, as it is dereferenced here untested. The
// 0x1f separators keep the fields apart: album "ab" with artist "c" cannot equal album "a" with
// artist "bc". Album "Blue" by "Ann" at "m/Blue/1.flac" gives blue, ann and folder:m/blue around
// the separators. The track artist stands in only when the album artist is absent, not when it is
// blank.
void append_album_identity(std::string& out, const Track& t) {
  append_lower_full(out, trim_unicode_white_space(*t.album));
  out.push_back('\x1f');
  const std::string_view artist = t.album_artist ? *t.album_artist : t.artist ? *t.artist : std::string_view();
  append_lower_full(out, trim_unicode_white_space(artist));
  out.push_back('\x1f');
  append_variant_key(out, t);
}

}  // namespace

Result<Track> map_track_row(const Row& row) {
  Track t;
  TAMBER_TRY_STATUS(read_track_row(row, t));
  return t;
}

// Stops at the first column that fails to convert and leaves the record partly filled, so callers
// drop it on error. A NULL in a column tested below keeps the field's default, hence the need for
// a fresh record.
Status read_track_row(const Row& row, Track& t) {
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t id, row.get<std::int64_t>(0));
  t.id = std::to_string(id);
  TAMBER_READ(t.path, std::string, 1);
  TAMBER_READ(t.title, std::string, 2);
  TAMBER_READ(t.artist, std::optional<std::string>, 3);
  TAMBER_READ(t.album, std::optional<std::string>, 4);
  TAMBER_READ(t.album_artist, std::optional<std::string>, 5);
  // Stored integers are taken bit for bit: no range check on these three.
  TAMBER_ASSIGN_OR_RETURN(const auto duration, row.get<std::optional<std::int64_t>>(6));
  if (duration) t.duration_seconds = static_cast<std::uint64_t>(*duration);
  TAMBER_READ(t.format, std::optional<std::string>, 7);
  TAMBER_ASSIGN_OR_RETURN(const auto rate, row.get<std::optional<std::int64_t>>(8));
  if (rate) t.sample_rate = static_cast<std::uint32_t>(*rate);
  TAMBER_ASSIGN_OR_RETURN(const auto depth, row.get<std::optional<std::int64_t>>(9));
  if (depth) t.bit_depth = static_cast<std::uint8_t>(*depth);
  TAMBER_READ(t.disc_number, std::optional<std::int64_t>, 10);
  TAMBER_READ(t.track_number, std::optional<std::int64_t>, 11);
  TAMBER_READ(t.bpm, std::optional<std::int64_t>, 12);
  TAMBER_READ(t.bpm_overridden, bool, 13);
  TAMBER_READ(t.genre, std::optional<std::string>, 14);
  TAMBER_READ(t.primary_genre, std::optional<std::string>, 15);
  TAMBER_ASSIGN_OR_RETURN(const auto tags_text, row.get<std::optional<std::string>>(16));
  // "[]" is what nearly every row holds: skip the JSON reader for it.
  if (tags_text && *tags_text != "[]") t.source_tags = parse_source_tags_json(*tags_text);
  // Both flags are read after source_tags is filled, because the vinyl decision below combines all
  // three.
  TAMBER_ASSIGN_OR_RETURN(const bool scanned_vinyl, row.get<bool>(17));
  TAMBER_ASSIGN_OR_RETURN(const bool tags_overridden, row.get<bool>(18));
  // An override of the tags (even an empty list) silences the scan's flag.
  t.is_vinyl_rip = tags_mark_vinyl_rip(t.source_tags) || (scanned_vinyl && !tags_overridden);
  TAMBER_READ(t.year, std::optional<std::int64_t>, 19);
  TAMBER_READ(t.added_at, std::optional<std::string>, 20);
  TAMBER_READ(t.play_count, std::int64_t, 21);
  TAMBER_READ(t.last_played_at, std::optional<std::string>, 22);
  TAMBER_READ(t.is_favorite, bool, 23);
  TAMBER_READ(t.rating, std::optional<std::int64_t>, 24);
  return {};
}

std::string library_track_query() { return std::string(kTrackQuerySelect) + std::string(kLibraryOrder); }

// The extra column must follow the 25 shared ones directly to land at index 25. The where text is
// pasted in as it stands, so values belong in placeholders, and no ORDER BY is added in that case.
std::string keyed_library_track_query(std::string_view where) {
  std::string sql(kTrackColumns);
  sql += ", COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') ";
  sql += kTrackJoins;
  if (where.empty()) {
    sql += kLibraryOrder;
  } else {
    sql += "WHERE ";
    sql += where;
  }
  return sql;
}

std::string unordered_keyed_library_track_query() {
  std::string sql(kTrackColumns);
  sql += ", COALESCE(tmo.album_artist, tmo.artist, t.album_artist, t.artist, '') ";
  sql += kTrackJoins;
  return sql;
}

Result<std::vector<Track>> load_library_tracks(Connection& db) {
  // Rows are filled in place: moving a 26-field record through a Result per
  // row costs as much as reading it.
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t expected, query_count(db, "SELECT COUNT(*) FROM tracks"));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(library_track_query()));
  std::vector<Track> tracks;
  // The count only sizes the buffer, so a differing number costs a reallocation at worst. A
  // negative one is raised to 0, since the cast would turn it into a huge size.
  tracks.reserve(static_cast<std::size_t>(std::max<std::int64_t>(expected, 0)));
  for (;;) {
    TAMBER_ASSIGN_OR_RETURN(const bool more, stmt.step());
    if (!more) return tracks;
    // A row that fails to read ends the whole load with its error; no partial list is returned.
    TAMBER_TRY_STATUS(read_track_row(stmt.row(), tracks.emplace_back()));
  }
}

Result<bool> is_library_track(const std::filesystem::path& db_path, const std::string& path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT COUNT(*) FROM tracks WHERE path = ?1", path));
  TAMBER_ASSIGN_OR_RETURN(auto count, stmt.single([](const Row& row) { return row.get<std::int64_t>(0); }));
  return count > 0;
}

Result<std::int64_t> query_count(Connection& db, std::string_view sql) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(sql));
  return stmt.single([](const Row& r) { return r.get<std::int64_t>(0); });
}

bool is_disc_folder_name(std::string_view name) {
  // A name that starts with a letter or digit other than c, d, l or s can
  // never pass: most album folders are refused before any copy is made.
  if (const std::string_view t = trim_unicode_white_space(name); !t.empty()) {
    const char c = t.front();
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    // Setting bit 0x20 lowers an ASCII letter, 'C' (0x43) to 'c' (0x63), and leaves digits as they
    // are.
    const char lower = static_cast<char>(c | 0x20);
    if (alnum && lower != 'c' && lower != 'd' && lower != 'l' && lower != 's') return false;
  }
  std::string n = lower_ascii(trim_unicode_white_space(name));
  // Separators become spaces before runs are collapsed, so "Disc_-2" turns into "disc 2".
  for (char& c : n)
    if (c == '-' || c == '.' || c == '_') c = ' ';
  n = collapse_unicode_white_space(n);
  size_t digits = 0;
  while (digits < n.size() && n[n.size() - 1 - digits] >= '0' && n[n.size() - 1 - digits] <= '9') ++digits;
  auto starts = [&](std::string_view p) { return n.compare(0, p.size(), p) == 0; };
  // A number at the end needs one of these prefixes with its space: "CD 2" passes and "CD2" does
  // not.
  if (digits > 0) return starts("cd ") || starts("disc ") || starts("disk ") || starts("lp ");
  // Six bytes leave room for exactly one after "side ". "Side 1" ends in a digit and was already
  // refused above.
  return n.size() == 6 && starts("side ");
}

std::string album_variant_key(const Track& track) {
  std::string out;
  append_variant_key(out, track);
  return out;
}

// The set holds views into the tracks' own strings, which stay put during the count. Text is
// compared exactly, so "ABBA" and "Abba" are two artists, whereas album identities are lowered
// first.
std::uint64_t count_artists(const std::vector<Track>& tracks) {
  std::unordered_set<std::string_view> artists;
  artists.reserve(tracks.size() / 8 + 16);
  for (const auto& t : tracks)
    if (t.artist && !t.artist->empty()) artists.insert(*t.artist);
  return artists.size();
}

std::optional<std::string> album_identity(const Track& t) {
  if (!t.album || is_unicode_blank(*t.album)) return std::nullopt;
  std::string identity;
  identity.reserve(t.path.size() + 64);
  append_album_identity(identity, t);
  return identity;
}

// Must skip and build exactly as album_identity does, or the count and the identities handed to
// callers drift apart.
std::uint64_t count_albums(const std::vector<Track>& tracks) {
  std::unordered_set<std::string> albums;
  albums.reserve(tracks.size() / 8 + 16);
  for (const auto& t : tracks) {
    if (!t.album || is_unicode_blank(*t.album)) continue;
    std::string identity;
    identity.reserve(t.path.size() + 64);
    append_album_identity(identity, t);
    albums.insert(std::move(identity));
  }
  return albums.size();
}

Result<BootstrapPayload> load_bootstrap_payload(const std::filesystem::path& db_path, AppSettings settings) {
  BootstrapPayload payload;
  payload.settings = std::move(settings);
  {
    // The block ends this connection's life before the two loaders below open the same file;
    // load_playlists also starts a transaction there that may delete orphan rows.
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    TAMBER_ASSIGN_OR_RETURN(payload.library.tracks, load_library_tracks(db));
    TAMBER_ASSIGN_OR_RETURN(const std::int64_t track_count, query_count(db, "SELECT COUNT(*) FROM tracks"));
    payload.library.track_count = static_cast<std::uint64_t>(track_count);
    payload.library.album_count = count_albums(payload.library.tracks);
    payload.library.artist_count = count_artists(payload.library.tracks);
  }
  // Rule playlists are matched against the tracks loaded above, which saves a second read of the
  // library.
  TAMBER_ASSIGN_OR_RETURN(payload.playlists, load_playlists(db_path, payload.library.tracks));
  TAMBER_ASSIGN_OR_RETURN(payload.playback_session, load_playback_session(db_path));
  return payload;
}

}  // namespace tamber::db
