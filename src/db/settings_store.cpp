#include "db/settings_store.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "db/database.h"
#include "shared/text.h"

namespace tamber::db {
namespace {

constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The value of one settings row as text; none for a missing row or a value
// that is not text. A failing statement (a database locked by another
// process) is an error: defaults stand only where nothing is stored, never in
// place of what could not be read. The key is a fixed name of ours.
Result<std::optional<std::string>> read_value(Connection& db, std::string_view key) {
  TAMBER_ASSIGN_OR_RETURN(auto stmt,
                          db.prepare(std::string("SELECT value FROM settings WHERE key = '") + std::string(key) + "'"));
  TAMBER_ASSIGN_OR_RETURN(const bool found, stmt.step());
  if (!found) return std::optional<std::string>();
  auto v = stmt.row().get<std::string>(0);
  if (!v.ok()) return std::optional<std::string>();
  return std::optional<std::string>(std::move(v).value());
}

// An unsigned 32-bit decimal: an optional leading '+', then digits only.
std::optional<std::uint32_t> parse_u32_decimal(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return std::nullopt;
  for (char c : text)
    if (c < '0' || c > '9') return std::nullopt;
  std::uint32_t value = 0;
  auto [ptr, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || ptr != text.data() + text.size()) return std::nullopt;
  return value;
}

std::optional<std::string> trimmed_or_none(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  const std::string_view t = trim_unicode_white_space(*text);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

std::optional<std::string> unless_blank(std::optional<std::string> text) {
  if (!text || is_unicode_blank(*text)) return std::nullopt;
  return text;
}

bool read_flag(std::string_view text) {
  const std::string t = lower_ascii(trim_unicode_white_space(text));
  return t == "1" || t == "on" || t == "yes" || t == "true";
}

std::uint32_t valid_page_size(std::uint32_t size) { return size == 25 || size == 50 || size == 100 ? size : 50; }

Status upsert(Connection& db, std::string_view key, std::string_view value) {
  TAMBER_TRY_STATUS(db.execute(kUpsertSetting, key, value));
  return {};
}

Status upsert_or_delete(Connection& db, std::string_view key, const std::optional<std::string>& value) {
  if (value) return upsert(db, key, *value);
  TAMBER_TRY_STATUS(db.execute(std::string("DELETE FROM settings WHERE key = '") + std::string(key) + "'"));
  return {};
}

}  // namespace

std::optional<std::string> normalize_accent_color(std::string_view text) {
  std::string_view t = trim_unicode_white_space(text);
  if (!t.empty() && t.front() == '#') t.remove_prefix(1);
  if (t.size() != 6) return std::nullopt;
  for (char c : t) {
    const bool hex = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    if (!hex) return std::nullopt;
  }
  std::string out(1, '#');
  out += lower_ascii(t);
  return out;
}

std::optional<std::string> load_legacy_password(Connection& db) {
  auto value = read_value(db, "tamber_backend_password");
  return value.ok() ? std::move(value).value() : std::nullopt;
}

Status delete_legacy_password(Connection& db) {
  TAMBER_TRY_STATUS(db.execute("DELETE FROM settings WHERE key = 'tamber_backend_password'"));
  return {};
}

Result<AppSettings> load_settings(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  return load_settings(db);
}

Result<AppSettings> load_settings(Connection& db) {
  AppSettings s;
  std::optional<std::string> v;
  // Reads one row into `v`; a failing statement ends the load with its error.
#define TAMBER_READ(key) TAMBER_ASSIGN_OR_RETURN(v, read_value(db, key))
  TAMBER_READ("theme");
  if (v) s.theme = parse_theme_mode(*v).value_or(ThemeMode::system);
  TAMBER_READ("equalizer_preset");
  if (v) s.equalizer_preset = parse_equalizer_preset(*v).value_or(EqualizerPreset::flat);
  TAMBER_READ("accent_color");
  if (v) s.accent_color = normalize_accent_color(*v);
  TAMBER_READ("equalizer_bands");
  if (v) {
    auto bands = read_equalizer_bands_json(*v);
    if (bands.ok()) s.equalizer_bands = *bands;
  }
  TAMBER_READ("tracks_page_size");
  if (v) s.tracks_page_size = valid_page_size(parse_u32_decimal(*v).value_or(50));
  TAMBER_READ("volume_leveling_enabled");
  if (v) s.volume_leveling_enabled = read_flag(*v);
  TAMBER_READ("playback_quality");
  if (v) s.playback_quality = (*v == "original" || *v == "flac" || *v == "raw") ? AudioQuality::original : AudioQuality::streaming;
  TAMBER_READ("download_quality");
  if (v) s.download_quality = *v == "streaming" ? AudioQuality::streaming : AudioQuality::original;
  TAMBER_READ("metadata_edit_mode");
  if (v) s.metadata_edit_mode = *v == "write_to_files" ? MetadataEditMode::write_to_files : MetadataEditMode::tamber_only;
  TAMBER_READ("library_source");
  if (v) s.library_source = *v == "tamber_backend" ? LibrarySource::tamber_backend : LibrarySource::local_folders;
  TAMBER_READ("tamber_backend_url");
  s.tamber_backend_url = trimmed_or_none(v);
  TAMBER_READ("tamber_backend_username");
  s.tamber_backend_username = trimmed_or_none(v);
  TAMBER_READ("tamber_backend_password");
  s.tamber_backend_password = unless_blank(std::move(v));
  TAMBER_READ("last_maintenance_at");
  s.last_maintenance_at = unless_blank(std::move(v));
  TAMBER_READ("last_loudness_analysis_at");
  s.last_loudness_analysis_at = unless_blank(std::move(v));
#undef TAMBER_READ

  TAMBER_ASSIGN_OR_RETURN(auto roots_stmt, db.query("SELECT path FROM library_roots ORDER BY path ASC"));
  TAMBER_ASSIGN_OR_RETURN(s.library_roots, roots_stmt.all([](const Row& r) { return r.get<std::string>(0); }));
  return s;
}

Result<AppSettings> write_settings(const std::filesystem::path& db_path, const AppSettings& settings) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // One transaction, so a failure part-way (a locked file, a failing root
  // insert after the roots were emptied) loses none of the stored settings.
  TAMBER_ASSIGN_OR_RETURN(auto tx, Transaction::begin(db));
  TAMBER_TRY_STATUS(upsert(db, "theme", to_text(settings.theme)));
  TAMBER_TRY_STATUS(upsert(db, "playback_quality", to_text(settings.playback_quality)));
  TAMBER_TRY_STATUS(upsert(db, "download_quality", to_text(settings.download_quality)));
  TAMBER_TRY_STATUS(upsert_or_delete(
      db, "accent_color", settings.accent_color ? normalize_accent_color(*settings.accent_color) : std::nullopt));
  TAMBER_TRY_STATUS(upsert(db, "equalizer_preset", to_text(settings.equalizer_preset)));
  TAMBER_TRY_STATUS(upsert(db, "library_source", to_text(settings.library_source)));
  TAMBER_TRY_STATUS(upsert_or_delete(db, "tamber_backend_url", trimmed_or_none(settings.tamber_backend_url)));
  TAMBER_TRY_STATUS(
      upsert_or_delete(db, "tamber_backend_username", trimmed_or_none(settings.tamber_backend_username)));

  TAMBER_TRY_STATUS(delete_legacy_password(db));

  // A non-finite gain is stored as 0.0, so the stored text is always one the
  // band reader accepts.
  EqualizerBands bands = settings.equalizer_bands;
  for (float& b : bands)
    if (!std::isfinite(b)) b = 0.0f;
  TAMBER_TRY_STATUS(upsert(db, "equalizer_bands", serialize_equalizer_bands(bands)));
  TAMBER_TRY_STATUS(upsert(db, "volume_leveling_enabled", settings.volume_leveling_enabled ? "1" : "0"));
  TAMBER_TRY_STATUS(upsert(db, "metadata_edit_mode", to_text(settings.metadata_edit_mode)));
  TAMBER_TRY_STATUS(upsert(db, "tracks_page_size", std::to_string(valid_page_size(settings.tracks_page_size))));

  TAMBER_TRY_STATUS(db.execute("DELETE FROM library_roots"));
  for (const auto& root : settings.library_roots) {
    if (root.empty()) continue;  // an empty root would match no track
    TAMBER_TRY_STATUS(db.execute("INSERT OR IGNORE INTO library_roots (path) VALUES (?1)", root));
  }
  // Read back under the write lock already held: after the commit another
  // process could take the file, and the read would wait for it a second time.
  TAMBER_ASSIGN_OR_RETURN(auto stored, load_settings(db));
  TAMBER_TRY_STATUS(tx.commit());
  return stored;
}

}  // namespace tamber::db
