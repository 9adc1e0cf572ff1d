#pragma once
// Tag reading: the one way an audio file becomes a Track record.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/model/track.h"

namespace tamber {

namespace library {
struct FileStamp;
}

// Reads the audio properties and tags of the file at `path` (native bytes) into a
// Track, filling what the tags lack from the file and folder names. Never fails:
// an unreadable file still yields a record built from its path.
Track read_track_tags(const std::string& path);
// The same, and into `stamp` (when given) the stamp of the very file that was
// read, taken before the read; none when the file cannot be found.
Track read_track_tags(const std::string& path, std::optional<library::FileStamp>* stamp);

// Skips leading Unicode white space, then reads the run of ASCII digits that
// follows as a signed 64-bit number; none when no digit follows or the run does
// not fit. `text` is left at the first character after the digits.
std::optional<std::int64_t> parse_leading_integer(std::string_view& text);

}  // namespace tamber
