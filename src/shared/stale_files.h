#pragma once
// Temporary files that a writer killed before its rename left behind.

#include <filesystem>
#include <functional>
#include <string_view>

namespace tamber {

// Removes the regular files directly in `folder` whose names `is_temporary`
// accepts and that were last changed before `changed_before`. Links, folders
// and whatever cannot be read or removed are left alone; a missing folder is
// nothing to do.
void remove_stale_files(const std::filesystem::path& folder, const std::function<bool(std::string_view)>& is_temporary,
                        std::filesystem::file_time_type changed_before);

}  // namespace tamber
