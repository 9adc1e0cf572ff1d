#pragma once
// Now playing: the title goes to mpv as its media title and the cover image as
// an external album-art track, written as a file into the artwork folder. Files
// are named by a hash of title and image, so the same track shown again
// rewrites one file; at most one artwork file is current.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "mpv/mpv_controller.h"
#include "shared/guarded.h"
#include "shared/model/command_args.h"
#include "shared/result.h"

namespace tamber::mpv {

Error now_playing_nul_error();
// A NUL character in a non-blank title, or in a present non-blank artist or
// album, is refused; a blank title passes whatever the rest holds.
Status validate_now_playing_text(const NowPlayingMetadata& metadata);

struct NowPlayingArtwork {
  std::vector<std::uint8_t> bytes;
  std::string extension;  // png, webp or jpg
};
// A `...;base64,...` data URL; none when it has no such marker or does not decode.
std::optional<NowPlayingArtwork> decode_now_playing_artwork(std::string_view data_url);

// SipHash-1-3 with both keys zero.
std::uint64_t siphash13(std::string_view bytes);
// cover-<16 hex digits>.<extension>, hashing the title's bytes then the image's.
std::string artwork_file_name(std::string_view title, const std::vector<std::uint8_t>& image,
                              std::string_view extension);

// Ids of the entries that are our own album-art tracks, in list order.
std::vector<std::int64_t> collect_artwork_track_ids(const std::vector<nlohmann::json>& track_list);
// Removes our album-art tracks from mpv; every failure is swallowed.
void remove_artwork_tracks(MpvConnection& connection);

// The update and clearing sequences. `player` is the outcome of taking the
// player lock: empty when it is poisoned.
using PlayerLock = std::optional<Guarded<MpvController>::Lock>;
Status update_now_playing_metadata(PlayerLock& player, const NowPlayingMetadata& metadata);
// The same for text validate_now_playing_text has already passed.
Status show_valid_now_playing_metadata(PlayerLock& player, const NowPlayingMetadata& metadata);
// Never fails; does nothing when the lock is poisoned.
void clear_now_playing_metadata(PlayerLock& player);

}  // namespace tamber::mpv
