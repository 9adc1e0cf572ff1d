#pragma once
// The cover of one track: a local track's from its file or folder every time;
// a server track's from the artwork cache, else the offline copy, else the
// server, which is then cached (its absence too).

#include <filesystem>
#include <optional>
#include <string>

#include "shared/model/app_settings.h"
#include "shared/model/enrichment.h"
#include "shared/result.h"

namespace tamber::album {

// None when the file cannot be reached or has no cover; nothing is cached.
Result<std::optional<CoverArt>> lookup_local_cover_art(const std::string& track_path);
// `reference` is a "tamber-track:" path.
Result<std::optional<CoverArt>> lookup_backend_cover_art(const AppSettings& settings,
                                                         const std::filesystem::path& db_path,
                                                         const std::string& reference);

// Fills the cache for a track the offline download saved or found saved;
// every failure is dropped.
void offline_cover_art(const AppSettings& settings, const std::filesystem::path& db_path,
                       const std::string& reference);

}  // namespace tamber::album
