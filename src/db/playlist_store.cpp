/*
 * Reads and edits the playlists stored in SQLite: manual ones hold an ordered list of paths, rule
 * ones hold a JSON rule whose tracks are worked out at each load. Edits of a manual list go
 * through edit_manual_list, which reads, changes and rewrites the entries in one transaction.
 * Every public edit then ends in read_back, which returns the playlists afresh or an empty list.
 * The loads funnel into load_playlists_with, which can delete orphan rows before it reads, so a
 * load may write to the database.
 */
#include "db/playlist_store.h"

#include <charconv>
#include <functional>
#include <unordered_set>

#include "db/database.h"
#include "db/smart_rules.h"
#include "shared/text.h"

namespace tamber::db {
namespace {

Error err(std::string_view text) { return Error(std::string(text)); }

// Declared early because the public loaders come before the definition, which sits in a later
// unnamed namespace.
Result<PlaylistList> load_playlists_with(Connection& db, const std::vector<Track>* library,
                                        const KeptLibrary* kept);

// The raw row of the playlist query. A missing rule_json marks a manual playlist.
struct PlaylistRow {
  std::int64_t id = 0;
  std::string name;
  std::string created_at;
  std::string updated_at;
  std::optional<std::string> rule_json;
};

Result<PlaylistRow> map_playlist_row(const Row& row) {
  PlaylistRow p;
  TAMBER_ASSIGN_OR_RETURN(p.id, row.get<std::int64_t>(0));
  TAMBER_ASSIGN_OR_RETURN(p.name, row.get<std::string>(1));
  TAMBER_ASSIGN_OR_RETURN(p.created_at, row.get<std::string>(2));
  TAMBER_ASSIGN_OR_RETURN(p.updated_at, row.get<std::string>(3));
  TAMBER_ASSIGN_OR_RETURN(p.rule_json, row.get<std::optional<std::string>>(4));
  return p;
}

Result<std::string> text_column(const Row& r) { return r.get<std::string>(0); }

// Turns an unknown id into a not-found error before entries are read or replaced; without it a
// missing playlist would look like an empty one.
Status require_playlist(Connection& db, std::int64_t id) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT 1 FROM playlists WHERE id = ?1 LIMIT 1", id));
  TAMBER_ASSIGN_OR_RETURN(const bool found, stmt.step());
  if (!found) return err(kPlaylistNotFound);
  return {};
}

// No rule row means manual, and so does an unknown id, which require_playlist catches later. The
// stored rule is parsed before the refusal, so an unreadable rule reports its own error instead of
// the not-editable one.
Status ensure_playlist_is_manual(Connection& db, std::int64_t id) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT rule_json FROM playlist_rules WHERE playlist_id = ?1", id));
  TAMBER_ASSIGN_OR_RETURN(auto text, stmt.optional_row(text_column));
  if (!text) return {};
  TAMBER_TRY_STATUS(deserialize_saved_playlist_rule(*text));
  return err(kRulePlaylistNotEditable);
}

Result<std::vector<std::string>> read_playlist_entries(Connection& db, std::int64_t id) {
  TAMBER_TRY_STATUS(require_playlist(db, id));
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt, db.query("SELECT track_path FROM playlist_tracks WHERE playlist_id = ?1 ORDER BY position ASC", id));
  return stmt.all(text_column);
}

// Replaces all entries by deleting and inserting again, so it must run inside the caller's
// transaction; otherwise a failure midway would leave the playlist cut short. Blank and repeated
// paths are removed first. With a, x, b where x is not in the library, a is stored at position 0
// and b at 2; readers use positions only for sorting, so the gap is harmless.
Status write_playlist_entries(Connection& db, std::int64_t id, const std::vector<std::string>& paths) {
  const auto unique = dedupe_track_paths(paths);
  TAMBER_TRY_STATUS(require_playlist(db, id));
  TAMBER_TRY_STATUS(db.execute("DELETE FROM playlist_tracks WHERE playlist_id = ?1", id));
  TAMBER_ASSIGN_OR_RETURN(auto exists, db.prepare("SELECT 1 FROM tracks WHERE path = ?1 LIMIT 1"));
  TAMBER_ASSIGN_OR_RETURN(
      auto insert, db.prepare("INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (?1, ?2, ?3)"));
  // Positions are indexes into the de-duplicated list: a skipped path leaves a gap.
  for (std::size_t i = 0; i < unique.size(); ++i) {
    // Reset at the top of the pass, since the continue below would skip a reset placed at the end.
    TAMBER_TRY_STATUS(exists.reset());
    TAMBER_TRY_STATUS(exists.bind_all(unique[i]));
    TAMBER_ASSIGN_OR_RETURN(const bool in_library, exists.step());
    if (!in_library) continue;
    TAMBER_TRY_STATUS(insert.reset());
    TAMBER_TRY_STATUS(insert.bind_all(id, unique[i], static_cast<std::int64_t>(i)));
    TAMBER_TRY_STATUS(insert.run());
  }
  // The time is renewed on every rewrite, even when the entries come out the same.
  TAMBER_TRY_STATUS(db.execute("UPDATE playlists SET updated_at = CURRENT_TIMESTAMP WHERE id = ?1", id));
  return {};
}

// Opens a new connection, so callers must have committed and left their own block first. If this
// load fails the caller gets an error although the edit is already stored.
Result<PlaylistList> read_back(const std::filesystem::path& db_path, PlaylistsBack back) {
  if (back == PlaylistsBack::none) return PlaylistList{};
  return load_playlists(db_path);
}

// Asks for at least one filter: a text that is not blank, or either year. The years are tested for
// presence, so a year of 0 counts as set. Equal years pass; from 1990 to 1980 is refused.
Status validate_rule(const SavedPlaylistRule& rule) {
  auto set = [](const std::optional<std::string>& f) { return f && !is_unicode_blank(*f); };
  if (!rule.year_from && !set(rule.search) && !set(rule.artist) && !set(rule.genre) && !set(rule.vibe) &&
      !rule.year_to)
    return err(kRuleNeedsFilter);
  if (rule.year_from && rule.year_to && *rule.year_from > *rule.year_to) return err(kRuleYearRangeInvalid);
  return {};
}

// The shared frame of the four manual-list edits: the edit turns the current
// state into the new list inside one transaction.
template <class Edit>
Result<PlaylistList> edit_manual_list(const std::filesystem::path& db_path, std::string_view playlist_id,
                                      PlaylistsBack back, Edit edit) {
  // Parsed before the database is opened, so a malformed id costs no connection.
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t id, parse_local_playlist_id(playlist_id));
  {
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
    // Checked in the same transaction as the write, so the kind of playlist that was checked is
    // the one that gets changed.
    TAMBER_TRY_STATUS(ensure_playlist_is_manual(db, id));
    // An error from the edit, such as an index out of range, returns before anything is written.
    TAMBER_ASSIGN_OR_RETURN(auto paths, edit(db, id));
    TAMBER_TRY_STATUS(write_playlist_entries(db, id, paths));
    TAMBER_TRY_STATUS(tx.commit());
  }
  return read_back(db_path, back);
}

}  // namespace

// Accepts surrounding white space, one sign and ASCII digits. The sign is taken off by hand
// because from_chars does not accept '+'. So " +7 " gives 7, while "-", "--5" and "12a" are
// refused as not local.
Result<std::int64_t> parse_local_playlist_id(std::string_view id) {
  std::string_view t = trim_unicode_white_space(id);
  bool negative = false;
  if (!t.empty() && (t.front() == '+' || t.front() == '-')) {
    negative = t.front() == '-';
    t.remove_prefix(1);
  }
  if (t.empty()) return err(kPlaylistNotLocal);
  for (char c : t)
    if (c < '0' || c > '9') return err(kPlaylistNotLocal);
  // Parse with the sign so that the most negative value stays in range.
  std::string digits;
  if (negative) digits.push_back('-');
  digits.append(t);
  std::int64_t value = 0;
  auto [ptr, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Catches numbers that do not fit: 9223372036854775808 is refused, while the same digits with a
  // minus are the lowest valid value.
  if (ec != std::errc() || ptr != digits.data() + digits.size()) return err(kPlaylistNotLocal);
  return value;
}

// Keeps the first occurrence and its order: "a", " ", "b", "a" gives "a", "b". The set holds views
// into the input, which stays alive and unchanged throughout, while the result holds copies.
std::vector<std::string> dedupe_track_paths(const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  std::unordered_set<std::string_view> seen;
  for (const auto& p : paths) {
    if (is_unicode_blank(p)) continue;
    if (!seen.insert(p).second) continue;
    out.push_back(p);
  }
  return out;
}

// Without a library at hand, rule playlists are matched against candidates read from the database.
Result<PlaylistList> load_playlists(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  return load_playlists_with(db, nullptr, nullptr);
}

Result<PlaylistList> load_playlists(const std::filesystem::path& db_path, const std::vector<Track>& library) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  return load_playlists_with(db, &library, nullptr);
}

// Runs on the caller's open connection and leaves rule matching and orphan detection to the
// callbacks in library.
Result<PlaylistList> load_playlists(Connection& db, const KeptLibrary& library) {
  return load_playlists_with(db, nullptr, &library);
}

namespace {

// True when a row of the tables that name tracks by path names no library
// track. Reading the paths and asking the caller costs far less than the
// deletes' probe of the tracks index for every row.
Result<bool> has_orphan_rows(Connection& db, const std::function<bool(std::string_view)>& is_library_track,
                             OrphanScope scope) {
  if (scope == OrphanScope::none) return false;
  // The narrow scope reads only the playlist entries; otherwise overrides and loudness rows are
  // read too. UNION ALL avoids the sorting or hashing that removing duplicates would need.
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(scope == OrphanScope::playlists
                                                  ? "SELECT track_path FROM playlist_tracks"
                                                  : "SELECT track_path FROM playlist_tracks UNION ALL "
                                                    "SELECT track_path FROM track_metadata_overrides UNION ALL "
                                                    "SELECT track_path FROM track_loudness"));
  for (;;) {
    TAMBER_ASSIGN_OR_RETURN(const bool more, stmt.step());
    if (!more) return false;
    const Row row = stmt.row();
    TAMBER_ASSIGN_OR_RETURN(auto path, row.get<std::optional<std::string>>(0));
    // One orphan is enough, so the scan stops there. A NULL path counts as one.
    if (!path || !is_library_track(*path)) return true;
  }
}

// Callers pass library, kept or neither, and that choice decides how orphans are found and how
// rules are matched.
Result<PlaylistList> load_playlists_with(Connection& db, const std::vector<Track>* library,
                                        const KeptLibrary* kept) {
  // Without a kept library the cleanup always runs. With one it runs only if its scope asks for
  // it, and scope none skips the transaction altogether.
  if (!kept || kept->orphans_in != OrphanScope::none) {
    TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
    // Starts as true so that the deletes run unconditionally when no kept library can answer the
    // cheaper check.
    bool orphans = true;
    if (kept) {
      TAMBER_ASSIGN_OR_RETURN(orphans, has_orphan_rows(db, kept->is_library_track, kept->orphans_in));
    }
    if (orphans) TAMBER_TRY_STATUS(delete_orphan_rows(db));
    TAMBER_TRY_STATUS(tx.commit());
  }
  TAMBER_ASSIGN_OR_RETURN(auto rows_stmt, db.query("SELECT p.id, p.name, p.created_at, p.updated_at, pr.rule_json "
                                                   "FROM playlists p "
                                                   "LEFT JOIN playlist_rules pr ON pr.playlist_id = p.id "
                                                   "ORDER BY lower(p.name), p.id"));
  TAMBER_ASSIGN_OR_RETURN(auto rows, rows_stmt.all(map_playlist_row));
  // The join hides entries whose track is gone, which matters when the cleanup above was skipped.
  // The statement is prepared once and bound again for each manual playlist.
  TAMBER_ASSIGN_OR_RETURN(auto entries, db.prepare("SELECT pt.track_path FROM playlist_tracks pt "
                                                   "INNER JOIN tracks t ON t.path = pt.track_path "
                                                   "WHERE pt.playlist_id = ?1 ORDER BY pt.position ASC"));
  PlaylistList out;
  out.reserve(rows.size());
  // Filled at the first rule that needs it, so a load without rule playlists never reads the
  // candidates.
  std::optional<std::vector<RuleCandidate>> candidates;
  for (auto& row : rows) {
    SavedPlaylist p;
    p.id = std::to_string(row.id);
    p.name = std::move(row.name);
    p.created_at = std::move(row.created_at);
    p.updated_at = std::move(row.updated_at);
    if (row.rule_json) {
      // One rule that cannot be parsed fails the whole load.
      TAMBER_ASSIGN_OR_RETURN(auto rule, deserialize_saved_playlist_rule(*row.rule_json));
      // One pass over the library serves every rule of this load.
      if (kept) {
        // Without a select callback the playlist is still listed with its rule, but its
        // track_paths stay empty.
        if (kept->select) p.track_paths = kept->select(rule);
      } else if (library) {
        p.track_paths = match_playlist_rule(*library, rule);
      } else {
        if (!candidates) {
          TAMBER_ASSIGN_OR_RETURN(candidates, load_rule_candidates(db));
        }
        p.track_paths = match_playlist_rule(*candidates, rule);
      }
      // Moved only now, because the matching above still reads the rule.
      p.rule = std::move(rule);
    } else {
      TAMBER_TRY_STATUS(entries.reset());
      TAMBER_TRY_STATUS(entries.bind_all(row.id));
      TAMBER_ASSIGN_OR_RETURN(p.track_paths, entries.all(text_column));
    }
    out.push_back(std::move(p));
  }
  return out;
}

}  // namespace

// A playlist gets either entries or a rule: when a rule is given, track_paths is ignored.
Result<PlaylistList> insert_playlist(const std::filesystem::path& db_path, std::string_view name,
                                     const std::vector<std::string>& track_paths,
                                     const std::optional<SavedPlaylistRule>& rule, PlaylistsBack back) {
  const std::string_view trimmed = trim_unicode_white_space(name);
  if (trimmed.empty()) return err(kPlaylistNameEmpty);
  {
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
    TAMBER_TRY_STATUS(db.execute(
        "INSERT INTO playlists (name, created_at, updated_at) VALUES (?1, CURRENT_TIMESTAMP, CURRENT_TIMESTAMP)",
        trimmed));
    // Taken straight after the insert, since a later insert on this connection would change it.
    const std::int64_t id = db.last_insert_rowid();
    if (!rule) {
      TAMBER_TRY_STATUS(write_playlist_entries(db, id, track_paths));
    } else {
      // The playlist row already exists at this point, but a refused rule returns before the
      // commit and the row is rolled back with it.
      TAMBER_TRY_STATUS(validate_rule(*rule));
      TAMBER_TRY_STATUS(db.execute("INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (?1, ?2)", id,
                                   serialize_saved_playlist_rule(*rule)));
    }
    TAMBER_TRY_STATUS(tx.commit());
  }
  return read_back(db_path, back);
}

// A single statement needs no explicit transaction. There is no check for a manual list, so rule
// playlists can be renamed too.
Result<PlaylistList> update_playlist_name(const std::filesystem::path& db_path, std::string_view playlist_id,
                                          std::string_view name, PlaylistsBack back) {
  const std::string_view trimmed = trim_unicode_white_space(name);
  if (trimmed.empty()) return err(kPlaylistNameEmpty);
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t id, parse_local_playlist_id(playlist_id));
  {
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    TAMBER_ASSIGN_OR_RETURN(
        const std::int64_t changed,
        db.execute("UPDATE playlists SET name = ?1, updated_at = CURRENT_TIMESTAMP WHERE id = ?2", trimmed, id));
    // No changed row means that the id is unknown.
    if (changed == 0) return err(kPlaylistNotFound);
  }
  return read_back(db_path, back);
}

Result<PlaylistList> delete_playlist_rows(const std::filesystem::path& db_path, std::string_view playlist_id,
                                          PlaylistsBack back) {
  // Serves both kinds of playlist: the rule and entry deletes simply match nothing where they do
  // not apply.
  TAMBER_ASSIGN_OR_RETURN(const std::int64_t id, parse_local_playlist_id(playlist_id));
  {
    TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
    TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
    TAMBER_TRY_STATUS(db.execute("DELETE FROM playlist_rules WHERE playlist_id = ?1", id));
    TAMBER_TRY_STATUS(db.execute("DELETE FROM playlist_tracks WHERE playlist_id = ?1", id));
    TAMBER_ASSIGN_OR_RETURN(const std::int64_t deleted, db.execute("DELETE FROM playlists WHERE id = ?1", id));
    if (deleted == 0) return err(kPlaylistNotFound);  // rolls back the two deletes above
    TAMBER_TRY_STATUS(tx.commit());
  }
  return read_back(db_path, back);
}

Result<PlaylistList> move_playlist_entry(const std::filesystem::path& db_path, std::string_view playlist_id,
                                         std::uint64_t from_index, std::uint64_t to_index, PlaylistsBack back) {
  return edit_manual_list(db_path, playlist_id, back,
                          [&](Connection& db, std::int64_t id) -> Result<std::vector<std::string>> {
                            TAMBER_ASSIGN_OR_RETURN(auto list, read_playlist_entries(db, id));
                            // Both indexes are tested against the full length. After the erase the
                            // list is one shorter, so the largest to_index allowed equals its end,
                            // where insert is still valid.
                            if (from_index >= list.size() || to_index >= list.size())
                              return err(kPlaylistIndexOutOfRange);
                            std::string moved = std::move(list[from_index]);
                            list.erase(list.begin() + static_cast<std::ptrdiff_t>(from_index));
                            // to_index is the final place of the entry, counted after its removal:
                            // moving 0 to 2 in a, b, c, d leaves b, c, d and then gives b, c, a,
                            // d.
                            list.insert(list.begin() + static_cast<std::ptrdiff_t>(to_index), std::move(moved));
                            return list;
                          });
}

Result<PlaylistList> remove_playlist_entry(const std::filesystem::path& db_path, std::string_view playlist_id,
                                           std::uint64_t index, PlaylistsBack back) {
  return edit_manual_list(db_path, playlist_id, back,
                          [&](Connection& db, std::int64_t id) -> Result<std::vector<std::string>> {
                            TAMBER_ASSIGN_OR_RETURN(auto list, read_playlist_entries(db, id));
                            if (index >= list.size()) return err(kPlaylistIndexOutOfRange);
                            // The later entries close up, and the rewrite numbers positions again
                            // from 0.
                            list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
                            return list;
                          });
}

// The current entries are not read. An unknown playlist is still refused, as
// write_playlist_entries checks for it, and an empty list clears the playlist.
Result<PlaylistList> replace_playlist_entries(const std::filesystem::path& db_path, std::string_view playlist_id,
                                              const std::vector<std::string>& track_paths, PlaylistsBack back) {
  return edit_manual_list(db_path, playlist_id, back,
                          [&](Connection&, std::int64_t) -> Result<std::vector<std::string>> { return track_paths; });
}

Result<PlaylistList> append_playlist_entries(const std::filesystem::path& db_path, std::string_view playlist_id,
                                             const std::vector<std::string>& track_paths, PlaylistsBack back) {
  return edit_manual_list(db_path, playlist_id, back,
                          [&](Connection& db, std::int64_t id) -> Result<std::vector<std::string>> {
                            TAMBER_ASSIGN_OR_RETURN(auto list, read_playlist_entries(db, id));
                            // Holds copies, not views: list grows below, and a reallocation would
                            // leave views of short strings dangling.
                            std::unordered_set<std::string> present(list.begin(), list.end());
                            // New paths go to the end in the order given, and those already there
                            // keep their place: a, b plus b, c, c gives a, b, c.
                            for (auto& p : dedupe_track_paths(track_paths))
                              if (present.insert(p).second) list.push_back(std::move(p));
                            return list;
                          });
}

}  // namespace tamber::db
