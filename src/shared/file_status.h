#pragma once
// Whether a file-system entry is there, as the commands and the player see it.

#include <filesystem>

namespace tamber {

// True when the entry's metadata can be read, following links (as a plain
// open would); any failure, an empty path included, counts as missing.
bool path_exists(const std::filesystem::path& path);

}  // namespace tamber
