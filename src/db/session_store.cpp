#include "db/session_store.h"

#include <cmath>

#include "db/database.h"

namespace tamber::db {
namespace {

constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

Status stamp(const std::filesystem::path& db_path, std::string_view key) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute("INSERT INTO settings (key, value) VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               key));
  return {};
}

// The writer spells a non-finite number as null, which the reader refuses;
// such a position is stored as 0.0 instead.
std::string stored_text(const PlaybackSession& session) {
  if (std::isfinite(session.position_seconds)) return serialize_playback_session(session);
  PlaybackSession readable = session;
  readable.position_seconds = 0.0;
  return serialize_playback_session(readable);
}

// Whether the row already holds exactly this text (a failed look is a no).
bool holds_session_text(Connection& db, const std::string& text) {
  auto stmt = db.prepare("SELECT value = ?1 FROM settings WHERE key = 'playback_session'");
  if (!stmt.ok() || !stmt->bind_all(text).ok()) return false;
  auto same = stmt->optional_row([](const Row& r) { return r.get<std::int64_t>(0); });
  return same.ok() && same->has_value() && **same == 1;
}

}  // namespace

PlaybackSession default_playback_session() { return PlaybackSession{}; }

Result<PlaybackSession> load_playback_session(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  return load_playback_session(db);
}

PlaybackSession load_playback_session(Connection& db) {
  auto stmt = db.prepare("SELECT value FROM settings WHERE key = 'playback_session'");
  if (!stmt.ok()) return default_playback_session();
  auto text = stmt->optional_row([](const Row& r) { return r.get<std::string>(0); });
  if (!text.ok() || !text->has_value()) return default_playback_session();
  auto session = deserialize_playback_session(**text);
  if (!session.ok()) return default_playback_session();
  return std::move(session).value();
}

Result<PlaybackSession> upsert_playback_session(const std::filesystem::path& db_path,
                                                const PlaybackSession& session) {
  const std::string text = stored_text(session);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(kUpsertSetting, "playback_session", text));
  return load_playback_session(db_path);
}

Result<std::string> store_playback_session(const std::filesystem::path& db_path, const PlaybackSession& session) {
  std::string text = stored_text(session);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // While paused the interface saves the same session again and again.
  if (!holds_session_text(db, text)) TAMBER_TRY_STATUS(db.execute(kUpsertSetting, "playback_session", text));
  // Read back, the text gives the same session, whose text is this one
  // again: its paths are the writer's (valid UTF-8, escaped as the reader
  // undoes) and its position the shortest form that reads as the same double.
  return text;
}

Result<std::optional<BootstrapPayload>> load_bootstrap_cache(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt, db.query("SELECT payload_json FROM backend_bootstrap_cache WHERE cache_key = 'tamber_backend'"));
  TAMBER_ASSIGN_OR_RETURN(auto text, stmt.optional_row([](const Row& r) { return r.get<std::string>(0); }));
  if (!text) return std::optional<BootstrapPayload>{};
  TAMBER_ASSIGN_OR_RETURN(auto payload, deserialize_bootstrap_payload(*text));
  return std::optional<BootstrapPayload>{std::move(payload)};
}

Status upsert_bootstrap_cache(const std::filesystem::path& db_path, const BootstrapPayload& payload) {
  const std::string text = serialize_bootstrap_payload(payload, PasswordForm::omit);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(
      "INSERT INTO backend_bootstrap_cache (cache_key, payload_json, updated_at) "
      "VALUES ('tamber_backend', ?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) "
      "ON CONFLICT(cache_key) DO UPDATE SET payload_json = excluded.payload_json, updated_at = excluded.updated_at",
      text));
  return {};
}

Status stamp_last_maintenance(const std::filesystem::path& db_path) { return stamp(db_path, "last_maintenance_at"); }

Status stamp_last_loudness_analysis(const std::filesystem::path& db_path) {
  return stamp(db_path, "last_loudness_analysis_at");
}

Result<std::string> current_utc_timestamp(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query("SELECT strftime('%Y-%m-%dT%H:%M:%SZ', 'now')"));
  return stmt.single([](const Row& r) { return r.get<std::string>(0); });
}

}  // namespace tamber::db
