#pragma once
// Offline copies of remote tracks. The list is a local read in both modes;
// downloading and removing copies needs the backend client, which this build
// does not have ("<command> is not available in this build").

#include <filesystem>
#include <vector>

#include "app/invocation.h"
#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::app {

CommandOutcome handle_list_offline_downloads(const Invocation& c);
CommandOutcome handle_download_offline_tracks(const Invocation& c);
CommandOutcome handle_remove_offline_tracks(const Invocation& c);

// Offline copies whose files still exist, newest first; rows of vanished
// copies are deleted on the way.
Result<std::vector<OfflineDownload>> list_offline_downloads(const std::filesystem::path& db_path);

}  // namespace tamber::app
