/*
 * Keeps small pieces of application state as single rows, the session and the time stamps in
 * `settings` and the backend payload in `backend_bootstrap_cache`. Functions that take a path open
 * their own connection for the call, so nothing is held in memory between calls. Session text that
 * cannot be read gives way to a default, while a bad cached payload is passed on as an error.
 * Times come from SQLite in one fixed-width UTC format, so they sort correctly as plain text.
 */
#include "db/session_store.h"

#include <cmath>

#include "db/database.h"

namespace tamber::db {
namespace {

constexpr std::string_view kUpsertSetting =
    "INSERT INTO settings (key, value) VALUES (?1, ?2) ON CONFLICT(key) DO UPDATE SET value = excluded.value";

// The key is the primary key, so stamping again overwrites the one row and keeps no history.
Status stamp(const std::filesystem::path& db_path, std::string_view key) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute("INSERT INTO settings (key, value) VALUES (?1, strftime('%Y-%m-%dT%H:%M:%SZ', 'now')) "
                               "ON CONFLICT(key) DO UPDATE SET value = excluded.value",
                               key));
  return {};
}

}  // namespace

PlaybackSession default_playback_session() { return PlaybackSession{}; }

Result<PlaybackSession> load_playback_session(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  return load_playback_session(db);
}

PlaybackSession load_playback_session(Connection& db) {
  auto stmt = db.prepare("SELECT value FROM settings WHERE key = 'playback_session'");
  // A failed statement, a missing row and text that does not parse all end in the same default, so
  // a caller cannot tell them apart.
  if (!stmt.ok()) return default_playback_session();
  auto text = stmt->optional_row([](const Row& r) { return r.get<std::string>(0); });
  if (!text.ok() || !text->has_value()) return default_playback_session();
  auto session = deserialize_playback_session(**text);
  if (!session.ok()) return default_playback_session();
  return std::move(session).value();
}

Result<PlaybackSession> upsert_playback_session(const std::filesystem::path& db_path,
                                                const PlaybackSession& session) {
  PlaybackSession stored = session;
  // The writer spells a non-finite number as null, which the reader refuses;
  // store a readable position instead.
  if (!std::isfinite(stored.position_seconds)) stored.position_seconds = 0.0;
  const std::string text = serialize_playback_session(stored);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_TRY_STATUS(db.execute(kUpsertSetting, "playback_session", text));
  // No transaction is open here, so the write is already committed and the second connection
  // opened by this call can see it.
  return load_playback_session(db_path);
}

Result<std::optional<BootstrapPayload>> load_bootstrap_cache(const std::filesystem::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(
      auto stmt, db.query("SELECT payload_json FROM backend_bootstrap_cache WHERE cache_key = 'tamber_backend'"));
  TAMBER_ASSIGN_OR_RETURN(auto text, stmt.optional_row([](const Row& r) { return r.get<std::string>(0); }));
  // An empty optional inside a successful result means nothing is cached, which keeps that case
  // apart from a failed read.
  if (!text) return std::optional<BootstrapPayload>{};
  TAMBER_ASSIGN_OR_RETURN(auto payload, deserialize_bootstrap_payload(*text));
  return std::optional<BootstrapPayload>{std::move(payload)};
}

Status upsert_bootstrap_cache(const std::filesystem::path& db_path, const BootstrapPayload& payload) {
  const std::string text = serialize_bootstrap_payload(payload, PasswordForm::omit);
  TAMBER_ASSIGN_OR_RETURN(auto db, open_database(db_path));
  // The fixed key keeps the table to one payload for this backend; a conflict replaces both the
  // text and its time, so the two stay in step.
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
  // A SELECT without a table gives exactly one row, which is why a single row can be demanded
  // here.
  return stmt.single([](const Row& r) { return r.get<std::string>(0); });
}

}  // namespace tamber::db
