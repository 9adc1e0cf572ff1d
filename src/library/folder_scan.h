#pragma once
// Folder scan: one library folder on disk turned into the track records that
// the database is brought in line with (db::sync_scanned_tracks).

#include <string>
#include <vector>

#include "shared/model/track.h"

namespace tamber {

namespace library {
class ScanCache;
}

// Walks `root` (kept exactly as given; a root that is itself an audio file
// yields that file), keeps the visible files with an accepted extension, reads
// each with read_track_tags and returns the records sorted by
// compare_scanned_tracks. Never fails: an unreadable root gives an empty list.
// Files whose path is not valid UTF-8 are skipped with a line on standard error.
// With a cache, files unchanged since it recorded them are not read again, and
// the cache learns what this scan read; the result is the same either way.
// The cache writes its file on a thread of its own (see ScanCache::store).
std::vector<Track> scan_folder(const std::string& root, library::ScanCache* cache = nullptr);

// Order of a scan's result: the library order (shared/model/library_order.h)
// with the artist as its first key, a missing value first.
bool compare_scanned_tracks(const Track& a, const Track& b);

}  // namespace tamber
