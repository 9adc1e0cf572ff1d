/*
 * Reads a file through ReadStream and compares each piece, and the position after it, with the
 * same content held in memory. One stream serves all reads in turn, so later ones run with
 * whatever blocks earlier ones left cached.
 */
#include "library/read_stream.h"

#include <gtest/gtest.h>

#include <string>

#include "library/audio_fixtures.h"

namespace tamber::library {
namespace {

using testing::TempDir;
using testing::write_file;

std::string bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Reads must give the file's bytes wherever they fall against the cached
// blocks: inside one, across two, larger than a block, at the end and past it.
TEST(ReadStream, ReadsTheFileBytesAtAnyPositionAndLength) {
  TempDir dir;
  std::string content(100'000, '\0');
  // i * 7 alone repeats every 256 bytes, which would hide a block taken from the wrong place. The
  // second term shifts the pattern: byte 0 is 0, byte 256 is 1.
  for (std::size_t i = 0; i < content.size(); ++i) content[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
  write_file(dir.file("f.bin"), content);
  auto stream = ReadStream::open(dir.file("f.bin"));
  ASSERT_TRUE(stream);
  EXPECT_EQ(stream->length(), 100'000);
  EXPECT_EQ(stream->stamp(), stamp_file(dir.file("f.bin")));

  struct Case {
    long at;
    unsigned long length;
  };
  for (const Case c : {Case{0, 10}, Case{32'760, 20}, Case{65'530, 32'768}, Case{1'000, 70'000},
                       Case{99'990, 10}, Case{99'990, 1'000}, Case{0, 200'000}, Case{31'000, 5'000},
                       Case{10, 10}, Case{98'300, 4}}) {
    stream->seek(c.at);
    // substr cuts at the end of the content just as the stream must: 1,000 bytes from 99,990 give
    // 10.
    const auto want = content.substr(static_cast<std::size_t>(c.at), c.length);
    EXPECT_EQ(bytes(stream->readBlock(c.length)), want) << c.at << "+" << c.length;
    EXPECT_EQ(stream->tell(), c.at + static_cast<long>(want.size()));
  }

  // Seeks as a stdio stream makes them.
  stream->seek(-10, TagLib::IOStream::End);
  EXPECT_EQ(bytes(stream->readBlock(100)), content.substr(99'990));
  stream->seek(500);
  stream->seek(-100, TagLib::IOStream::Current);
  EXPECT_EQ(stream->tell(), 400);
  // A seek to before the start is refused and leaves the position alone.
  stream->seek(-1);
  EXPECT_EQ(stream->tell(), 400);
  // A seek past the end is allowed; reading there gives nothing and doesn't move the position.
  stream->seek(10, TagLib::IOStream::End);
  EXPECT_EQ(stream->tell(), 100'010);
  EXPECT_TRUE(stream->readBlock(4).isEmpty());
  EXPECT_EQ(stream->tell(), 100'010);
}

TEST(ReadStream, MissingFileOpensNothing) {
  TempDir dir;
  EXPECT_FALSE(ReadStream::open(dir.file("missing.flac")));
  EXPECT_FALSE(stamp_file(dir.file("missing.flac")));
}

}  // namespace
}  // namespace tamber::library
