#pragma once
// Scan synchronisation and library roots: writes one folder scan into
// `tracks`, keeps the list of roots, removes a root with its tracks, purges
// dot-named files and stores re-read tags after a tag write.
//
// Roots match case-sensitively: a track lies under a root when its path equals
// the root text or begins with the root text (trailing '/' removed) plus one
// '/'. Byte-exact matching matters on Linux, where /data/Music and /data/music
// are different folders; a case-blind match would delete the other folder's
// tracks with their plays, ratings and overrides. The empty root matches no
// track.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber::db {

// The root with every trailing '/' removed, then one '/'.
std::string root_prefix(std::string_view root);
// True when the track path lies at or under the root (the rule above).
bool path_is_under_root(std::string_view path, std::string_view root);
// True when the path's own file name begins with a dot. Files inside dot-named
// folders are not hidden by this rule: the scan still lists them, so purging
// them would drop and re-add them (losing their user data) on every
// maintenance run.
bool has_hidden_file_name(std::string_view path);

// Registers a root (kept exactly as given); an existing root is no error and
// the empty root is ignored.
Status insert_library_root(const std::filesystem::path& db_path, const std::string& root);

// Every root, in byte order.
Result<std::vector<std::string>> load_library_roots(const std::filesystem::path& db_path);

// Which library rows a sync changed, for a reader that keeps them: the paths
// whose tag columns it may have rewritten, and whether it did more than that
// (added or removed a track, removed an orphan row).
struct ScanSyncChanges {
  std::vector<std::string> rewritten;
  bool more = false;
};

// Writes one scan result of `root` in one transaction: tracks under the root
// that the scan no longer found leave (with their orphan rows), every scanned
// track is inserted or has its tag columns updated. A rescanned track keeps
// its id, added time, plays, favourite flag and rating. With `changes`, says
// what it changed there once committed.
Status sync_scanned_tracks(const std::filesystem::path& db_path, const std::string& root,
                           const std::vector<Track>& tracks, ScanSyncChanges* changes = nullptr);

// Removes the tracks at or under the root, the root row and the orphan rows.
// The empty root removes nothing.
Status delete_library_root(const std::filesystem::path& db_path, const std::string& root);

// Removes the tracks whose file name begins with a dot, with their orphan
// rows; answers the number of tracks removed.
Result<std::int64_t> purge_hidden_tracks(const std::filesystem::path& db_path);

// Stores the re-read tag columns of tracks that have rows; paths without a
// row change nothing.
Status update_track_tags(const std::filesystem::path& db_path, const std::vector<Track>& tracks);

}  // namespace tamber::db
