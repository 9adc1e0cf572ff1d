#pragma once
// Offline copies of server tracks: the download of one track into the offline
// folder with its progress events, the extension a reply's type gives, and the
// lookup of copies by reference.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "shared/event_sink.h"
#include "shared/model/app_settings.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::backend {

inline constexpr std::string_view kOfflineDownloadProgressEvent = "offline-download-progress";
// The folder beside library.sqlite that holds the copies.
inline constexpr std::string_view kOfflineFolderName = "offline-cache";

// Copies by track path; a later record of the same path replaces an earlier one.
using OfflineDownloadMap = std::unordered_map<std::string, OfflineDownload>;
OfflineDownloadMap build_offline_download_map(std::vector<OfflineDownload> records);

// "mp3", "flac", ... for the audio types the server sends; none otherwise.
std::optional<std::string> ext_for_content_type(const std::optional<std::string>& content_type);

// Removes the temporary files of downloads that ended with the process that
// ran them (a failed download leaves its own for the next one to reuse):
// those last changed before `changed_before`.
void remove_stale_offline_temporaries(const std::filesystem::path& offline_dir,
                                      std::filesystem::file_time_type changed_before);

// Sends one "offline-download-progress" event; delivery failures are the
// sink's to drop.
void emit_offline_download_progress(EventSink& events, const OfflineDownloadProgress& progress);

// Where the track stands in its command, for its events.
struct DownloadPosition {
  std::uint64_t index = 0;
  std::uint64_t total = 0;
};

// Streams the track in the settings' download quality into
// `<offline_dir>/<id>.<ext>` through `<id>.<ext>.part`, sending the events of
// the temporary file's creation and of every piece written. A failure after
// the temporary file exists leaves it there; a finished copy of the same name
// is replaced only by a complete one.
Result<OfflineDownload> download_backend_track(const AppSettings& settings, std::string_view reference,
                                               const std::filesystem::path& offline_dir, EventSink& events,
                                               DownloadPosition position);

}  // namespace tamber::backend
