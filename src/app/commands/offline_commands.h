#pragma once
// Offline copies of remote tracks: the list, and the commands that download
// copies from the server and remove them, with their progress events.

#include <filesystem>
#include <string>
#include <vector>

#include "app/app_state.h"
#include "app/invocation.h"
#include "shared/event_sink.h"
#include "shared/model/app_settings.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_list_offline_downloads(const Invocation& c);
CommandOutcome handle_download_offline_tracks(const Invocation& c, std::vector<std::string> paths);
CommandOutcome handle_remove_offline_tracks(const Invocation& c, std::vector<std::string> paths);

// Offline copies whose files still exist, newest first; rows of vanished
// copies are deleted on the way.
Result<std::vector<OfflineDownload>> list_offline_downloads(const std::filesystem::path& db_path);

// Downloads the "tamber-track:" entries (each once, in order) into the offline
// folder beside the database, one track after the other; a copy already there
// in the download quality is kept. Answers the list of copies. Backend mode
// only: the library source decides.
Result<std::vector<OfflineDownload>> download_offline_tracks(EventSink& events, const AppState& state,
                                                             const std::vector<std::string>& track_paths);
// The download itself, from the server the settings name (the backend
// source's way).
Result<std::vector<OfflineDownload>> download_offline_copies(EventSink& events, const std::filesystem::path& db_path,
                                                             const AppSettings& settings,
                                                             const std::vector<std::string>& track_paths);
// Deletes the copies and rows of the non-blank entries; works in both modes.
Result<std::vector<OfflineDownload>> remove_offline_tracks(EventSink& events, const std::filesystem::path& db_path,
                                                           const std::vector<std::string>& track_paths);

}  // namespace tamber::app
