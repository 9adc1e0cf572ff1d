/*
 * Keeps copies of server tracks on disk, each recorded in a database row, and reports progress as
 * events. Downloading and removing first reduce their input to distinct entries, then go through
 * them in order, holding a process-wide claim on the track while its row and file change. Both
 * finish with the same listing, which drops rows whose file has gone. A failure that stops the
 * loop leaves the tracks already handled as they are.
 */
#include "app/commands/offline_commands.h"

#include <condition_variable>
#include <mutex>
#include <set>
#include <system_error>
#include <unordered_set>
#include <utility>

#include "album/cover_art_lookup.h"
#include "app/commands/detail/support.h"
#include "backend/offline_download.h"
#include "db/offline_store.h"
#include "shared/file_status.h"
#include "shared/text.h"

namespace tamber::app {

namespace fs = std::filesystem;

namespace {

// One command at a time works on a track's copy, process-wide: the file names
// of a download are the track's, so a second download would share the first
// one's temporary file. The second waits and then finds the first one's copy.
class TrackClaims {
 public:
  class Claim {
   public:
    Claim(TrackClaims& owner, std::string path) : owner_(&owner), path_(std::move(path)) {}
    // The source gives up its owner, so only one of the two objects releases the path; otherwise
    // the moved-from one would free a track still being worked on.
    Claim(Claim&& other) noexcept : owner_(std::exchange(other.owner_, nullptr)), path_(std::move(other.path_)) {}
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;
    Claim& operator=(Claim&&) = delete;
    ~Claim() {
      if (owner_) owner_->release(path_);
    }

   private:
    TrackClaims* owner_;
    std::string path_;
  };

  Claim claim(const std::string& path) {
    std::unique_lock lock(mutex_);
    // Only the same path blocks; commands on different tracks pass each other. A command must not
    // claim a path it already holds, as it would wait for itself.
    released_.wait(lock, [&] { return !busy_.contains(path); });
    busy_.insert(path);
    return Claim(*this, path);
  }

 private:
  void release(const std::string& path) {
    {
      std::lock_guard lock(mutex_);
      busy_.erase(path);
    }
    // Waiters can be waiting for different paths. Waking just one could pick a waiter whose path
    // is still busy and leave the right one asleep.
    released_.notify_all();
  }

  std::mutex mutex_;
  std::condition_variable released_;
  std::set<std::string> busy_;
};

TrackClaims& track_claims() {
  static TrackClaims claims;
  return claims;
}

// Holds what stays the same through one command's events. It keeps a reference to the sink and
// must not outlive it. Optional fields left out are sent empty, which differs from zero: a
// download starts at 0 bytes, a removal has no byte count.
struct ProgressEmitter {
  EventSink& events;
  OfflineDownloadOperation operation;
  std::uint64_t total;

  void send(OfflineDownloadStatus status, std::uint64_t completed, std::optional<std::string> path,
            std::optional<std::uint64_t> downloaded = std::nullopt, std::optional<std::uint64_t> size = std::nullopt,
            std::optional<std::string> error = std::nullopt) const {
    OfflineDownloadProgress p;
    p.operation = operation;
    p.status = status;
    p.total_tracks = total;
    p.completed_tracks = completed;
    p.current_track_path = std::move(path);
    p.current_track_downloaded_bytes = downloaded;
    p.current_track_total_bytes = size;
    p.error_message = std::move(error);
    backend::emit_offline_download_progress(events, p);
  }
};

// Order of first appearance, each entry once.
template <class Keep>
std::vector<std::string> distinct_entries(const std::vector<std::string>& entries, Keep keep) {
  // The filter is asked first, so rejected entries don't enter the set. The list b, a, b gives b,
  // a.
  std::vector<std::string> kept;
  std::unordered_set<std::string> seen;
  for (const auto& e : entries)
    if (keep(e) && seen.insert(e).second) kept.push_back(e);
  return kept;
}

// Failures of these steps never fail a command.
void delete_copy(const fs::path& db_path, const OfflineDownload& row) {
  std::error_code ec;
  if (path_exists(row.local_path)) fs::remove(row.local_path, ec);
  (void)db::delete_offline_download(db_path, row.track_path);
}

Error display_text(const Error& error) { return Error(error.message()); }

}  // namespace

CommandOutcome handle_list_offline_downloads(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(state->db_path));
  return serialize_offline_download(downloads);
}

CommandOutcome handle_download_offline_tracks(const Invocation& c, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto downloads, download_offline_tracks(c.host(), *state, paths));
  return serialize_offline_download(downloads);
}

CommandOutcome handle_remove_offline_tracks(const Invocation& c, std::vector<std::string> paths) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto downloads, remove_offline_tracks(c.host(), state->db_path, paths));
  return serialize_offline_download(downloads);
}

Result<std::vector<OfflineDownload>> list_offline_downloads(const fs::path& db_path) {
  TAMBER_ASSIGN_OR_RETURN(auto rows, db::load_offline_downloads(db_path));
  std::vector<OfflineDownload> kept;
  for (auto& row : rows) {
    if (path_exists(row.local_path)) {
      kept.push_back(std::move(row));
    } else {
      (void)db::delete_offline_download(db_path, row.track_path);
    }
  }
  return kept;
}

Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events, const AppState& state,
                                                             const std::vector<std::string>& track_paths) {
  TAMBER_ASSIGN_OR_RETURN(auto source, open_library_source(state));
  return source->media().download_offline_tracks(events, track_paths);
}

Result<std::vector<OfflineDownload>> download_offline_copies(EventSink& events, const fs::path& db_path,
                                                             const AppSettings& settings,
                                                             const std::vector<std::string>& track_paths) {
  const auto references = distinct_entries(track_paths, [](const std::string& p) { return is_backend_reference(p); });
  // Entries that aren't server references have been filtered out. A request with nothing else is
  // an error, whereas a removal with no entries just returns the list.
  if (references.empty()) return Error("No backend tracks were provided for offline download");
  // A bare file name such as library.db has no parent path, so there would be no folder to put the
  // copies in.
  if (db_path.parent_path().empty()) return Error("Unable to determine offline cache directory");
  const fs::path offline_dir = db_path.parent_path() / backend::kOfflineFolderName;

  const std::uint64_t n = references.size();
  const ProgressEmitter progress{events, OfflineDownloadOperation::download, n};
  using enum OfflineDownloadStatus;
  // With two tracks the running events count 0, 0, 1, 1, 2, and the completed event then carries
  // 2.
  progress.send(running, 0, references.front(), 0);
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string& reference = references[i];
    progress.send(running, i, reference, 0);
    std::optional<OfflineDownload> stored;
    {
      // The row is read only after the claim is held: a command that waited here sees the row the
      // earlier one stored and can reuse its file.
      auto claim = track_claims().claim(reference);
      auto row = db::load_offline_download(db_path, reference);
      if (!row.ok()) return display_text(row.error());
      // Reuse needs a row, its file and the quality now set. A copy in another quality is deleted
      // below and downloaded again.
      if (*row && path_exists((*row)->local_path) && (*row)->quality == settings.download_quality) {
        album::offline_cover_art(settings, db_path, reference);
        progress.send(running, i + 1, reference);
        continue;
      }
      if (*row) delete_copy(db_path, **row);
      auto downloaded = backend::download_backend_track(settings, reference, offline_dir, events, {i, n});
      if (!downloaded.ok()) {
        const std::string text = downloaded.error().message();
        progress.send(error, i, reference, std::nullopt, std::nullopt, text);
        return Error(text);
      }
      if (auto upserted = db::upsert_offline_download(db_path, *downloaded); !upserted.ok())
        return display_text(upserted.error());
      // Carried out of the block because the claim ends with it: the cover lookup and the closing
      // event don't hold up another command waiting for this track.
      stored = std::move(*downloaded);
    }
    album::offline_cover_art(settings, db_path, reference);
    progress.send(running, i + 1, reference, stored->file_size, stored->file_size);
  }
  progress.send(completed, n, std::nullopt);
  return list_offline_downloads(db_path);
}

Result<std::vector<OfflineDownload>> remove_offline_tracks(EventSink& events, const fs::path& db_path,
                                                           const std::vector<std::string>& track_paths) {
  const auto entries = distinct_entries(track_paths, [](const std::string& p) { return !is_unicode_blank(p); });
  const std::uint64_t n = entries.size();
  const ProgressEmitter progress{events, OfflineDownloadOperation::remove, n};
  using enum OfflineDownloadStatus;
  if (n > 0) progress.send(running, 0, entries.front());
  for (std::uint64_t i = 0; i < n; ++i) {
    const std::string& entry = entries[i];
    progress.send(running, i, entry);
    {
      auto claim = track_claims().claim(entry);
      auto row = db::load_offline_download(db_path, entry);
      if (!row.ok()) return display_text(row.error());
      // A track without a copy counts as done, so asking twice for a removal is no error.
      if (*row) {
        std::error_code ec;
        if (path_exists((*row)->local_path)) fs::remove((*row)->local_path, ec);
        // Unlike delete_copy, this step reports a failed row deletion, while a failure to remove
        // the file is still ignored.
        if (auto deleted = db::delete_offline_download(db_path, entry); !deleted.ok())
          return display_text(deleted.error());
      }
    }
    progress.send(running, i + 1, entry);
  }
  if (n > 0) progress.send(completed, n, std::nullopt);
  return list_offline_downloads(db_path);
}

}  // namespace tamber::app
