/*
 * Deletes leftover files in one pass over a folder, with a separate error code for each entry, so
 * that an unreadable file is skipped while a failure of the listing itself ends the pass.
 */
#include "shared/stale_files.h"

#include <system_error>

namespace tamber {

namespace fs = std::filesystem;

void remove_stale_files(const fs::path& folder, const std::function<bool(std::string_view)>& is_temporary,
                        fs::file_time_type changed_before) {
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return;
  for (const fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) return;
    const fs::path& path = it->path();
    if (!is_temporary(path.filename().native())) continue;
    std::error_code entry_ec;
    // symlink_status does not follow a link, so a link to a regular file fails this test.
    if (!fs::is_regular_file(fs::symlink_status(path, entry_ec)) || entry_ec) continue;
    const fs::file_time_type changed = fs::last_write_time(path, entry_ec);
    if (entry_ec || changed >= changed_before) continue;
    fs::remove(path, entry_ec);
  }
}

}  // namespace tamber
