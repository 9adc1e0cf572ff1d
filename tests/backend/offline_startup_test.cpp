/*
 * Pins the pure helpers behind offline mode by feeding them small tables of inputs and comparing
 * exact results. One test covers deciding from an error text whether the backend was unreachable,
 * the notice shown to the user, and the album and artist counts over a track list. The other maps
 * a reply's content type to a file extension and indexes download records by track path. No
 * network or disk is involved, so a failure points at the text or counting rules themselves.
 */
#include "backend/offline_startup.h"

#include <gtest/gtest.h>

#include "backend/offline_download.h"

namespace tamber::backend {
namespace {

TEST(OfflineStartUp, ClassifierNoticeAndCounts) {
  const struct {
    const char* text;
    bool unreachable;
  } texts[] = {
      {"Unable to reach Tamber backend route /api/tamber/desktop/bootstrap", true},
      {"Unable to reach Tamber backend at http://h:1", true},
      {"UNABLE TO REACH TAMBER BACKEND at x", true},
      {"Tamber backend request to /api/x failed with 500 Internal Server Error: upstream timed out", true},
      {"Connection Refused", true},
      {"error sending request for url", true},
      {"failed to lookup address information", true},
      {"Unexpected EOF during handshake", true},
      {"The configured Tamber backend is not enabled for local library mode", false},
      {"Tamber backend URL is not configured", false},
      {"Tamber backend request to /api/tamber/desktop/bootstrap failed with 500 Internal Server Error", false},
      {"", false},
  };
  // Matching ignores case and accepts a phrase inside a longer message. A 500 whose detail says
  // `upstream timed out` counts as unreachable while a 500 without detail does not, so a failure
  // status alone is not enough.
  for (const auto& t : texts) EXPECT_EQ(is_backend_unreachable_error(t.text), t.unreachable) << t.text;

  EXPECT_EQ(offline_mode_notice(0),
            "Tamber couldn't reach the configured homeserver, so offline mode is active. No downloaded tracks are "
            "available on this computer yet.");
  EXPECT_TRUE(offline_mode_notice(1).ends_with("Available offline: 1 track."));
  EXPECT_EQ(offline_mode_notice(2),
            "Tamber couldn't reach the configured homeserver, so offline mode is active and only downloaded tracks "
            "are shown. Available offline: 2 tracks.");

  using Opt = std::optional<std::string>;
  // Arguments run album, album artist, artist. An absent value and a blank one are different
  // inputs here, which the rows below rely on.
  auto track = [](Opt album, Opt album_artist, Opt artist) {
    Track t;
    t.album = std::move(album);
    t.album_artist = std::move(album_artist);
    t.artist = std::move(artist);
    return t;
  };
  const struct {
    const char* name;
    std::vector<Track> tracks;
    std::uint64_t albums, artists;
  } libraries[] = {
      {"album artist trimmed", {track("Blue", "X", "A"), track("Blue", "X ", "A")}, 1, 1},
      {"album case kept", {track("Blue", "X", std::nullopt), track("blue", "X", std::nullopt)}, 2, 0},
      {"blank album counts for none", {track(" ", "X", "A"), track(std::nullopt, std::nullopt, "B")}, 0, 2},
      {"blank album artist wins over artist",
       {track("Blue", " ", "A"), track("Blue", std::nullopt, std::nullopt), track("Blue", std::nullopt, "A")}, 2, 1},
      {"artists trimmed, case kept", {track(std::nullopt, std::nullopt, "A"), track(std::nullopt, std::nullopt, " A"),
                                      track(std::nullopt, std::nullopt, "a"), track(std::nullopt, std::nullopt, " ")},
       0, 2},
  };
  // Albums are keyed by title plus album artist, with the artist standing in only when the album
  // artist is absent. In the blank album artist row, the first two tracks share Blue with an empty
  // artist and the third is Blue with A, giving 2 albums.
  for (const auto& l : libraries) {
    EXPECT_EQ(offline_album_count(l.tracks), l.albums) << l.name;
    EXPECT_EQ(offline_artist_count(l.tracks), l.artists) << l.name;
  }
}

TEST(OfflineDownloads, ExtensionFromTheReplyType) {
  const struct {
    std::optional<std::string> type;
    std::optional<std::string> ext;
  } cases[] = {
      {"audio/MPEG; charset=x", "mp3"}, {" audio/x-flac ", "flac"}, {"audio/wav", "wav"},   {"audio/X-AIFF", "aiff"},
      {"audio/ogg", "ogg"},             {"audio/aac", "aac"},       {"audio/mp4", "m4a"},   {"audio/opus", "opus"},
      {"audio/x-m4a", std::nullopt},    {";audio/mpeg", std::nullopt}, {"", std::nullopt}, {std::nullopt, std::nullopt},
  };
  // Parameters after the semicolon are cut, then the type is trimmed and compared without case. An
  // unlisted type yields no extension, not a default one.
  for (const auto& c : cases) EXPECT_EQ(ext_for_content_type(c.type), c.ext) << c.type.value_or("<none>");

  // Two records share one track path on purpose: the map keeps the later one, so record order
  // decides which file is used.
  std::vector<OfflineDownload> records(2);
  records[0].track_path = records[1].track_path = "tamber-track:1";
  records[0].local_path = "/first";
  records[1].local_path = "/second";
  const auto map = build_offline_download_map(records);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("tamber-track:1").local_path, "/second");
}

}  // namespace
}  // namespace tamber::backend
