#pragma once
// The pieces of an offline start-up: which failures mean the server could not
// be reached, the notice shown then, and the counts of the offline library.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "shared/model/track.h"

namespace tamber::backend {

// True when the text (a failure's outermost message) names a failure to reach
// the server: one of a fixed list of phrases, ASCII letters compared in lower
// case.
bool is_backend_unreachable_error(std::string_view text);

// The start-up notice of offline mode for that many offline tracks.
std::string offline_mode_notice(std::uint64_t track_count);

// Distinct (album, album artist or else artist) pairs, trimmed and compared
// exactly, over the tracks whose album is not blank.
std::uint64_t offline_album_count(const std::vector<Track>& tracks);
// Distinct trimmed artists that are not blank, compared exactly.
std::uint64_t offline_artist_count(const std::vector<Track>& tracks);

}  // namespace tamber::backend
