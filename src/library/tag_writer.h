#pragma once
// Tag writing: a user's BPM, genre or source-tag edit stored in the audio file.
// Each writer changes only the items of its own field in the file's primary tag
// (see ensure_primary_tag), saves the file and returns it re-read with
// read_track_tags. The save is safe: the edit goes into a copy beside the file
// that replaces it only once complete, so a failed or interrupted write leaves
// the original as it was. Where other hard links or an unwritable folder forbid
// the copy, the file is rewritten in place, with room for its new size reserved
// first and the original bytes put back when a write fails anyway. Writes of
// one file are serialised process-wide.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "shared/model/track.h"
#include "shared/result.h"

namespace tamber {

// BPM above 0 is written as its decimal text; none, 0 or below removes it.
Result<Track> write_track_bpm_tag(const std::string& path, std::optional<std::int64_t> bpm);
// The trimmed genre becomes the only genre; none or blank removes every genre.
Result<Track> write_album_genre_tags(const std::string& path, const std::optional<std::string>& genre);
// The texts normalised with detect_source_tags, joined by "; ", as the one
// "TAGS" item; an empty result leaves no source-tag item.
Result<Track> write_album_source_tags(const std::string& path, const std::vector<std::string>& tags);

namespace library {
// Test seam: runs after the edited copy is complete and before it replaces the
// original; a failure it returns fails the write as a failed save would.
using BeforeReplaceHook = Status (*)(const std::string& path);
void set_before_replace_hook_for_testing(BeforeReplaceHook hook);
}  // namespace library

}  // namespace tamber
