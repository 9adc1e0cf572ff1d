#include "app/commands/offline_commands.h"

#include <utility>

#include "app/commands/detail/support.h"
#include "db/offline_store.h"
#include "shared/file_status.h"

namespace tamber::app {

CommandOutcome handle_list_offline_downloads(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto state, c.state());
  TAMBER_ASSIGN_OR_RETURN(auto downloads, list_offline_downloads(state->db_path));
  return serialize_offline_download(downloads);
}

CommandOutcome handle_download_offline_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, paths);
}

CommandOutcome handle_remove_offline_tracks(const Invocation& c) {
  TAMBER_ASSIGN_OR_RETURN(auto paths, c.string_list("trackPaths"));
  return unavailable(c, paths);
}

Result<std::vector<OfflineDownload>> list_offline_downloads(const std::filesystem::path& db_path) {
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

}  // namespace tamber::app
