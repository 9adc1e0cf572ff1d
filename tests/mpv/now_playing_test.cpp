/*
 * Checks how a song's title and cover reach mpv. Text validation, data URL decoding, file naming
 * and track selection are tested as plain functions, then whole updates run against the fake mpv
 * and the real one. An update takes the result of locking the shared controller, sets the title,
 * removes earlier cover tracks, and adds the new image from a file on disk. The tests hold three
 * things together: the cover file, current_artwork in the controller, and mpv's own track list.
 */
#include "mpv/now_playing.h"

#include <gtest/gtest.h>

#include "mpv_test_support.h"

namespace tamber::mpv {
namespace {

using testing::MpvTest;
using testing::read_file;

// Artist and album are fixed, so tests vary just the title and the cover. The title is a
// std::string, which lets a test pass one with a NUL inside.
NowPlayingMetadata meta(std::string title, std::optional<std::string> artwork = std::nullopt) {
  NowPlayingMetadata m;
  m.title = std::move(title);
  m.artist = "Artist";
  m.album = "Album";
  m.artwork_data_url = std::move(artwork);
  return m;
}

TEST(NowPlayingText, NulCharactersAreRefusedOnlyInNonBlankTexts) {
  using namespace std::string_literals;
  struct Case {
    std::string title;
    std::optional<std::string> artist, album;
    bool ok;
  } cases[] = {
      {"  "s, "a\0b"s, "c\0"s, true},  // blank title: nothing else is looked at
      {"Song"s, "Artist"s, "Album"s, true},
      {"So\0ng"s, std::nullopt, std::nullopt, false},
      {"Song"s, "Ar\0tist"s, std::nullopt, false},
      {"Song"s, std::nullopt, "\0"s, false},
      {"Song"s, " \t"s, " "s, true},
      {"\u00a0\u3000"s, "a\0b"s, std::nullopt, true},  // white space beyond ASCII is blank too
      {"Song"s, "\u2003\0"s, std::nullopt, false},
  };
  for (const auto& c : cases) {
    NowPlayingMetadata m;
    m.title = c.title;
    m.artist = c.artist;
    m.album = c.album;
    auto st = validate_now_playing_text(m);
    EXPECT_EQ(st.ok(), c.ok) << c.title;
    if (!st.ok()) {
      // The message is the same for title, artist and album, so it does not tell which field held
      // the NUL.
      EXPECT_EQ(st.error().message(), "Now Playing metadata cannot contain NUL bytes");
    }
  }
}

TEST(NowPlayingArtworkUrl, HeaderGivesTheExtensionAndBase64IsStrict) {
  // No extension means the URL must be refused. Take "AQI=": its digits 0, 16 and 8 give the bytes
  // 1 and 2 with two zero bits left over. In "AQJ=" the last digit is 9, a leftover bit is set,
  // and decoding fails. An image type such as gif, without its own extension here, becomes jpg,
  // and an empty payload decodes to no bytes.
  struct Case {
    const char* url;
    std::optional<std::string> extension;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"data:image/png;base64,iVBORw==", "png", {0x89, 0x50, 0x4E, 0x47}},
      {"DATA:IMAGE/WEBP;base64,AQID", "webp", {1, 2, 3}},
      {"data:image/gif;base64,AQI=", "jpg", {1, 2}},
      {"data:image/jpeg;base64,AQ==", "jpg", {1}},
      {"data:image/png;base64,", "png", {}},
      {"data:image/png;base64,AQI=;base64,AQ==", std::nullopt, {}},  // ';' is no Base64
      {"data:image/png,AQID", std::nullopt, {}},
      {"data:image/png;base64,AQI", std::nullopt, {}},     // padding missing
      {"data:image/png;base64,AQJ=", std::nullopt, {}},    // stray trailing bits
      {"data:image/png;base64,AR==", std::nullopt, {}},    // stray trailing bits
      {"data:image/png;base64,AQ ID", std::nullopt, {}},   // white space
      {"data:image/png;base64,A===", std::nullopt, {}},
      {"data:image/png;base64,AQ=A", std::nullopt, {}},
      {"data:image/png;base64,-_8=", std::nullopt, {}},    // URL alphabet
  };
  for (const auto& c : cases) {
    auto art = decode_now_playing_artwork(c.url);
    ASSERT_EQ(art.has_value(), c.extension.has_value()) << c.url;
    // A URL that was rightly refused has no extension or bytes to compare.
    if (!art) continue;
    EXPECT_EQ(art->extension, *c.extension) << c.url;
    EXPECT_EQ(art->bytes, c.bytes) << c.url;
  }
}

TEST(NowPlayingArtworkName, SipHash13WithZeroKeys) {
  EXPECT_EQ(siphash13(""), 0xd1fba762150c532cULL);
  // The name is "cover-", 16 hex digits and the extension, so "png" gives 6 + 16 + 4 = 26
  // characters whatever the title's length. The title's own characters do not appear in it.
  EXPECT_EQ(artwork_file_name("Song Title", {0x89, 0x50, 0x4E, 0x47}, "png"), "cover-f639b9b8be2f42e1.png");
  // Title and image form one stream: moving a byte across the seam keeps the name.
  EXPECT_EQ(artwork_file_name("ab", {'c'}, "jpg"), artwork_file_name("a", {'b', 'c'}, "jpg"));
  // The image counts as well as the title: a new cover for the same song gets another file name.
  EXPECT_NE(artwork_file_name("ab", {'c'}, "jpg"), artwork_file_name("ab", {'d'}, "jpg"));
  // Long inputs cross several 8-byte blocks.
  EXPECT_EQ(artwork_file_name(std::string(100, 'x'), {}, "png").size(), std::string("cover-").size() + 16 + 4);
}

TEST(NowPlayingArtworkTracks, OnlyOurAlbumArtTracksAreCollected) {
  // Entries 2 and 7 meet the conditions. The others miss a flag or the title, or have an unusable
  // id: 5.5 is no integer, one is absent, and 18446744073709551615 exceeds the int64 range. The
  // bare text shows that an entry that is no object is skipped, not an error.
  auto tracks = nlohmann::json::parse(R"([
    {"id":1,"type":"audio","albumart":false,"external":false,"title":"Tamber artwork"},
    {"id":2,"type":"video","albumart":true,"external":true,"title":"Tamber artwork"},
    {"id":3,"type":"video","albumart":false,"external":true,"title":"Tamber artwork"},
    {"id":4,"type":"video","albumart":true,"external":true,"title":"Other"},
    {"id":5.5,"type":"video","albumart":true,"external":true,"title":"Tamber artwork"},
    {"type":"video","albumart":true,"external":true,"title":"Tamber artwork"},
    {"id":18446744073709551615,"type":"video","albumart":true,"external":true,"title":"Tamber artwork"},
    "text",
    {"id":7,"type":"video","albumart":true,"external":true,"title":"Tamber artwork"}
  ])");
  EXPECT_EQ(collect_artwork_track_ids(std::vector<nlohmann::json>(tracks.begin(), tracks.end())),
            (std::vector<std::int64_t>{2, 7}));
}

// Wraps the controller in the lock type that the metadata functions expect, with the fake already
// running. Each helper takes the lock for one call, so tests must not hold it when they use
// update() or clear().
class NowPlayingFakeTest : public MpvTest {
 protected:
  void SetUp() override {
    MpvTest::SetUp();
    player_.emplace(fake_controller());
    auto lock = player_->lock();
    // The fake has to be up first, because an update without mpv does nothing. The first star
    // unwraps the lock result, the second the guard.
    ASSERT_TRUE(ensure_mpv_connection(**lock).ok());
    clear_fake_lines();
  }
  void TearDown() override {
    // The player goes before the base kills leftover processes and before the temporary folder is
    // removed.
    player_.reset();
    MpvTest::TearDown();
  }
  // Hands over the lock result itself, not the controller, so a failed lock is turned into a
  // status by the function under test.
  Status update(const NowPlayingMetadata& m) {
    auto lock = player_->lock();
    return update_now_playing_metadata(lock, m);
  }
  void clear() {
    auto lock = player_->lock();
    clear_now_playing_metadata(lock);
  }
  // Works on a poisoned player too, which the last fake test needs for its shutdown. The lock is
  // released on return, so the reference suits only single-threaded use like this.
  MpvController& controller() { return player_->lock_ignoring_poison().get(); }
  std::vector<std::filesystem::path> artwork_files() {
    std::vector<std::filesystem::path> files;
    // With an error code, a missing folder yields an empty list instead of an exception. An empty
    // result therefore means no folder or no files in it.
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(data_dir() / "mpv.artwork", ec)) files.push_back(e.path());
    return files;
  }
  // Optional, so that SetUp can build it after the environment is ready and TearDown can destroy
  // it early.
  std::optional<Guarded<MpvController>> player_;
};

constexpr const char* kPng = "data:image/png;base64,iVBORw==";
// Differs from kPng in the final byte alone: 0x46 where the other has 0x47. That is enough for a
// different file name.
constexpr const char* kOtherPng = "data:image/png;base64,iVBORg==";

TEST_F(NowPlayingFakeTest, UpdateWritesOneFileAndReplacesOldArtworkTracks) {
  // Tracks 2 and 4 are covers from earlier updates. Track 3 has the right title but is not album
  // art, so it must survive.
  set_fake_replies({{"get_property track-list",
                     {{"error", "success"},
                      {"data",
                       {{{"id", 1}, {"type", "audio"}},
                        {{"id", 2}, {"type", "video"}, {"albumart", true}, {"external", true}, {"title", "Tamber artwork"}},
                        {{"id", 3}, {"type", "video"}, {"albumart", false}, {"external", true}, {"title", "Tamber artwork"}},
                        {{"id", 4}, {"type", "video"}, {"albumart", true}, {"external", true}, {"title", "Tamber artwork"}}}}}}});
  ASSERT_TRUE(update(meta("Song Title", kPng)).ok());
  const auto file = data_dir() / "mpv.artwork" / "cover-f639b9b8be2f42e1.png";
  EXPECT_EQ(read_file(file), std::string("\x89PNG"));
  EXPECT_EQ(controller().current_artwork, std::optional<std::filesystem::path>(file));
  // Order matters: old covers are removed before the new one is added, or the new track would be
  // collected with them. The title "Tamber artwork" and the final true, mpv's album art flag, are
  // what a later update uses to find this track.
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{
                              R"({"command":["set_property","force-media-title","Song Title"]})",
                              R"({"command":["get_property","track-list"]})",
                              R"({"command":["video-remove",2]})",
                              R"({"command":["video-remove",4]})",
                              R"({"command":["set_property","audio-display","external-first"]})",
                              R"({"command":["video-add",")" + file.string() +
                                  R"(","select","Tamber artwork","",true]})",
                          }));

  // The same title and image again: the same single file.
  ASSERT_TRUE(update(meta("Song Title", kPng)).ok());
  // Equal input gives an equal name, so the file just written is also the previous one and must
  // not be deleted as outdated.
  EXPECT_EQ(artwork_files(), std::vector<std::filesystem::path>{file});

  // A new image for the same title: a new name, the old file gone.
  ASSERT_TRUE(update(meta("Song Title", kOtherPng)).ok());
  auto files = artwork_files();
  ASSERT_EQ(files.size(), 1u);
  EXPECT_NE(files[0], file);
  EXPECT_EQ(controller().current_artwork, std::optional<std::filesystem::path>(files[0]));

  // No usable artwork: the current file goes and no track is added.
  clear_fake_lines();
  // This URL lacks the Base64 marker and cannot be decoded. That does not fail the update; it is
  // treated as a song without a cover.
  ASSERT_TRUE(update(meta("Next", "data:image/png,plain")).ok());
  EXPECT_TRUE(artwork_files().empty());
  EXPECT_FALSE(controller().current_artwork);
  for (const auto& line : fake_lines()) EXPECT_EQ(line.find("video-add"), std::string::npos) << line;
}

TEST_F(NowPlayingFakeTest, PreserveArtworkAndNulTextSendNothing) {
  auto m = meta("Song", kPng);
  // With this flag the call succeeds without sending the title or storing the image, although both
  // are given.
  m.preserve_artwork = true;
  ASSERT_TRUE(update(m).ok());
  // The length 5 is explicit because the constructor would otherwise stop at the NUL and keep just
  // "So".
  auto bad = meta(std::string("So\0ng", 5), kPng);
  auto st = update(bad);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Now Playing metadata cannot contain NUL bytes");
  // Covers both calls: the text is checked before a command is sent, so a refused title leaves mpv
  // untouched.
  EXPECT_TRUE(fake_lines().empty());
  EXPECT_TRUE(artwork_files().empty());
}

TEST_F(NowPlayingFakeTest, MpvErrorsAndFileErrorsAreAnswered) {
  set_fake_replies({{"set_property force-media-title", {{"error", "property not found"}}}});
  auto st = update(meta("Song"));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "mpv IPC error: property not found");

  // Removes the scripted title error, so the next update gets as far as writing the file.
  set_fake_replies({});
  // A folder where the cover file should go makes the write fail.
  const auto cover = data_dir() / "mpv.artwork" / "cover-f639b9b8be2f42e1.png";
  // The name belongs to "Song Title" with kPng, so the update below must use exactly that pair to
  // run into the folder.
  std::filesystem::create_directories(cover);
  st = update(meta("Song Title", kPng));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Unable to write mpv artwork at " + cover.string());
  // A failed write must not be recorded as the current cover.
  EXPECT_FALSE(controller().current_artwork);

  // "blocker" is a regular file, so no folder can be created beneath it. This fails one step
  // earlier than the case above and has its own message.
  testing::write_file(root() / "blocker", "x");
  controller().artwork_dir = root() / "blocker" / "mpv.artwork";
  st = update(meta("Song", kPng));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Unable to create mpv artwork directory at " + (root() / "blocker" / "mpv.artwork").string());
}

TEST_F(NowPlayingFakeTest, ClearingDeletesTheFileAndResetsTheTitle) {
  ASSERT_TRUE(update(meta("Song Title", kPng)).ok());
  clear_fake_lines();
  clear();
  EXPECT_TRUE(artwork_files().empty());
  EXPECT_FALSE(controller().current_artwork);
  // The fake reports no cover tracks here, so no video-remove appears between the query and the
  // title reset. An empty text takes back the forced title.
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{R"({"command":["get_property","track-list"]})",
                                                    R"({"command":["set_property","force-media-title",""]})"}));
}

TEST_F(NowPlayingFakeTest, WithoutMpvNothingIsWritten) {
  // With mpv gone the update still reports success, and the absent file shows that the connection
  // is checked before the image is stored.
  shutdown_mpv(controller());
  ASSERT_TRUE(update(meta("Song", kPng)).ok());
  EXPECT_TRUE(artwork_files().empty());
  clear();  // nothing to do, no error
}

TEST_F(NowPlayingFakeTest, PoisonedPlayerLock) {
  // A poisoned lock makes update() answer with an error, while clear() has no status to return and
  // quietly does nothing.
  player_->poison_for_test();
  auto st = update(meta("Song", kPng));
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Unable to acquire player state");
  clear();  // does nothing and does not fail
  EXPECT_TRUE(fake_lines().empty());
  shutdown_mpv(controller());
}

TEST_F(MpvTest, RealMpvShowsAndDropsTheArtworkTrack) {
  auto png = root() / "cover.png";
  auto made = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                      "color=c=red:s=8x8", "-frames:v", "1", "-y", png.string()});
  ASSERT_TRUE(made.ok() && made->exit_code == 0);
  const std::string raw = read_file(png);
  std::string b64;
  {
    static const char* alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::size_t i = 0;
    // Three bytes make 24 bits and so four digits: 0x89504E splits into 34, 21, 1 and 14, written
    // "iVBO". Writing i + 2 < size avoids the unsigned wrap that size - 2 would have for short
    // input.
    for (; i + 2 < raw.size(); i += 3) {
      // Bytes from 0x80 up may be negative as char; without the cast, sign extension would
      // overwrite the other bytes' bits.
      unsigned n = (unsigned char)raw[i] << 16 | (unsigned char)raw[i + 1] << 8 | (unsigned char)raw[i + 2];
      for (int s = 18; s >= 0; s -= 6) b64 += alphabet[(n >> s) & 63];
    }
    // One byte left gives two digits and "==". The low four bits of the second digit stay zero, as
    // the strict decoder demands: 0x47 becomes "Rw==".
    if (raw.size() - i == 1) {
      unsigned n = (unsigned char)raw[i] << 16;
      b64 += alphabet[(n >> 18) & 63];
      b64 += alphabet[(n >> 12) & 63];
      b64 += "==";
    } else if (raw.size() - i == 2) {
      // Two bytes left fill 16 of the 18 bits in three digits; the last two bits are zero and one
      // "=" completes the group.
      unsigned n = (unsigned char)raw[i] << 16 | (unsigned char)raw[i + 1] << 8;
      for (int s = 18; s >= 6; s -= 6) b64 += alphabet[(n >> s) & 63];
      b64 += "=";
    }
  }
  Guarded<MpvController> player(real_controller());
  auto tone = make_tone("tone.wav", 8);
  {
    // The inner block ends the lock's life before artwork_tracks() below takes it again.
    auto lock = player.lock();
    auto conn = ensure_mpv_connection(**lock);
    ASSERT_TRUE(conn.ok());
    ASSERT_TRUE(write_mpv_command(*conn, {"loadfile", {tone.string(), std::string("replace")}}).ok());
    // A known duration shows that the tone is loaded, so there is a current file to attach the
    // cover to.
    ASSERT_TRUE(testing::eventually([&] {
      auto d = get_f64_property(*conn, "duration");
      return d.ok() && d->has_value();
    }));
    // Shows the same cover twice. The second round must replace the first track, which the count
    // of 1 below confirms.
    for (int shown = 0; shown < 2; ++shown) {
      auto status = update_now_playing_metadata(lock, meta("Red", "data:image/png;base64," + b64));
      ASSERT_TRUE(status.ok()) << status.error().full_text();
    }
  }
  auto artwork_tracks = [&] {
    auto lock = player.lock();
    auto conn = connect_mpv(**lock);
    EXPECT_TRUE(conn.ok());
    auto list = testing::ok_or_fail(mpv_request(*conn, {"get_property", {std::string("track-list")}}));
    // 99 matches neither expected count, so a failed request shows up as a mismatch. It is typed
    // std::size_t because both returns of the lambda must have the same type.
    if (!list.is_array()) return std::size_t{99};
    return collect_artwork_track_ids(std::vector<nlohmann::json>(list.begin(), list.end())).size();
  };
  EXPECT_EQ(artwork_tracks(), 1u);
  {
    auto lock = player.lock();
    auto conn = connect_mpv(**lock);
    EXPECT_EQ(testing::ok_or_fail(get_string_property(*conn, "media-title")), std::optional<std::string>("Red"));
    clear_now_playing_metadata(lock);
  }
  // Clearing must also remove the track from the real player, not just delete the file.
  EXPECT_EQ(artwork_tracks(), 0u);
}

}  // namespace
}  // namespace tamber::mpv
