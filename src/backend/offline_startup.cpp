/*
 * Supports starting without the server: it recognises error texts that mean the server was out of
 * reach, words the notice for the user, and counts the albums and artists among the given tracks.
 * The functions do not depend on one another and keep no changing state. Both counts collect views
 * into the caller's tracks, so those must stay unchanged while a count runs.
 */
#include "backend/offline_startup.h"

#include <algorithm>
#include <array>
#include <set>
#include <utility>

#include <fmt/format.h>

#include "shared/text.h"

namespace tamber::backend {

bool is_backend_unreachable_error(std::string_view text) {
  static constexpr std::array<std::string_view, 12> kPhrases = {
      "unable to reach tamber backend", "error sending request", "connection refused", "connection reset",
      "operation timed out",            "timed out",             "deadline has elapsed", "dns error",
      "failed to lookup address",       "network is unreachable", "broken pipe",        "unexpected eof"};
  // Only the text is lowered, so a phrase added to the list must itself be in lower case to match.
  // A phrase may stand anywhere in the text.
  const std::string lower = lower_ascii(text);
  return std::any_of(kPhrases.begin(), kPhrases.end(),
                     [&](std::string_view p) { return lower.find(p) != std::string::npos; });
}

std::string offline_mode_notice(std::uint64_t track_count) {
  if (track_count == 0)
    return "Tamber couldn't reach the configured homeserver, so offline mode is active. No downloaded tracks are "
           "available on this computer yet.";
  return fmt::format(
      "Tamber couldn't reach the configured homeserver, so offline mode is active and only downloaded tracks are "
      "shown. Available offline: {} track{}.",
      track_count, track_count == 1 ? "" : "s");
}

std::uint64_t offline_album_count(const std::vector<Track>& tracks) {
  std::set<std::pair<std::string_view, std::string_view>> albums;
  for (const auto& t : tracks) {
    if (!t.album) continue;
    const std::string_view album = trim_unicode_white_space(*t.album);
    if (album.empty()) continue;
    std::string_view artist;
    // A present album artist decides, even a blank one.
    if (t.album_artist) {
      artist = trim_unicode_white_space(*t.album_artist);
    } else if (t.artist) {
      artist = trim_unicode_white_space(*t.artist);
    }
    // The pair keeps equal titles of different artists apart: "Live" by A and "Live" by B count as
    // two, and a further track of either adds nothing. A track with no artist at all is counted
    // under an empty one.
    albums.emplace(album, artist);
  }
  return albums.size();
}

std::uint64_t offline_artist_count(const std::vector<Track>& tracks) {
  std::set<std::string_view> artists;
  for (const auto& t : tracks) {
    if (!t.artist) continue;
    const std::string_view artist = trim_unicode_white_space(*t.artist);
    if (!artist.empty()) artists.insert(artist);
  }
  return artists.size();
}

}  // namespace tamber::backend
