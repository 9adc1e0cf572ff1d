// The backend password around the settings rows: it goes to the secret store
// only, comes back on every read, and a legacy plain-text row moves there.

#include "app/secrets.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "db/settings_store.h"
#include "db/temp_db.h"

namespace tamber::app {
namespace {

using db::testing::must;
using platform::MemorySecretStore;

class SecretsTest : public db::testing::DbTest {
 protected:
  AppSettings load() { return must(load_app_settings(path_, secrets_)); }
  // The plain-text row older versions stored the password in.
  void put_legacy_row(const std::string& value) {
    exec("INSERT OR REPLACE INTO settings (key, value) VALUES ('tamber_backend_password', '" + value + "')");
  }
  MemorySecretStore secrets_;
};

TEST_F(SecretsTest, WriteAnswersWhatALaterReadSees) {
  AppSettings s;
  s.theme = ThemeMode::dark;
  s.accent_color = "A1B2C3";
  s.equalizer_preset = EqualizerPreset::manual;
  s.equalizer_bands = {0.1f, -12.0f, 3.75f, 0, 0, 0, 0, 0, 0, 1e-7f};
  s.volume_leveling_enabled = true;
  s.playback_quality = AudioQuality::original;
  s.download_quality = AudioQuality::streaming;
  s.metadata_edit_mode = MetadataEditMode::write_to_files;
  s.library_source = LibrarySource::tamber_backend;
  s.tamber_backend_url = " https://music.example/ ";
  s.tamber_backend_username = "\tann";
  s.tamber_backend_password = "pw ";
  s.tracks_page_size = 30;
  s.last_maintenance_at = "ignored";  // written only by the stamps
  s.library_roots = {"/z", "/a", "/z", ""};

  const AppSettings back = must(write_app_settings(path_, s, secrets_));
  AppSettings expected = s;
  expected.accent_color = "#a1b2c3";
  expected.tamber_backend_url = "https://music.example/";
  expected.tamber_backend_username = "ann";
  expected.tracks_page_size = 50;
  expected.last_maintenance_at.reset();
  expected.library_roots = {"/a", "/z"};
  EXPECT_EQ(back, expected);
  EXPECT_EQ(load(), expected);
  EXPECT_EQ(secrets_.stored(), "pw ");  // untrimmed, and never in the table
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'tamber_backend_password'"), "0");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'tracks_page_size'"), "50");

  // Clearing: a bad colour, blank texts and a blank password remove their rows
  // and the credential.
  s.accent_color = "##a1b2c3";
  s.tamber_backend_url = "  ";
  s.tamber_backend_username.reset();
  s.tamber_backend_password = "   ";
  const AppSettings cleared = must(write_app_settings(path_, s, secrets_));
  EXPECT_FALSE(cleared.accent_color || cleared.tamber_backend_url || cleared.tamber_backend_username ||
               cleared.tamber_backend_password);
  EXPECT_EQ(secrets_.stored(), std::nullopt);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key IN ('accent_color', 'tamber_backend_url', "
                   "'tamber_backend_username')"),
            "0");
}

TEST_F(SecretsTest, SavingWithoutAKeyringWorksUnlessAPasswordIsGiven) {
  secrets_.set_available(false);
  AppSettings s;
  s.theme = ThemeMode::light;
  s.library_roots = {"/music"};
  ASSERT_TRUE(write_app_settings(path_, s, secrets_).ok());

  AppSettings with_password = s;
  with_password.theme = ThemeMode::dark;
  with_password.library_roots = {"/other"};
  with_password.tamber_backend_password = "secret";
  auto failed = write_app_settings(path_, with_password, secrets_);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message().rfind(platform::kSecretStoreFailurePrefix, 0), 0u);
  EXPECT_EQ(failed.error().message().find("secret\""), std::string::npos);
  // Nothing of the failed save was kept.
  EXPECT_EQ(load(), s);
}

TEST_F(SecretsTest, LegacyPasswordRowMovesIntoTheSecretStore) {
  put_legacy_row(" old pw");
  move_legacy_password(path_, secrets_);
  EXPECT_EQ(load().tamber_backend_password, " old pw");
  EXPECT_EQ(secrets_.stored(), " old pw");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'tamber_backend_password'"), "0");

  // Without a store the row stays and still serves the read.
  MemorySecretStore unavailable;
  unavailable.set_available(false);
  put_legacy_row("kept");
  move_legacy_password(path_, unavailable);
  EXPECT_EQ(must(load_app_settings(path_, unavailable)).tamber_backend_password, "kept");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'tamber_backend_password'"), "kept");

  // A blank row is simply dropped; the stored credential is what counts.
  put_legacy_row("  ");
  move_legacy_password(path_, secrets_);
  EXPECT_EQ(load().tamber_backend_password, " old pw");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM settings WHERE key = 'tamber_backend_password'"), "0");
  ASSERT_TRUE(secrets_.store_password(" \t").ok());
  EXPECT_EQ(load().tamber_backend_password, std::nullopt);
}

}  // namespace
}  // namespace tamber::app
