/*
 * Exercises playlists through the store's edit calls, which answer with the full list of playlists
 * after the change, and through raw SQL that looks at the rows behind them. Manual playlists keep
 * their entries in playlist_tracks; rule playlists keep a JSON rule and get their tracks from the
 * library at load time. The tests fix how names, ids, indexes and paths are checked, which error
 * wins when several apply, and what a load cleans up.
 */
#include "db/playlist_store.h"

#include <gtest/gtest.h>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;
using Paths = std::vector<std::string>;

class PlaylistStoreTest : public DbTest {
 protected:
  // The small library the tests start from: X has a and b, Y has c and d. Track d has no year, so
  // a year filter leaves it out.
  void SetUp() override {
    DbTest::SetUp();
    exec("INSERT INTO tracks (path, title, artist, year) VALUES ('a', 'A', 'X', 1990), ('b', 'B', 'X', 2000), "
         "('c', 'C', 'Y', 2010), ('d', 'D', 'Y', NULL)");
  }
  // A manual playlist holding the paths; answers its id.
  std::string manual(const Paths& paths, const std::string& name = "P") {
    // insert_playlist answers with the whole list, so the new id is looked up by name. If two
    // playlists share a name, this returns the first one listed.
    const auto list = must(insert_playlist(path_, name, paths, std::nullopt));
    for (const auto& p : list)
      if (p.name == name) return p.id;
    ADD_FAILURE() << "created playlist missing";
    return "";
  }
  // at(0) throws on an empty list, so a wrong count ends the test instead of reading past the end.
  SavedPlaylist only(const PlaylistList& list) {
    EXPECT_EQ(list.size(), 1u);
    return list.at(0);
  }
  // Gives the stored entries as text, such as a@0,b@2. This shows gaps in the numbering that the
  // loaded track list hides.
  std::string positions(const std::string& id) {
    return scalar("SELECT group_concat(track_path || '@' || position, ',') FROM (SELECT * FROM playlist_tracks "
                  "WHERE playlist_id = " + id + " ORDER BY position)");
  }
  // Turns a result into text that can be compared; success reads as "ok".
  std::string error_of(const Result<PlaylistList>& r) { return r.ok() ? "ok" : r.error().message(); }
};

TEST_F(PlaylistStoreTest, CreateTrimsTheNameAndStoresOnlyLibraryPathsWithGaps) {
  // The second a is a duplicate, the space is a blank path and x is not in the library, so only a
  // and b can be stored.
  const auto list = must(insert_playlist(path_, "  Road Trip \t", {"a", "a", " ", "x", "b"}, std::nullopt));
  const auto p = only(list);
  EXPECT_EQ(p.name, "Road Trip");
  EXPECT_EQ(p.id, scalar("SELECT id FROM playlists"));
  EXPECT_EQ(p.track_paths, (Paths{"a", "b"}));
  EXPECT_FALSE(p.rule.has_value());
  EXPECT_EQ(p.created_at, scalar("SELECT created_at FROM playlists"));
  // Positions index the de-duplicated list a, x, b: the skipped x leaves a gap.
  EXPECT_EQ(positions(p.id), "a@0,b@2");
  // The bytes after the space are U+2003, an em space, so trimming has to cover Unicode white
  // space and not only ASCII.
  EXPECT_EQ(error_of(insert_playlist(path_, " \xe2\x80\x83", {}, std::nullopt)), "Playlist name cannot be empty");
}

TEST_F(PlaylistStoreTest, LoadOrdersByLowerCasedNameThenId) {
  manual({}, "b");
  manual({}, "A");
  manual({}, "b");
  const auto list = must(load_playlists(path_));
  ASSERT_EQ(list.size(), 3u);
  EXPECT_EQ(list[0].name, "A");
  EXPECT_EQ(list[1].name, "b");
  // Equal names fall back to the id. The ids are compared as numbers because as text "10" would
  // sort before "9".
  EXPECT_LT(std::stoll(list[1].id), std::stoll(list[2].id));
}

TEST_F(PlaylistStoreTest, RulesAreValidatedAndEvaluatedOnLoad) {
  SavedPlaylistRule r;
  r.year_to = 2000;
  // The upper year is inclusive: a (1990) and b (2000) match, c (2010) is too late and d has no
  // year.
  const auto p = only(must(insert_playlist(path_, "Old", {"c", "d"}, r)));
  EXPECT_EQ(p.track_paths, (Paths{"a", "b"}));  // the given paths are ignored
  EXPECT_EQ(p.rule, r);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_tracks"), "0");
  // The JSON is compared as text, so the key order and the explicit nulls of unset filters are
  // part of what is checked.
  EXPECT_EQ(scalar("SELECT rule_json FROM playlist_rules"),
            R"({"kind":"filtered_library","search":null,"artist":null,"genre":null,"vibe":null,"year_from":null,"year_to":2000})");

  // The rule follows the library with no write to the playlist.
  exec("INSERT INTO tracks (path, title, year) VALUES ('e', 'E', 1950)");
  EXPECT_EQ(only(must(load_playlists(path_))).track_paths, (Paths{"e", "a", "b"}));  // library order

  struct Bad {
    SavedPlaylistRule rule;
    std::string error;
  };
  // Blank and empty texts count as no filter, so this rule is refused just like one with nothing
  // set.
  SavedPlaylistRule blanks;
  blanks.search = "  ";
  blanks.artist = "";
  SavedPlaylistRule reversed;
  reversed.year_from = 2001;
  reversed.year_to = 2000;
  for (const auto& [rule, error] : {Bad{SavedPlaylistRule{}, "Auto-updating playlists need at least one filter"},
                                    Bad{blanks, "Auto-updating playlists need at least one filter"},
                                    Bad{reversed, "Auto-updating playlist year range is invalid"}})
    EXPECT_EQ(error_of(insert_playlist(path_, "Bad", {}, rule)), error);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlists"), "1");  // nothing left behind

  SavedPlaylistRule dash;
  dash.genre = "-";  // valid, but no genre key: the whole library
  // The result is the whole list sorted by lower-cased name, so "Dash" comes before "Old" and is
  // found at index 0. Its five tracks are a to e.
  const auto all = must(insert_playlist(path_, "Dash", {}, dash));
  EXPECT_EQ(all.at(0).track_paths.size(), 5u);
}

TEST_F(PlaylistStoreTest, UnreadableStoredRuleFailsTheLoadAndEveryEdit) {
  const std::string id = manual({"a"});
  // The rule is well-formed JSON of an unknown kind, attached to a playlist that also has a manual
  // entry.
  exec("INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (" + id + ", '{\"kind\":\"other\"}')");
  exec("INSERT INTO track_metadata_overrides (track_path, title) VALUES ('gone', 'G')");
  // The text is kept for comparison, not spelled out, so the test only requires load and edit to
  // report the same error.
  const std::string load_error = error_of(load_playlists(path_));
  EXPECT_NE(load_error, "ok");
  // The orphan clean-up commits before the rows are read, so it stays done.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_metadata_overrides"), "0");
  EXPECT_NE(load_error, "Auto-updating playlists can't be edited manually");
  // The edit reports the unreadable rule instead of the refusal for rule playlists, so the rule is
  // parsed before the edit is turned down.
  EXPECT_EQ(error_of(append_playlist_entries(path_, id, {"b"})), load_error);
}

TEST_F(PlaylistStoreTest, IdTextsAreParsedStrictly) {
  // Accepted are surrounding white space, one sign and ASCII digits, over the full 64-bit range.
  // One past INT64_MAX is refused, not clamped or wrapped, and so is a space between digits.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases = {
      {"42", 42},
      {"+42", 42},
      {" 42\t", 42},
      {"-7", -7},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775807", INT64_MAX},
      {"9223372036854775808", std::nullopt},
      {"", std::nullopt},
      {"+", std::nullopt},
      {"+-1", std::nullopt},
      {"4 2", std::nullopt},
      {"abc", std::nullopt},
      {"0x10", std::nullopt},
      {"\xd9\xa4", std::nullopt},  // an Arabic-Indic digit
  };
  for (const auto& [text, id] : cases) {
    auto r = parse_local_playlist_id(text);
    if (id) {
      EXPECT_EQ(must(std::move(r)), *id) << text;
    } else {
      ASSERT_FALSE(r.ok()) << text;
      EXPECT_EQ(r.error().message(), "Playlist is not available in local-library mode") << text;
    }
  }
}

TEST_F(PlaylistStoreTest, RenameAndDelete) {
  const std::string id = manual({"a"});
  // The id may carry the white space and plus sign the parser accepts.
  EXPECT_EQ(only(must(update_playlist_name(path_, " +" + id + " ", "  New "))).name, "New");
  // These three calls fix the order of the checks: first the name, then the form of the id, then
  // whether the playlist exists. With a blank name and a bad id together, the name error wins.
  EXPECT_EQ(error_of(update_playlist_name(path_, "abc", "  ")), "Playlist name cannot be empty");
  EXPECT_EQ(error_of(update_playlist_name(path_, "abc", "x")), "Playlist is not available in local-library mode");
  EXPECT_EQ(error_of(update_playlist_name(path_, "999", "x")), "Playlist not found");

  // A stray rule and entries under an unknown id stay where they are.
  exec("INSERT INTO playlist_rules (playlist_id, rule_json) VALUES (999, '{}'); "
       "INSERT INTO playlist_tracks (playlist_id, track_path, position) VALUES (999, 'a', 0)");
  EXPECT_EQ(error_of(delete_playlist_rows(path_, "999")), "Playlist not found");
  // scalar answers text, so the plus joins strings: "1" rule and "2" entries give "12". The two
  // entries are the one of the real playlist and the stray one.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_rules") + scalar("SELECT COUNT(*) FROM playlist_tracks"), "12");

  EXPECT_TRUE(must(delete_playlist_rows(path_, id)).empty());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM playlist_tracks WHERE playlist_id = " + id), "0");
}

TEST_F(PlaylistStoreTest, ManualEditsFollowTheirIndexRules) {
  struct Case {
    std::string what;
    // Takes the id as an argument because every case builds a new playlist.
    std::function<Result<PlaylistList>(const std::string&)> edit;
    std::variant<Paths, std::string> outcome;  // the new list, or the error text
  };
  // Every case starts from a, b, c. A move takes the entry out and then puts it at the target
  // index: moving 0 to 2 leaves b, c and then gives b, c, a. Valid indexes are 0 to 2, so 3, the
  // length, is refused even as a target. Append skips b, which is already there, adds d once, and
  // drops the unknown x and the blank.
  const std::vector<Case> cases = {
      {"move 0 to 2", [&](auto& id) { return move_playlist_entry(path_, id, 0, 2); }, Paths{"b", "c", "a"}},
      {"move 2 to 0", [&](auto& id) { return move_playlist_entry(path_, id, 2, 0); }, Paths{"c", "a", "b"}},
      {"move to 3", [&](auto& id) { return move_playlist_entry(path_, id, 0, 3); },
       std::string("Track is out of range for this playlist")},
      {"move from 3", [&](auto& id) { return move_playlist_entry(path_, id, 3, 0); },
       std::string("Track is out of range for this playlist")},
      {"remove 1", [&](auto& id) { return remove_playlist_entry(path_, id, 1); }, Paths{"a", "c"}},
      {"remove 3", [&](auto& id) { return remove_playlist_entry(path_, id, 3); },
       std::string("Track is out of range for this playlist")},
      {"append", [&](auto& id) { return append_playlist_entries(path_, id, {"b", "d", "d", "x", " "}); },
       Paths{"a", "b", "c", "d"}},
      {"replace", [&](auto& id) { return replace_playlist_entries(path_, id, {"d", "x", "a"}); }, Paths{"d", "a"}},
      {"replace empty", [&](auto& id) { return replace_playlist_entries(path_, id, {}); }, Paths{}},
  };
  for (const auto& c : cases) {
    // Playlists of the previous case must go, since only() expects exactly one in the list.
    exec("DELETE FROM playlists; DELETE FROM playlist_tracks");
    const std::string id = manual({"a", "b", "c"});
    // An old stamp makes an updated time visible even when the edit runs within the same second as
    // the creation.
    exec("UPDATE playlists SET updated_at = '2000-01-01 00:00:00'");
    auto r = c.edit(id);
    if (const auto* paths = std::get_if<Paths>(&c.outcome)) {
      ASSERT_TRUE(r.ok()) << c.what << ": " << r.error().message();
      EXPECT_EQ(only(*r).track_paths, *paths) << c.what;
      EXPECT_NE(only(*r).updated_at, "2000-01-01 00:00:00") << c.what;
    } else {
      // A refused edit must leave no trace, neither in the positions nor in the update time.
      EXPECT_EQ(error_of(r), std::get<std::string>(c.outcome)) << c.what;
      EXPECT_EQ(positions(id), "a@0,b@1,c@2") << c.what;
      EXPECT_EQ(scalar("SELECT updated_at FROM playlists"), "2000-01-01 00:00:00") << c.what;
    }
  }
}

TEST_F(PlaylistStoreTest, EditsRefuseRulePlaylistsAndUnknownIds) {
  SavedPlaylistRule r;
  r.artist = "X";
  const std::string id = only(must(insert_playlist(path_, "Smart", {}, r))).id;
  EXPECT_EQ(error_of(append_playlist_entries(path_, id, {"a"})), "Auto-updating playlists can't be edited manually");
  EXPECT_EQ(error_of(remove_playlist_entry(path_, id, 0)), "Auto-updating playlists can't be edited manually");
  EXPECT_EQ(error_of(replace_playlist_entries(path_, "12345", {"a"})), "Playlist not found");
  EXPECT_EQ(error_of(move_playlist_entry(path_, "nope", 0, 0)), "Playlist is not available in local-library mode");
  // Renaming is still allowed for a rule playlist, and its tracks still come from the rule: a and
  // b are the ones by X.
  EXPECT_EQ(only(must(update_playlist_name(path_, id, "Renamed"))).track_paths, (Paths{"a", "b"}));
}

TEST_F(PlaylistStoreTest, LoadDropsEntriesAndRowsOfTracksThatLeftTheLibrary) {
  const std::string id = manual({"a", "b", "c"});
  exec("INSERT INTO track_metadata_overrides (track_path, title) VALUES ('b', 'B2'), ('gone', 'G'); "
       "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('b', -1, -1, 0, 1, 1); "
       "DELETE FROM tracks WHERE path = 'b'");
  // The load itself does the clean-up, so a plain read also writes to the database.
  EXPECT_EQ(only(must(load_playlists(path_))).track_paths, (Paths{"a", "c"}));
  // The remaining entries keep their numbers; the gap at 1 is not closed.
  EXPECT_EQ(positions(id), "a@0,c@2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_metadata_overrides"), "0");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_loudness"), "0");
}

TEST(DedupeTrackPaths, KeepsFirstOccurrenceUntrimmed) {
  // White space is only looked at to drop blank paths. " a" and "a" stay different entries, as do
  // "a" and "A", because a path is compared byte for byte.
  EXPECT_EQ(dedupe_track_paths({"a", " a", "A", "a", "", "\t", " a"}), (Paths{"a", " a", "A"}));
}

}  // namespace
}  // namespace tamber::db
