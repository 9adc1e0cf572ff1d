/*
 * Runs the database layer against real SQLite files in temporary places: building and upgrading
 * the schema, opening paths, binding and reading typed values, transactions, lock waits and
 * batches. Tests on the DbTest fixture start from a file whose tables already exist and reach it
 * through connect(), exec(), scalar() and path_. The InitDatabase tests make their own file
 * instead, put it into a chosen state, close that connection and then run init_database on it.
 * Schema checks read SQLite's own catalogue through the two helpers below, so they compare what
 * the file holds and not the SQL that made it.
 */
#include "db/database.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <future>
#include <thread>
#include <vector>

#include "db/temp_db.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::TempDir;
using testing::must;

// "name|type|notnull|default|pk" for every column of a table, in order.
std::vector<std::string> columns_of(Connection& db, const std::string& table) {
  auto stmt = db.query("SELECT name, type, \"notnull\", dflt_value, pk FROM pragma_table_info(?1)", table);
  EXPECT_TRUE(stmt.ok());
  // A column without a default gives NULL here, so that field is read as an optional and becomes
  // empty text. The id column therefore reads "id|INTEGER|0||1", with nothing between the third
  // and fourth bars.
  auto rows = stmt->all([](const Row& r) -> Result<std::string> {
    auto dflt = r.get<std::optional<std::string>>(3);
    if (!dflt.ok()) return dflt.error();
    return *r.get<std::string>(0) + "|" + *r.get<std::string>(1) + "|" + std::to_string(*r.get<int>(2)) + "|" +
           dflt->value_or("") + "|" + std::to_string(*r.get<int>(4));
  });
  // The message after << is evaluated only when the check fails, so error() is not asked of a
  // result that holds rows.
  EXPECT_TRUE(rows.ok()) << rows.error().message();
  return *rows;
}

// Lists tables in catalogue order, which for a fresh file is the order of creation. SQLite adds
// sqlite_sequence by itself for AUTOINCREMENT, so it is left out.
std::vector<std::string> tables_of(Connection& db) {
  auto stmt = db.query("SELECT name FROM sqlite_master WHERE type = 'table' AND name != 'sqlite_sequence' ORDER BY rowid");
  return *stmt->all([](const Row& r) { return r.get<std::string>(0); });
}

TEST_F(DbTest, FreshFileHasTheSixteenTablesWithTheirExactColumns) {
  // The last figure is the column's place within the primary key, not a flag: playlist_tracks has
  // 1 and 2 for its two-column key. Defaults are compared as SQL source text, so a text default
  // keeps its quotes, as in '[]'. The order of the tables matters too, because their names are
  // compared as one list further down.
  const std::vector<std::pair<std::string, std::vector<std::string>>> expected = {
      {"tracks",
       {"id|INTEGER|0||1", "path|TEXT|1||0", "title|TEXT|1||0", "artist|TEXT|0||0", "album|TEXT|0||0",
        "album_artist|TEXT|0||0", "duration_seconds|INTEGER|0||0", "format|TEXT|0||0", "sample_rate|INTEGER|0||0",
        "bit_depth|INTEGER|0||0", "disc_number|INTEGER|0||0", "track_number|INTEGER|0||0", "bpm|INTEGER|0||0",
        "genre|TEXT|0||0", "source_tags|TEXT|1|'[]'|0", "is_vinyl_rip|INTEGER|1|0|0", "year|INTEGER|0||0",
        "added_at|TEXT|1|CURRENT_TIMESTAMP|0", "play_count|INTEGER|1|0|0", "last_played_at|TEXT|0||0",
        "is_favorite|INTEGER|1|0|0", "rating|INTEGER|0||0"}},
      {"settings", {"key|TEXT|0||1", "value|TEXT|1||0"}},
      {"library_roots", {"path|TEXT|0||1"}},
      {"artist_images",
       {"name|TEXT|0||1", "url|TEXT|0||0", "fetched_at|TEXT|1|CURRENT_TIMESTAMP|0", "file_path|TEXT|0||0",
        "content_type|TEXT|0||0"}},
      {"artist_info",
       {"name|TEXT|0||1", "description|TEXT|0||0", "source_url|TEXT|0||0", "gender|TEXT|0||0",
        "fetched_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"album_info",
       {"key|TEXT|0||1", "description|TEXT|0||0", "source_url|TEXT|0||0", "fetched_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"playlists",
       {"id|INTEGER|0||1", "name|TEXT|1||0", "created_at|TEXT|1|CURRENT_TIMESTAMP|0",
        "updated_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"playlist_tracks", {"playlist_id|INTEGER|1||1", "track_path|TEXT|1||2", "position|INTEGER|1||0"}},
      {"playlist_rules", {"playlist_id|INTEGER|0||1", "rule_json|TEXT|1||0"}},
      {"album_primary_genres",
       {"album|TEXT|1||1", "album_artist|TEXT|1||2", "primary_genre|TEXT|1||0",
        "updated_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"track_metadata_overrides",
       {"track_path|TEXT|0||1", "title|TEXT|0||0", "artist|TEXT|0||0", "album|TEXT|0||0", "album_artist|TEXT|0||0",
        "disc_number|INTEGER|0||0", "track_number|INTEGER|0||0", "bpm|INTEGER|0||0", "genre|TEXT|0||0",
        "source_tags|TEXT|0||0", "year|INTEGER|0||0", "recording_mbid|TEXT|0||0", "release_track_mbid|TEXT|0||0",
        "release_mbid|TEXT|0||0", "release_group_mbid|TEXT|0||0", "confidence|REAL|0||0",
        "source|TEXT|1|'musicbrainz'|0", "updated_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"track_loudness",
       {"track_path|TEXT|0||1", "integrated_lufs|REAL|1||0", "true_peak_db|REAL|1||0", "target_gain_db|REAL|1||0",
        "file_size|INTEGER|1||0", "file_modified_at|INTEGER|1||0", "analysis_version|INTEGER|1|1|0",
        "analyzed_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"backend_track_loudness",
       {"track_path|TEXT|0||1", "integrated_lufs|REAL|1||0", "true_peak_db|REAL|1||0", "target_gain_db|REAL|1||0",
        "source_fingerprint|TEXT|1||0", "analysis_version|INTEGER|1|1|0", "analyzed_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"offline_downloads",
       {"track_path|TEXT|0||1", "local_path|TEXT|1||0", "content_type|TEXT|0||0", "quality|TEXT|1|'original'|0",
        "file_size|INTEGER|0||0", "downloaded_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"backend_bootstrap_cache",
       {"cache_key|TEXT|0||1", "payload_json|TEXT|1||0", "updated_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
      {"cover_art_cache",
       {"track_path|TEXT|0||1", "data_url|TEXT|0||0", "file_path|TEXT|0||0", "content_type|TEXT|0||0",
        "source|TEXT|1|'cache'|0", "fetched_at|TEXT|1|CURRENT_TIMESTAMP|0"}},
  };
  auto db = connect();
  std::vector<std::string> names;
  for (const auto& [table, cols] : expected) {
    names.push_back(table);
    EXPECT_EQ(columns_of(db, table), cols) << table;
  }
  // The loop above would miss an additional table; comparing the whole list catches one, and also
  // a change in creation order.
  EXPECT_EQ(tables_of(db), names);
  // The indexes SQLite makes for UNIQUE and PRIMARY KEY have a NULL sql column, so the filter
  // leaves only objects created by an explicit statement, and there must be none.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM sqlite_master WHERE type IN ('index', 'trigger', 'view') AND sql IS NOT NULL"),
            "0");
}

// Checks the defaults of a fresh file, then disturbs the file and initializes it a second time, as
// happens when an existing library is opened again.
TEST_F(DbTest, DefaultSettingsRowsAreInsertedOnceAndNeverOverwritten) {
  auto db = connect();
  auto rows = *db.query("SELECT key, value FROM settings ORDER BY rowid")->all([](const Row& r) -> Result<std::string> {
    return *r.get<std::string>(0) + "=" + *r.get<std::string>(1);
  });
  EXPECT_EQ(rows, (std::vector<std::string>{"theme=system", "equalizer_preset=flat",
                                           "equalizer_bands=[0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0,0.0]",
                                           "volume_leveling_enabled=0", "playback_quality=streaming",
                                           "download_quality=original", "metadata_edit_mode=tamber_only",
                                           "library_source=local_folders"}));

  // One row is changed and another removed, to tell the two cases apart: a key that exists keeps
  // its value, and a key that is gone gets its default back.
  exec("UPDATE settings SET value = 'dark' WHERE key = 'theme'; DELETE FROM settings WHERE key = 'library_source'");
  exec("INSERT INTO tracks (path, title, added_at) VALUES ('/m/a.flac', 'A', '2020-01-01 00:00:00')");
  // The schema text is taken before the second run, so a column or table added or rebuilt by that
  // run would show as a difference.
  const std::string schema_before = scalar("SELECT group_concat(sql, ';') FROM sqlite_master");
  ASSERT_TRUE(init_database(path_).ok());
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'theme'"), "dark");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'library_source'"), "local_folders");
  // Seven rows were left after the delete and one came back. A second copy of a default would make
  // the count larger than 8.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings"), "8");
  EXPECT_EQ(scalar("SELECT group_concat(sql, ';') FROM sqlite_master"), schema_before);
  // The old date must survive, so a repeated run may not stamp existing tracks with the current
  // time.
  EXPECT_EQ(scalar("SELECT added_at FROM tracks"), "2020-01-01 00:00:00");
}

// Builds a file with three older tables that lack later columns and the other tables, fills in
// rows, and checks that init_database brings both the columns and the stored values up to date.
// The inner scope closes the first connection before the upgrade opens the file.
TEST(InitDatabase, OlderFileGainsItsColumnsAndConversions) {
  TempDir dir;
  const auto path = dir.path() / "library.sqlite";
  {
    auto db = must(open_database(path));
    ASSERT_TRUE(db.execute_batch(R"sql(
      CREATE TABLE tracks (id INTEGER PRIMARY KEY AUTOINCREMENT, path TEXT NOT NULL UNIQUE, title TEXT NOT NULL,
        artist TEXT, album TEXT, duration_seconds INTEGER, format TEXT, sample_rate INTEGER, bit_depth INTEGER,
        track_number INTEGER);
      CREATE TABLE artist_images (name TEXT PRIMARY KEY, url TEXT, fetched_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE track_metadata_overrides (track_path TEXT PRIMARY KEY, title TEXT, bpm INTEGER,
        source TEXT NOT NULL DEFAULT 'musicbrainz', updated_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      CREATE TABLE track_loudness (track_path TEXT PRIMARY KEY, integrated_lufs REAL NOT NULL,
        true_peak_db REAL NOT NULL, target_gain_db REAL NOT NULL, file_size INTEGER NOT NULL,
        file_modified_at INTEGER NOT NULL, analyzed_at TEXT NOT NULL DEFAULT CURRENT_TIMESTAMP);
      INSERT INTO tracks (path, title) VALUES ('/m/a.flac', 'A'), ('/m/b.flac', 'B');
      INSERT INTO track_metadata_overrides (track_path, bpm) VALUES ('/m/a.flac', 127.6), ('/m/b.flac', 90.4);
      INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size,
        file_modified_at) VALUES ('/m/a.flac', -14, -1, 0, 1, 1);
    )sql").ok());
    // A fractional tempo, as an older scanner stored it (kept as REAL despite
    // the column's INTEGER affinity).
    ASSERT_TRUE(db.execute("ALTER TABLE tracks ADD COLUMN bpm INTEGER").ok());
    ASSERT_TRUE(db.execute("UPDATE tracks SET bpm = 127.6 WHERE path = '/m/a.flac'").ok());
  }
  ASSERT_TRUE(init_database(path).ok());

  auto db = must(open_database(path));
  // Keeps only the text before the first bar of each description, which is the column name.
  auto names = [&](const std::string& table) {
    std::vector<std::string> out;
    for (const auto& c : columns_of(db, table)) out.push_back(c.substr(0, c.find('|')));
    return out;
  };
  // SQLite appends added columns at the end, so the eleven old ones keep their places and the new
  // ones follow in the order they were added. The set equals that of a fresh file but the order
  // does not: album_artist comes sixth there and sixteenth here. Code that reads tracks must
  // therefore name its columns and not count on their positions.
  EXPECT_EQ(names("tracks"),
            (std::vector<std::string>{"id", "path", "title", "artist", "album", "duration_seconds", "format",
                                      "sample_rate", "bit_depth", "track_number", "bpm", "genre", "source_tags",
                                      "is_vinyl_rip", "year", "album_artist", "disc_number", "added_at", "play_count",
                                      "last_played_at", "is_favorite", "rating"}));
  EXPECT_EQ(names("artist_images").back(), "content_type");
  EXPECT_EQ(names("track_loudness").back(), "analysis_version");

  // SQLite will not add a column with a CURRENT_TIMESTAMP default to a table that has rows, so
  // added_at has to be filled in separately. The second field is 1 when that has happened.
  auto tracks = *db.query("SELECT bpm, added_at IS NOT NULL, source_tags, play_count FROM tracks ORDER BY id")
                     ->all([](const Row& r) -> Result<std::string> {
                       return (r.is_null(0) ? "NULL" : std::to_string(*r.get<std::int64_t>(0))) + " " +
                              std::to_string(*r.get<int>(1)) + " " + *r.get<std::string>(2) + " " +
                              std::to_string(*r.get<int>(3));
                     });
  // The tempo 127.6 is rounded to 128 and not cut to 127, while a track without a tempo stays NULL
  // and does not become 0.
  EXPECT_EQ(tracks, (std::vector<std::string>{"128 1 [] 0", "NULL 1 [] 0"}));
  auto bpms = *db.query("SELECT bpm FROM track_metadata_overrides ORDER BY track_path")
                   ->all([](const Row& r) { return r.get<std::int64_t>(0); });
  // 127.6 goes up to 128 and 90.4 down to 90. Reading as a 64-bit integer also checks the storage
  // class, since a value still stored as REAL is refused by that read.
  EXPECT_EQ(bpms, (std::vector<std::int64_t>{128, 90}));
  // The row was written before the column existed, so it must show the column's default of 1.
  EXPECT_EQ(*db.query("SELECT analysis_version FROM track_loudness")->single([](const Row& r) {
    return r.get<int>(0);
  }), 1);
}

// The tempo conversion skips the rows it would not change; every stored value
// still ends as converting every row leaves it (a huge integer loses its last
// digit through ROUND, text becomes 0).
TEST(InitDatabase, TempoConversionEndsAsConvertingEveryRow) {
  TempDir dir;
  const auto path = dir.path() / "library.sqlite";
  // Each entry is an SQL literal that is pasted into the statement, which is why the text value
  // carries its own quotes. Between them they cover fractions, a negative half, a whole number, an
  // integer beyond what a double holds exactly, text, a blob, a huge real and NULL.
  const std::vector<std::string> stored = {"127.6", "90.5", "120", "-3.5", "9007199254740993", "'fast'", "x'01'",
                                           "1e300", "NULL"};
  // This first run only creates the tables; they are still empty, so it has no tempo to convert.
  ASSERT_TRUE(init_database(path).ok());
  {
    auto db = must(open_database(path));
    for (std::size_t i = 0; i < stored.size(); ++i) {
      const std::string p = "'/m/" + std::to_string(i) + ".flac'";
      ASSERT_TRUE(db.execute_batch("INSERT INTO tracks (path, title, bpm) VALUES (" + p + ", 'T', " + stored[i] +
                                   "); INSERT INTO track_metadata_overrides (track_path, bpm) VALUES (" + p + ", " +
                                   stored[i] + ");")
                      .ok());
    }
    // The reference applies the plain rule to each row, and must be made before the second run
    // rewrites tracks. For example 90.5 becomes 91, -3.5 becomes -4 and 9007199254740993 becomes
    // 9007199254740992.
    ASSERT_TRUE(db.execute_batch("CREATE TABLE expected AS SELECT path, CASE WHEN bpm IS NULL THEN NULL ELSE "
                                 "CAST(ROUND(bpm) AS INTEGER) END AS bpm FROM tracks")
                    .ok());
  }
  ASSERT_TRUE(init_database(path).ok());
  auto db = must(open_database(path));
  // Counts rows that differ from the reference. IS NOT treats two NULLs as equal, where != would
  // give NULL and hide a mismatch with NULL. The typeof comparison is needed because 120.0 and 120
  // compare as equal although one is still REAL.
  auto differing = [&](const std::string& table, const std::string& key) {
    return *db.query("SELECT COUNT(*) FROM " + table + " t JOIN expected e ON e.path = t." + key +
                     " WHERE t.bpm IS NOT e.bpm OR typeof(t.bpm) != typeof(e.bpm)")
                ->single([](const Row& r) { return r.get<std::int64_t>(0); });
  };
  EXPECT_EQ(differing("tracks", "path"), 0);
  EXPECT_EQ(differing("track_metadata_overrides", "track_path"), 0);
}

TEST(OpenDatabase, RefusesPathsThatAreNotUnicodeText) {
  TempDir dir;
  // The NUL is added as a counted string, since a literal taken as a C string would end at it.
  // SQLite takes its file name as a C string as well, so without the check the path would be cut
  // to one ending in "a".
  const std::string nul_path = (dir.path() / "a").string() + std::string(1, '\0') + "b.sqlite";
  EXPECT_EQ(open_database(nul_path).error().message(), "Database path contains a NUL character");
  // The byte 0xFF cannot occur in UTF-8, so this name is refused before SQLite is asked to open
  // it.
  EXPECT_EQ(open_database(dir.path() / "\xff\xfe.sqlite").error().message(), "Database path is not valid UTF-8");
  // Opening creates a missing file but not a missing folder; here the text is SQLite's own.
  EXPECT_EQ(open_database(dir.path() / "missing" / "library.sqlite").error().message(),
            "unable to open database file");
}

// Walks through the statement wrapper's rules: the number of parameters, what a query without rows
// gives, how text is bound, and which column types each C++ type accepts.
TEST_F(DbTest, StatementsCheckParametersRowsAndColumnTypes) {
  auto db = connect();
  // A marker left without a value is an error, never a silent NULL.
  EXPECT_FALSE(db.execute("INSERT INTO library_roots (path) VALUES (?1)").ok());
  // A value with no marker to take it is refused too, and the count below shows that neither call
  // changed the table.
  EXPECT_FALSE(db.execute("DELETE FROM library_roots", "extra").ok());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_roots"), "0");

  // single() requires a row and turns an empty result into an error, while optional_row() below
  // reports the same case as success with no value. Callers choose between them by whether a
  // missing row is a failure.
  auto none = db.query("SELECT value FROM settings WHERE key = ?1", "nope")->single([](const Row& r) {
    return r.get<std::string>(0);
  });
  EXPECT_EQ(none.error().message(), "Query returned no rows");
  auto maybe = db.query("SELECT value FROM settings WHERE key = ?1", "nope")->optional_row([](const Row& r) {
    return r.get<std::string>(0);
  });
  ASSERT_TRUE(maybe.ok());
  EXPECT_FALSE(maybe->has_value());

  // An empty view without storage is still the empty text, never NULL.
  ASSERT_TRUE(db.execute("INSERT INTO library_roots (path) VALUES (?1)", std::string_view()).ok());
  // A default string_view has a null data pointer, which SQLite would bind as NULL if it were
  // passed on unchanged.
  EXPECT_EQ(scalar("SELECT typeof(path) FROM library_roots"), "text");
  ASSERT_TRUE(db.execute("DELETE FROM library_roots").ok());

  // Text with an embedded NUL and non-ASCII bytes travels whole.
  const std::string odd = std::string("a\0b", 3) + "\xc3\xa9";
  ASSERT_TRUE(db.execute("INSERT INTO library_roots (path) VALUES (?1)", odd).ok());
  EXPECT_EQ(*db.query("SELECT path FROM library_roots")->single([](const Row& r) { return r.get<std::string>(0); }),
            odd);

  // Prepares the SQL, reads its only row with the given probe and hands back the result, so failed
  // conversions can be examined as well as values.
  auto row = [&](const char* sql, auto probe) {
    auto stmt = must(db.prepare(sql));
    return stmt.single(probe);
  };
  EXPECT_EQ(*row("SELECT 2.5", [](const Row& r) { return r.get<double>(0); }), 2.5);
  // An integer column may be read as a double, but the reverse on the next line is an error even
  // though 2.5 could be truncated. The column name in that message is the expression itself, as
  // the query gives no alias.
  EXPECT_EQ(*row("SELECT 7", [](const Row& r) { return r.get<double>(0); }), 7.0);
  EXPECT_EQ(row("SELECT 2.5", [](const Row& r) { return r.get<std::int64_t>(0); }).error().message(),
            "Invalid column type Real at index: 0, name: 2.5");
  EXPECT_FALSE(row("SELECT NULL", [](const Row& r) { return r.get<std::string>(0); }).ok());
  // Text is not parsed into a number, and integers are checked against the range of the requested
  // type: -1 is below uint32_t and 256 is one above uint8_t.
  EXPECT_FALSE(row("SELECT '5'", [](const Row& r) { return r.get<std::int64_t>(0); }).ok());
  EXPECT_FALSE(row("SELECT -1", [](const Row& r) { return r.get<std::uint32_t>(0); }).ok());
  EXPECT_FALSE(row("SELECT 256", [](const Row& r) { return r.get<std::uint8_t>(0); }).ok());
  // NULL is accepted only when the caller asks for an optional; the plain string read above
  // refuses it.
  EXPECT_EQ(*row("SELECT NULL", [](const Row& r) { return r.get<std::optional<std::int64_t>>(0); }), std::nullopt);
  // A bool is true for a value other than 0 and 1 as well, here 2.
  EXPECT_TRUE(*row("SELECT 2", [](const Row& r) { return r.get<bool>(0); }));
}

TEST_F(DbTest, TransactionRollsBackUnlessCommitted) {
  auto db = connect();
  {
    // Leaving this scope without commit() destroys tx, and that is what rolls back. The first
    // insert succeeded, yet it must be gone afterwards too.
    auto tx = Transaction::begin(db);
    ASSERT_TRUE(tx.ok());
    ASSERT_TRUE(db.execute("INSERT INTO library_roots (path) VALUES (?1)", "/a").ok());
    // The second insert violates the primary key; the caller returns early.
    EXPECT_FALSE(db.execute("INSERT INTO library_roots (path) VALUES (?1)", "/a").ok());
  }
  EXPECT_FALSE(db.in_transaction());
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_roots"), "0");

  // The same connection can begin again after the rollback, and a deferred transaction keeps its
  // row once commit() is called.
  auto tx = must(Transaction::begin(db, TransactionKind::Deferred));
  ASSERT_TRUE(db.execute("INSERT INTO library_roots (path) VALUES (?1)", "/b").ok());
  ASSERT_TRUE(tx.commit().ok());
  EXPECT_EQ(scalar("SELECT path FROM library_roots"), "/b");
}

TEST_F(DbTest, WriteTransactionWaitsForAShortLockInsteadOfFailing) {
  auto holder = connect();
  // Hold a write lock on another connection for a moment...
  auto lock = must(Transaction::begin(holder, TransactionKind::Immediate));
  ASSERT_TRUE(holder.execute("INSERT INTO library_roots (path) VALUES ('/held')").ok());
  // The moment counts from when this connection starts, however late a loaded
  // machine gets to it.
  std::promise<void> started;
  // The thread uses lock and holder by reference, so it has to be joined before they go out of
  // scope. This thread leaves the holder connection alone from here on.
  std::thread releaser([&, began = started.get_future()] {
    began.wait();
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(lock.commit().ok());
  });
  // ...while this one reads, then writes: it waits out the lock and succeeds.
  auto db = connect();
  // The clock is read before the signal, so the whole 300 ms sleep falls inside the measured time.
  const auto start = std::chrono::steady_clock::now();
  started.set_value();
  auto tx = Transaction::begin(db);
  ASSERT_TRUE(tx.ok()) << tx.error().message();
  // A count of 1 includes '/held', so the wait was over before this read. A transaction that took
  // the write lock only at its insert would have counted 0 here.
  EXPECT_EQ(*db.query("SELECT COUNT(*) FROM library_roots")->single([](const Row& r) { return r.get<int>(0); }), 1);
  ASSERT_TRUE(db.execute("INSERT INTO library_roots (path) VALUES ('/mine')").ok());
  ASSERT_TRUE(tx->commit().ok());
  // The bound is 50 ms below the sleep, which leaves some slack while still ruling out a begin
  // that did not wait.
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(250));
  releaser.join();
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM library_roots"), "2");
}

TEST_F(DbTest, WriteGivesUpWithTheBusyErrorAfterTheTimeout) {
  auto holder = connect();
  // An immediate transaction takes the write lock at once, without writing, and this one is held
  // until the test ends. The insert below can therefore never get through.
  auto lock = must(Transaction::begin(holder, TransactionKind::Immediate));
  auto db = connect();
  const auto start = std::chrono::steady_clock::now();
  auto r = db.execute("INSERT INTO library_roots (path) VALUES ('/late')");
  const auto waited = std::chrono::steady_clock::now() - start;
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "database is locked");
  // Just under the five-second timeout, so an early failure is caught without depending on exact
  // timer steps.
  EXPECT_GE(waited, std::chrono::milliseconds(4900));
  // Far above the five seconds on purpose: this tells giving up from waiting
  // on for good, not how promptly a loaded machine wakes the waiter.
  EXPECT_LT(waited, std::chrono::seconds(60));
}

TEST_F(DbTest, BatchStopsAtTheFirstFailureAndKeepsEarlierStatements) {
  auto db = connect();
  // No transaction surrounds the batch, so each statement commits by itself. The statements are
  // also compiled one at a time: the missing table is noticed only when the third is reached,
  // after two rows are stored, and '/4' is never tried. A caller that needs all or nothing must
  // open a transaction first.
  auto st = db.execute_batch(
      "INSERT INTO library_roots (path) VALUES ('/1'); INSERT INTO library_roots (path) VALUES ('/2');"
      "INSERT INTO no_such_table (x) VALUES (1); INSERT INTO library_roots (path) VALUES ('/4');");
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "no such table: no_such_table");
  EXPECT_EQ(scalar("SELECT group_concat(path) FROM library_roots"), "/1,/2");
}

}  // namespace
}  // namespace tamber::db
