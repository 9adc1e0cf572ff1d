#pragma once
// Rows of offline copies of remote tracks (offline_downloads). The files
// themselves are the caller's to create and delete.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "shared/model/command_results.h"
#include "shared/result.h"

namespace tamber::db {

Result<std::optional<OfflineDownload>> load_offline_download(const std::filesystem::path& db_path,
                                                             const std::string& track_path);
// Newest downloaded_at text first, ties by ascending reference; all or nothing.
Result<std::vector<OfflineDownload>> load_offline_downloads(const std::filesystem::path& db_path);
Status upsert_offline_download(const std::filesystem::path& db_path, const OfflineDownload& download);
Status delete_offline_download(const std::filesystem::path& db_path, const std::string& track_path);

}  // namespace tamber::db
