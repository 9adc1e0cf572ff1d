/*
 * Pins how settings rows and library roots become an AppSettings and back. Text that breaks its
 * key's rule reads as that setting's default, whereas a statement that fails, or a root that is
 * not text, fails the whole load. The writing tests cover what is normalized on the way in, which
 * rows a write must leave alone, and that a failed write changes nothing. Most tests plant rows
 * with raw SQL, so that the reader is tested apart from the writer.
 */
#include "db/settings_store.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <limits>

#include "db/temp_db.h"
#include "support/sqlite_holder.h"

namespace tamber::db {
namespace {

using testing::DbTest;
using testing::must;

class SettingsStoreTest : public DbTest {
 protected:
  AppSettings load() { return must(load_settings(path_)); }
  // Binds key and value as parameters, so quotes, control characters and multibyte text reach the
  // table unescaped. An existing key is overwritten, so it works whether or not the row is there.
  void put(const std::string& key, const std::string& value) {
    auto db = connect();
    ASSERT_TRUE(db.execute("INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = "
                           "excluded.value",
                           key, value)
                    .ok());
  }
};

TEST_F(SettingsStoreTest, EmptyTableReadsEveryDefault) {
  // Roots live in their own table, so they survive the emptied settings. They go in as /b, /a and
  // must come back sorted.
  exec("DELETE FROM settings; INSERT INTO library_roots (path) VALUES ('/b'), ('/a')");
  AppSettings expected;
  expected.library_roots = {"/a", "/b"};
  EXPECT_EQ(load(), expected);
  // The same defaults as the rows a fresh file starts with.
  exec("DELETE FROM library_roots");
  ASSERT_TRUE(init_database(path_).ok());
  EXPECT_EQ(load(), AppSettings{});
}

// Each key has its own tolerance. Theme, preset, quality and source names must match exactly,
// including case. Flags ignore case and surrounding whitespace, Unicode spaces included. The URL,
// user name and accent color are trimmed, but a maintenance stamp keeps its leading space. Blank
// text reads as unset for the URL and the loudness stamp.
TEST_F(SettingsStoreTest, StoredTextsReadByTheirRules) {
  struct Case {
    std::string key;
    std::string stored;
    // The cases pass generic lambdas; their auto& deduces to const AppSettings, so a check cannot
    // alter what it inspects.
    std::function<bool(const AppSettings&)> holds;
  };
  // Bands need exactly ten JSON numbers with nothing but whitespace around them: nine, eleven, a
  // null or trailing text discards the whole list instead of keeping a part. Page sizes parse as
  // integers, so +25 and 0025 give 25, but 75 parses and is still refused for the default 50.
  // 4294967321 would wrap to the accepted 25 if cut to 32 bits. The two qualities fall back
  // differently: an unknown playback value gives streaming, an empty download value gives
  // original.
  const std::vector<Case> cases = {
      {"theme", "dark", [](auto& s) { return s.theme == ThemeMode::dark; }},
      {"theme", "Dark", [](auto& s) { return s.theme == ThemeMode::system; }},
      {"theme", " light", [](auto& s) { return s.theme == ThemeMode::system; }},
      {"equalizer_preset", "bass_treble_boost",
       [](auto& s) { return s.equalizer_preset == EqualizerPreset::bass_treble_boost; }},
      {"equalizer_preset", "Vocal", [](auto& s) { return s.equalizer_preset == EqualizerPreset::flat; }},
      {"accent_color", " #A1B2C3 ", [](auto& s) { return s.accent_color == "#a1b2c3"; }},
      {"accent_color", "#abc", [](auto& s) { return !s.accent_color; }},
      {"equalizer_bands", "[1,2,3,4,5,6,7,8,9]",
       [](auto& s) { return s.equalizer_bands == EqualizerBands{}; }},
      {"equalizer_bands", "[0,0,0,0,0,0,0,0,0,null]",
       [](auto& s) { return s.equalizer_bands == EqualizerBands{}; }},
      {"equalizer_bands", "not json", [](auto& s) { return s.equalizer_bands == EqualizerBands{}; }},
      {"equalizer_bands", " [1,2.5,-3,4,5,6,7,8,9,1e1]\r\n\t",
       [](auto& s) { return s.equalizer_bands == EqualizerBands{1, 2.5f, -3, 4, 5, 6, 7, 8, 9, 10}; }},
      {"equalizer_bands", "[1,2,3,4,5,6,7,8,9,10] x", [](auto& s) { return s.equalizer_bands == EqualizerBands{}; }},
      {"equalizer_bands", "[1,2,3,4,5,6,7,8,9,10,11]",
       [](auto& s) { return s.equalizer_bands == EqualizerBands{}; }},
      {"tracks_page_size", "100", [](auto& s) { return s.tracks_page_size == 100; }},
      {"tracks_page_size", "+25", [](auto& s) { return s.tracks_page_size == 25; }},
      {"tracks_page_size", "0025", [](auto& s) { return s.tracks_page_size == 25; }},
      {"tracks_page_size", " 100", [](auto& s) { return s.tracks_page_size == 50; }},
      {"tracks_page_size", "75", [](auto& s) { return s.tracks_page_size == 50; }},
      {"tracks_page_size", "abc", [](auto& s) { return s.tracks_page_size == 50; }},
      {"tracks_page_size", "-25", [](auto& s) { return s.tracks_page_size == 50; }},
      {"tracks_page_size", "4294967321", [](auto& s) { return s.tracks_page_size == 50; }},  // 2^32 + 25
      {"volume_leveling_enabled", " Yes ", [](auto& s) { return s.volume_leveling_enabled; }},
      {"volume_leveling_enabled", "\xe2\x80\x83TRUE", [](auto& s) { return s.volume_leveling_enabled; }},  // em space
      {"volume_leveling_enabled", "on", [](auto& s) { return s.volume_leveling_enabled; }},
      {"volume_leveling_enabled", "2", [](auto& s) { return !s.volume_leveling_enabled; }},
      {"playback_quality", "flac", [](auto& s) { return s.playback_quality == AudioQuality::original; }},
      {"playback_quality", "raw", [](auto& s) { return s.playback_quality == AudioQuality::original; }},
      {"playback_quality", "FLAC", [](auto& s) { return s.playback_quality == AudioQuality::streaming; }},
      {"download_quality", "raw", [](auto& s) { return s.download_quality == AudioQuality::original; }},
      {"download_quality", "", [](auto& s) { return s.download_quality == AudioQuality::original; }},
      {"download_quality", "streaming", [](auto& s) { return s.download_quality == AudioQuality::streaming; }},
      {"metadata_edit_mode", "write_to_files",
       [](auto& s) { return s.metadata_edit_mode == MetadataEditMode::write_to_files; }},
      {"library_source", "tamber_backend", [](auto& s) { return s.library_source == LibrarySource::tamber_backend; }},
      {"library_source", "Tamber_backend", [](auto& s) { return s.library_source == LibrarySource::local_folders; }},
      {"tamber_backend_url", "  https://h:1/ \t", [](auto& s) { return s.tamber_backend_url == "https://h:1/"; }},
      {"tamber_backend_url", "   ", [](auto& s) { return !s.tamber_backend_url; }},
      {"tamber_backend_username", " ann ", [](auto& s) { return s.tamber_backend_username == "ann"; }},
      {"last_maintenance_at", " 2024-05-01T12:00:00Z",
       [](auto& s) { return s.last_maintenance_at == " 2024-05-01T12:00:00Z"; }},
      {"last_loudness_analysis_at", " ", [](auto& s) { return !s.last_loudness_analysis_at; }},
  };
  for (const auto& c : cases) {
    // Several cases share a key or expect a default, so a row left by the case before could decide
    // the result.
    exec("DELETE FROM settings");
    put(c.key, c.stored);
    EXPECT_TRUE(c.holds(load())) << c.key << " = '" << c.stored << "'";
  }
}

TEST_F(SettingsStoreTest, ValueThatIsNotTextReadsAsDefault) {
  // SQLite keeps a blob as a blob even in a text column, so the bytes spell a valid theme but the
  // value's type is wrong.
  exec("UPDATE settings SET value = CAST('dark' AS BLOB) WHERE key = 'theme'");
  EXPECT_EQ(load().theme, ThemeMode::system);
}

// Defaults stand where nothing is stored, never for what could not be read:
// the interface would show them as the user's and save them over the real ones.
TEST_F(SettingsStoreTest, AFailingStatementFailsTheReadInsteadOfGivingDefaults) {
  AppSettings s;
  // Values that differ from the defaults, so a load that quietly fell back could not pass for a
  // correct one.
  s.theme = ThemeMode::dark;
  s.library_roots = {"/music"};
  ASSERT_TRUE(write_settings(path_, s).ok());
  {
    // Another process holds the database: one busy timeout, then SQLite's text.
    tamber::testing::SqliteHolder holder(path_);
    // Without the lock the load would succeed and the checks below would mean nothing, so the test
    // stops here.
    ASSERT_TRUE(holder.held());
    const auto start = std::chrono::steady_clock::now();
    auto held = load_settings(path_);
    const auto waited = std::chrono::steady_clock::now() - start;
    ASSERT_FALSE(held.ok());
    EXPECT_EQ(held.error().message(), "database is locked");
    // One timeout of 5 s, not one per setting (some 80 s): the margin is wide
    // on purpose and says nothing of how promptly a busy machine wakes.
    EXPECT_LT(waited, std::chrono::seconds(60));
  }
  // With the holder's scope over, the same call works again and the failed read has altered
  // nothing.
  EXPECT_EQ(load(), s);

  // Renaming the table makes the query itself fail, which must not be taken for a table that
  // merely has no rows.
  exec("ALTER TABLE settings RENAME TO settings_elsewhere");
  auto broken = load_settings(path_);
  ASSERT_FALSE(broken.ok());
  EXPECT_EQ(broken.error().message(), "no such table: settings");
}

TEST_F(SettingsStoreTest, UnreadableRootsFailTheRead) {
  // A setting of the wrong type falls back to its default, but a root has none to fall back to, so
  // one blob fails the entire load.
  exec("INSERT INTO library_roots (path) VALUES (CAST('/m' AS BLOB))");
  EXPECT_FALSE(load_settings(path_).ok());
  EXPECT_EQ(load_settings(dir_.path() / "no" / "library.sqlite").error().message(),
            "unable to open database file");
}

TEST_F(SettingsStoreTest, NonFiniteBandIsStoredAsZero) {
  AppSettings s;
  // JSON has no way to write infinity or NaN. Only the offending bands become 0.0; the finite -3.5
  // beside them keeps its value and its position.
  s.equalizer_bands[0] = std::numeric_limits<float>::infinity();
  s.equalizer_bands[1] = std::nanf("");
  s.equalizer_bands[2] = -3.5f;
  ASSERT_TRUE(write_settings(path_, s).ok());
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'equalizer_bands'"),
            "[0.0,0.0,-3.5,0.0,0.0,0.0,0.0,0.0,0.0,0.0]");
}

TEST_F(SettingsStoreTest, WriteKeepsStampsAndSession) {
  exec("INSERT INTO settings (key, value) VALUES ('last_maintenance_at', '2024-01-01T00:00:00Z'), "
       "('playback_session', '{}')");
  // The settings being written carry no maintenance stamp and the session is a separate key in the
  // same table. A write that cleared the table first, or stored unset stamps as empty, would lose
  // both rows.
  ASSERT_TRUE(write_settings(path_, AppSettings{}).ok());
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_maintenance_at'"), "2024-01-01T00:00:00Z");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'playback_session'"), "{}");
}

TEST_F(SettingsStoreTest, FailingWriteLeavesEveryRowAsItWas) {
  AppSettings s;
  s.theme = ThemeMode::dark;
  s.library_roots = {"/a", "/b"};
  ASSERT_TRUE(write_settings(path_, s).ok());
  // Another connection holds the write lock past the busy timeout... too slow
  // for a unit test; a trigger that refuses one root insert fails the write
  // after the roots were emptied instead.
  exec("CREATE TRIGGER refuse_root BEFORE INSERT ON library_roots WHEN NEW.path = '/bad' "
       "BEGIN SELECT RAISE(ABORT, 'refused'); END");
  AppSettings changed = s;
  changed.theme = ThemeMode::light;
  // /c is acceptable and /bad is refused. RAISE(ABORT) undoes only the statement that hit it, so
  // the emptied roots and any other finished statement come back only if the write rolls back its
  // whole transaction.
  changed.library_roots = {"/c", "/bad"};
  auto r = write_settings(path_, changed);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "refused");
  // Compares everything, so a surviving light theme or a stray /c would show as well as missing
  // roots.
  EXPECT_EQ(load(), s);
}

// Surrounding whitespace is dropped, the no-break space included, then one optional # and exactly
// six hex digits are accepted. The result is lower case and has the #, even when the input lacked
// it. Three or seven digits, or a second #, give nullopt.
TEST(AccentColor, Normalizes) {
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {" #A1B2C3 ", "#a1b2c3"}, {"A1B2C3", "#a1b2c3"}, {"#abc", std::nullopt}, {"#GGGGGG", std::nullopt},
      {"##a1b2c3", std::nullopt}, {"", std::nullopt}, {"#a1b2c3d", std::nullopt}, {"\xc2\xa0#0f0F0f", "#0f0f0f"},
  };
  for (const auto& [in, out] : cases) EXPECT_EQ(normalize_accent_color(in), out) << in;
}

}  // namespace
}  // namespace tamber::db
