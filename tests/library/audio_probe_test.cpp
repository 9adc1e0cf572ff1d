/*
 * Checks the readers that take stream properties and text straight from the bytes of FLAC, AAC and
 * AIFF files. FLAC input is put together by hand with block() and stream_info(), so that broken
 * and unusual files can be made, while the other formats come mostly from ffmpeg. For input they
 * cannot use, the FLAC and AAC readers give an empty answer.
 */
#include "library/audio_probe.h"

#include <gtest/gtest.h>

#include "library/audio_fixtures.h"

namespace tamber::library {
namespace {

using testing::TempDir;
using testing::write_file;

// A STREAMINFO body (34 bytes) with the given rate and bits per sample.
std::string stream_info(std::uint32_t rate, unsigned bits) {
  std::string body(34, '\0');
  // Bytes 10 to 17 form one big-endian number: 20 bits of rate, 3 of channels less one, 5 of depth
  // less one and 36 of sample count. The rate is therefore shifted by 44 and the depth by 36, with
  // 24 bits stored as 23.
  const std::uint64_t n = (std::uint64_t{rate} << 44) | (std::uint64_t{(bits - 1) & 31} << 36);
  for (int i = 0; i < 8; ++i) body[10 + i] = static_cast<char>((n >> (56 - 8 * i)) & 0xFF);
  return body;
}

// Puts the four-byte FLAC header before a body: the top bit marks the last block, the other seven
// hold the type, and three bytes give the length, highest first. A body of 300 bytes has the
// length 00 01 2C. Type 0 is STREAMINFO, 4 a Vorbis comment and 6 a picture.
std::string block(bool last, int type, const std::string& body) {
  std::string h(4, '\0');
  h[0] = static_cast<char>((last ? 0x80 : 0) | type);
  h[1] = static_cast<char>((body.size() >> 16) & 0xFF);
  h[2] = static_cast<char>((body.size() >> 8) & 0xFF);
  h[3] = static_cast<char>(body.size() & 0xFF);
  return h + body;
}

TEST(FlacStreamInfo, ReadsRateAndDepthAfterOtherBlocks) {
  TempDir dir;
  // The reader has to skip 40 bytes of filler by their stated length to reach STREAMINFO.
  write_file(dir.file("a.flac"), "fLaC" + block(false, 4, std::string(40, 'x')) +
                                     block(true, 0, stream_info(96000, 24)));
  auto info = read_flac_stream_info(dir.file("a.flac"));
  ASSERT_TRUE(info);
  EXPECT_EQ(info->sample_rate, 96000u);
  EXPECT_EQ(info->bits_per_sample, 24);
}

TEST(FlacStreamInfo, GivesUpOnBadInput) {
  TempDir dir;
  // In turn: "fLaC" is not at the start, the body has 17 of its 34 bytes, the last block is of
  // another type, the file ends 16 bytes into the body, and there are no bytes.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"id3-first", "ID3\x04" + std::string(20, '\0') + "fLaC" + block(true, 0, stream_info(44100, 16))},
      {"short-block", "fLaC" + block(true, 0, std::string(17, '\0'))},
      {"last-without-info", "fLaC" + block(true, 4, std::string(8, 'x'))},
      {"truncated", "fLaC" + block(true, 0, stream_info(44100, 16)).substr(0, 20)},
      {"empty", ""},
  };
  for (const auto& [name, bytes] : cases) {
    write_file(dir.file(name + ".flac"), bytes);
    EXPECT_FALSE(read_flac_stream_info(dir.file(name + ".flac"))) << name;
  }
  EXPECT_FALSE(read_flac_stream_info(dir.file("missing.flac")));
}

TEST(FlacStreamInfo, ZeroFieldsStayUnknown) {
  TempDir dir;
  std::string body(34, '\0');  // rate 0 and a zero bits field
  write_file(dir.file("z.flac"), "fLaC" + block(true, 0, body));
  auto info = read_flac_stream_info(dir.file("z.flac"));
  ASSERT_TRUE(info);
  // Depth is stored less one, so a zero field would mean 1 bit; it is reported as unknown, like a
  // rate of 0, while the block itself still counts as found.
  EXPECT_FALSE(info->sample_rate);
  EXPECT_FALSE(info->bits_per_sample);
}

TEST(FlacVorbisComment, FoundPastOtherBlocksAndNotInACutFile) {
  TempDir dir;
  // Lengths inside a Vorbis comment are little-endian, unlike those in the FLAC block header.
  auto le32 = [](std::uint32_t v) {
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
    return out;
  };
  // A three-byte vendor text, then two entries. "=bad" has no key before the equals sign and is
  // dropped, so one entry is left.
  const std::string comment = le32(3) + "abc" + le32(2) + le32(7) + "TITLE=T" + le32(4) + "=bad";
  write_file(dir.file("c.flac"), "fLaC" + block(false, 0, stream_info(44100, 16)) +
                                     block(false, 6, std::string(300, 'p')) + block(true, 4, comment));
  auto entries = read_flac_vorbis_comment(dir.file("c.flac"));
  ASSERT_TRUE(entries);
  EXPECT_EQ(*entries, (VorbisEntries{{"TITLE", "T"}}));

  // The block before the comment claims more bytes than the file holds.
  write_file(dir.file("cut.flac"), "fLaC" + block(false, 6, std::string(300, 'p')).substr(0, 100));
  // The header promises 300 bytes and only 96 follow it.
  EXPECT_FALSE(read_flac_vorbis_comment(dir.file("cut.flac")));
}

TEST(AdtsProperties, MeasuresGeneratedStream) {
  TempDir dir;
  testing::make_audio(dir.file("t.aac"), testing::fixture_formats().at("aac"), {{"title", "T"}});
  auto props = read_adts_properties(dir.file("t.aac"));
  ASSERT_TRUE(props);
  EXPECT_EQ(props->sample_rate, 44100u);
  // AAC packs 1024 samples into a frame, about 23 ms at this rate, so the length comes in whole
  // frames and is only near 1.5 s.
  EXPECT_NEAR(props->duration_seconds, 1.5, 0.1);
  write_file(dir.file("junk.aac"), std::string(100, 'j'));
  EXPECT_FALSE(read_adts_properties(dir.file("junk.aac")));
}

TEST(AiffTextChunks, ReadsNameAuthorAndAnnotation) {
  TempDir dir;
  // Without -write_id3v2, ffmpeg stores these values in AIFF's own text chunks, which is where
  // this reader looks.
  testing::make_audio(dir.file("t.aiff"), {"aiff", {"-c:a", "pcm_s16be"}},
                      {{"title", "Name Text"}, {"author", "Auth Text"}, {"comment", "vinyl"}});
  const auto chunks = read_aiff_text_chunks(dir.file("t.aiff"));
  std::map<std::string, std::string> by_id;
  for (const auto& c : chunks) by_id[c.id] = c.text;
  EXPECT_EQ(by_id["NAME"], "Name Text");
  EXPECT_EQ(by_id["AUTH"], "Auth Text");
  EXPECT_EQ(by_id["ANNO"], "vinyl");
}

}  // namespace
}  // namespace tamber::library
