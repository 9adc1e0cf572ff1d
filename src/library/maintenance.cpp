/*
 * Brings the library database in line with the configured folders in one pass, narrating it as log
 * events. The roots are read once at the start; each one is then either deleted from the database
 * or scanned and synced, with one scan cache shared by the whole loop. Stamp, settings and payload
 * follow the loop, so the totals in the last log line are those after the pass. Each database
 * result is tested before the next step, and the first failure returns.
 */
#include "library/maintenance.h"

#include <fmt/format.h>

#include <chrono>
#include <cstdint>
#include <string>
#include <system_error>

#include "db/library_query.h"
#include "db/scan_sync.h"
#include "db/session_store.h"
#include "db/settings_store.h"
#include "library/folder_scan.h"
#include "library/scan_cache.h"
#include "shared/json/json_writer.h"

namespace tamber {

namespace {

const char* plural_s(std::uint64_t n) { return n == 1 ? "" : "s"; }

// The display text alone: the interface shows the step's own message, not
// the chain beneath it.
Error display_only(const Error& error) { return Error(error.message()); }

std::int64_t elapsed_ms(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace

// Going through the JSON writer keeps a folder path that holds a quote or backslash a valid JSON
// string.
void emit_maintenance_log(EventSink& events, std::string_view line) {
  std::string payload;
  json::JsonWriter w(payload);
  w.string(line);
  events.emit(kMaintenanceLogEvent, std::move(payload));
}

Result<BootstrapPayload> library_maintenance_task(EventSink& events, const std::filesystem::path& db_path,
                                                  db::LibraryCache& library) {
  auto roots = db::load_library_roots(db_path);
  if (!roots.ok()) return display_only(roots.error());
  const std::uint64_t n = roots->size();
  emit_maintenance_log(events, fmt::format("Starting library maintenance for {} folder{}.", n, plural_s(n)));

  auto purged = db::purge_hidden_tracks(db_path);
  if (!purged.ok()) return display_only(purged.error());
  const std::int64_t k = *purged;
  emit_maintenance_log(events,
                       fmt::format("Removed {} dotfile entr{} from the library database.", k, k == 1 ? "y" : "ies"));

  if (n == 0) emit_maintenance_log(events, "No library folders are configured, so there was nothing to rescan.");

  // Files unchanged since the last scan of their root come from the scan
  // cache beside the database, as they do for an import.
  library::ScanCache cache(db_path.parent_path() / std::string(library::kScanCacheFileName));
  // Raised before the folder is looked at, so a removed folder still takes its number: three roots
  // log as 1/3, 2/3, 3/3.
  std::uint64_t position = 0;
  for (const auto& root : *roots) {
    ++position;
    emit_maintenance_log(events, fmt::format("Checking folder {}/{}: {}", position, n, root));
    const auto start = std::chrono::steady_clock::now();
    std::error_code ec;
    const auto status = std::filesystem::status(root, ec);
    // The empty root names no folder and matches no track: it is never a
    // vanished folder, and there is nothing to scan.
    const bool missing = !root.empty() && (ec || !std::filesystem::exists(status));
    // scan_folder answers an empty list both for a folder it cannot read and for one without
    // tracks, so a missing folder has to be told apart before the scan.
    if (missing) {
      auto removed = db::delete_library_root(db_path, root);
      if (!removed.ok()) return display_only(removed.error());
      emit_maintenance_log(events, fmt::format("Removed missing folder in {} ms: {}", elapsed_ms(start), root));
      continue;
    }
    // Declared outside the branch so that the empty root still gets its closing line, with 0
    // tracks.
    std::vector<Track> tracks;
    if (!root.empty()) {
      tracks = scan_folder(root, &cache);
      auto synced = db::sync_scanned_tracks(db_path, root, tracks);
      if (!synced.ok()) return display_only(synced.error());
    }
    emit_maintenance_log(events, fmt::format("Scanned {} track{} in {} ms: {}", tracks.size(),
                                             plural_s(tracks.size()), elapsed_ms(start), root));
  }

  auto stamped = db::stamp_last_maintenance(db_path);
  if (!stamped.ok()) return display_only(stamped.error());
  // Loaded after the stamp is written, so the answer holds no settings from before it. A failure
  // from here on is returned although the stamp stays.
  auto settings = db::load_settings(db_path);
  if (!settings.ok()) return display_only(settings.error());
  auto payload = library.bootstrap_payload(std::move(settings).value());
  if (!payload.ok()) return display_only(payload.error());
  const auto& now = payload->library;
  emit_maintenance_log(events, fmt::format("Maintenance finished. Library now has {} track{}, {} album{}, and {} artist{}.",
                                           now.track_count, plural_s(now.track_count), now.album_count,
                                           plural_s(now.album_count), now.artist_count, plural_s(now.artist_count)));
  return payload;
}

}  // namespace tamber
