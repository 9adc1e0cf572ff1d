#pragma once
// The cover of one track: local tracks from their file or folder every time;
// server tracks from the artwork cache, else the offline copy, else the server,
// which is then cached (its absence too).

#include <filesystem>
#include <optional>
#include <string>

#include "shared/model/app_settings.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::album {

Result<std::optional<CoverArt>> lookup_cover_art(const AppSettings& settings, const std::filesystem::path& db_path,
                                                 const std::string& track_path);

// Fills the cache for a track the offline download saved or found saved;
// every failure is dropped.
void offline_cover_art(const AppSettings& settings, const std::filesystem::path& db_path,
                       const std::string& reference);

}  // namespace tamber::album
