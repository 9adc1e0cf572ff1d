#pragma once
// State rows that are not user settings: the saved playback session, the
// last bootstrap received from the backend, the job stamps, and the
// database's clock.

#include <filesystem>
#include <optional>
#include <string>

#include "shared/model/bootstrap.h"
#include "shared/model/playback_session.h"
#include "shared/result.h"

namespace tamber::db {

class Connection;

// Empty queues, index 0, position 0.0, playing, repeat off, shuffle off.
PlaybackSession default_playback_session();

// Fails only when the database cannot be opened; a missing or unreadable row
// reads as default_playback_session().
Result<PlaybackSession> load_playback_session(const std::filesystem::path& db_path);
// The same over a connection the caller keeps open: never fails.
PlaybackSession load_playback_session(Connection& db);
// Stores the session (a non-finite position as 0.0) and answers it as read back.
Result<PlaybackSession> upsert_playback_session(const std::filesystem::path& db_path, const PlaybackSession& session);

// None when nothing is cached; an unreadable cached row is an error.
Result<std::optional<BootstrapPayload>> load_bootstrap_cache(const std::filesystem::path& db_path);
// Replaces the one cached payload. The password is never part of the stored
// text (it lives in the secret store).
Status upsert_bootstrap_cache(const std::filesystem::path& db_path, const BootstrapPayload& payload);

// Set last_maintenance_at / last_loudness_analysis_at to the database's now.
Status stamp_last_maintenance(const std::filesystem::path& db_path);
Status stamp_last_loudness_analysis(const std::filesystem::path& db_path);

// Now in UTC as "%Y-%m-%dT%H:%M:%SZ", from SQLite's clock.
Result<std::string> current_utc_timestamp(const std::filesystem::path& db_path);

}  // namespace tamber::db
