/*
 * Checks how cover art is found for a track: an image file beside it, called a sidecar, comes
 * first, and a picture embedded in its tags second. The answer is a data URL with the name of its
 * source, or nothing; an error is kept for a folder or sidecar that exists but cannot be read.
 * Each test copies a generated track into its own folder, adds images there or through TagLib, and
 * compares the answer. The image bytes are short texts, since the lookup passes them on without
 * decoding them.
 */
#include "library/cover_art.h"

#include <gtest/gtest.h>
#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/aifffile.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <unistd.h>

#include <filesystem>
#include <functional>

#include "library/audio_fixtures.h"
#include "shared/base64.h"

namespace tamber {
namespace {

namespace fs = std::filesystem;
using testing::fixture_formats;
using testing::make_audio;
using testing::TempDir;
using testing::write_file;

// Expected values are built with the shared encoder, so these tests check which bytes and type are
// chosen, not the encoding.
std::string data_url(const std::string& mime, const std::string& bytes) { return image_data_url(mime, bytes); }

TEST(ImageMimeForExtension, MapsKnownImageExtensionsOnly) {
  // Letter case does not matter, and an extension with a byte that is not valid UTF-8 matches
  // nothing.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases{
      {"/a/b/Photo.JPG", "image/jpeg"},
      {"x.jpeg", "image/jpeg"},
      {"x.Png", "image/png"},
      {"x.webp", "image/webp"},
      {"x.gif", "image/gif"},
      {"x.bmp", "image/bmp"},
      {"x.png ", "image/png"},  // white space around the extension is ignored
      {"x.tif", std::nullopt},
      {"/a/noextension", std::nullopt},
      {"/a/.png", std::nullopt},  // the only dot starts the name: no extension
      {"x.", std::nullopt},
      {"/a.png/file", std::nullopt},  // only the file name counts
      {"x.p\xffg", std::nullopt},
  };
  for (const auto& [path, mime] : cases) {
    const auto got = image_mime_for_extension(path);
    EXPECT_EQ(got ? std::optional<std::string>(*got) : std::nullopt, mime) << path;
  }
}

TEST(SerializeCoverArt, WritesTheTwoKeysInOrder) {
  // The text is compared exactly, so key order and the lack of spaces are part of the format.
  EXPECT_EQ(serialize_cover_art({"data:image/png;base64,AA==", "sidecar"}),
            R"({"data_url":"data:image/png;base64,AA==","source":"sidecar"})");
}

// Encodes each format once for the suite in base_ and gives each test its own dir_, so pictures
// added by one test cannot show up in another.
class CoverArtLookup : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    for (const char* name : {"flac", "mp3", "m4a-aac", "ogg", "opus", "wav", "aiff", "aac"}) {
      const auto& format = fixture_formats().at(name);
      // Files are named by format key plus extension, such as m4a-aac.m4a, and track() builds the
      // same name to find them.
      make_audio(base_->file(std::string(name) + "." + format.extension), format, {{"title", "T"}});
    }
  }
  static void TearDownTestSuite() { delete base_; }

  // A copy of a generated file in this test's folder.
  std::string track(const std::string& format_name, const std::string& folder = "album") {
    const auto& format = fixture_formats().at(format_name);
    fs::create_directories(dir_.file(folder));
    const std::string path = dir_.file(folder + "/track." + format.extension);
    // copy_file throws when the target exists, so a test that needs a format twice has to pass
    // different folders.
    fs::copy_file(base_->file(format_name + "." + format.extension), path);
    return path;
  }

  // Turns an error into a test failure and an empty answer. Tests that expect an error call
  // find_cover_art() directly.
  std::optional<CoverArt> lookup(const std::string& path) {
    auto r = find_cover_art(path);
    EXPECT_TRUE(r.ok()) << (r.ok() ? "" : r.error().message());
    return r.ok() ? *r : std::nullopt;
  }

  static TempDir* base_;
  TempDir dir_;
};
TempDir* CoverArtLookup::base_ = nullptr;

TEST_F(CoverArtLookup, SidecarStemBeatsExtensionAndCaseIsIgnored) {
  struct Case {
    std::vector<std::string> files;  // name, content = name
    std::optional<std::string> winner;
    std::string mime;
  };
  // The stem is compared before the extension: cover.png beats folder.jpg, although jpg and jpeg
  // beat png when the stems are equal. The last row has near misses: longer stems, an unlisted
  // stem, a name without a stem, and a GIF, which is not accepted as a sidecar although its type
  // is known.
  const std::vector<Case> cases{
      {{"folder.jpg", "Cover.JPG"}, "Cover.JPG", "image/jpeg"},
      {{"folder.jpg", "cover.png"}, "cover.png", "image/png"},
      {{"cover.png", "cover.jpg"}, "cover.jpg", "image/jpeg"},
      {{"cover.png", "cover.jpeg"}, "cover.jpeg", "image/jpeg"},
      {{"album.jpg", "front.webp"}, "front.webp", "image/webp"},
      {{"artwork.png", "AlbumArt.Jpeg"}, "AlbumArt.Jpeg", "image/jpeg"},
      {{"cover.large.jpg", "cover (1).jpg", "cover.gif", "scan.jpg", ".jpg"}, std::nullopt, ""},
  };
  int n = 0;
  for (const auto& c : cases) {
    // A folder for each case keeps the files of one from competing in the next.
    const std::string folder = "case" + std::to_string(n++);
    const std::string path = track("m4a-aac", folder);  // no embedded picture
    // The content is the file's own name, so the data URL shows which file was picked.
    for (const auto& f : c.files) write_file(dir_.file(folder + "/" + f), f);
    const auto got = lookup(path);
    if (!c.winner) {
      EXPECT_EQ(got, std::nullopt) << folder;
      continue;
    }
    ASSERT_TRUE(got) << folder;
    EXPECT_EQ(*got, (CoverArt{data_url(c.mime, *c.winner), "sidecar"})) << folder;
  }
}

TEST_F(CoverArtLookup, AFolderNamedLikeACoverIsNotASidecar) {
  const std::string path = track("m4a-aac");
  // The folder has the better name, so the lookup must pass over it and go on to folder.png.
  fs::create_directories(dir_.file("album/cover.jpg"));
  write_file(dir_.file("album/folder.png"), "png bytes");
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/png", "png bytes"), "sidecar"}));
}

TEST_F(CoverArtLookup, SidecarThroughASymlinkCounts) {
  const std::string path = track("m4a-aac");
  write_file(dir_.file("elsewhere.jpg"), "linked");
  // The name of the link decides the match, while the bytes come from a target with a name that
  // would not qualify.
  fs::create_symlink(dir_.file("elsewhere.jpg"), dir_.file("album/cover.jpg"));
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/jpeg", "linked"), "sidecar"}));
}

TEST_F(CoverArtLookup, FlacFirstPictureWinsWhateverItsRole) {
  const std::string path = track("flac");
  {
    TagLib::FLAC::File f(path.c_str());
    auto* back = new TagLib::FLAC::Picture;
    back->setType(TagLib::FLAC::Picture::BackCover);
    back->setMimeType("image/png");
    back->setData(TagLib::ByteVector("back-png", 8));
    auto* front = new TagLib::FLAC::Picture;
    front->setType(TagLib::FLAC::Picture::FrontCover);
    front->setMimeType("image/jpeg");
    front->setData(TagLib::ByteVector("front-jpg", 9));
    // The file takes ownership of both pictures, so they are not deleted here. The back cover is
    // added first, and that position, not the front cover's role, decides the result.
    f.addPicture(back);
    f.addPicture(front);
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/png", "back-png"), "embedded"}));

  // A sidecar beside it still wins.
  write_file(dir_.file("album/artwork.webp"), "side");
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/webp", "side"), "sidecar"}));
}

// The caller has to hand the frame to a tag, which then owns it. The bytes are read up to the
// first zero, so they must not contain one.
TagLib::ID3v2::AttachedPictureFrame* picture_frame(const char* bytes) {
  auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
  frame->setMimeType("image/png");
  frame->setPicture(TagLib::ByteVector(bytes));
  return frame;
}

// The counterpart for FLAC-style pictures, which Ogg Vorbis and Opus comments also hold. The same
// rules on ownership and zero bytes apply.
TagLib::FLAC::Picture* flac_picture(const char* bytes) {
  auto* pic = new TagLib::FLAC::Picture;
  pic->setMimeType("image/png");
  pic->setData(TagLib::ByteVector(bytes));
  return pic;
}

// Each container keeps its pictures in its own place.
TEST_F(CoverArtLookup, EmbeddedPictureOfEachContainer) {
  // Each function adds one picture to the file at the given path and returns whether saving
  // worked. The bytes must be the format name followed by "-pic", because the loop builds its
  // expected value that way.
  const std::vector<std::pair<std::string, std::function<bool(const std::string&)>>> cases{
      {"ogg", [](const std::string& p) {
         TagLib::Ogg::Vorbis::File f(p.c_str());
         f.tag()->addPicture(flac_picture("ogg-pic"));
         return f.save();
       }},
      {"opus", [](const std::string& p) {
         TagLib::Ogg::Opus::File f(p.c_str());
         f.tag()->addPicture(flac_picture("opus-pic"));
         return f.save();
       }},
      {"wav", [](const std::string& p) {
         TagLib::RIFF::WAV::File f(p.c_str());
         f.ID3v2Tag()->addFrame(picture_frame("wav-pic"));
         return f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone);
       }},
      {"aiff", [](const std::string& p) {
         TagLib::RIFF::AIFF::File f(p.c_str());
         f.tag()->addFrame(picture_frame("aiff-pic"));
         return f.save();
       }},
      {"aac", [](const std::string& p) {
         TagLib::MPEG::File f(p.c_str());
         // The argument true creates the ID3v2 tag if the file has none, so the pointer can be
         // used directly.
         f.ID3v2Tag(true)->addFrame(picture_frame("aac-pic"));
         return f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone);
       }},
  };
  for (const auto& [name, add_picture] : cases) {
    const std::string path = track(name, "embedded-" + name);
    ASSERT_TRUE(add_picture(path)) << name;
    EXPECT_EQ(lookup(path), (CoverArt{data_url("image/png", name + "-pic"), "embedded"})) << name;
  }
}

TEST_F(CoverArtLookup, Id3v2PictureMimeFollowsTheDeclaredFormat) {
  // Declared image types that are recognised are passed on, TIFF included, although the extension
  // mapping above does not know it. An unknown or empty type is reported as JPEG.
  const std::vector<std::pair<std::string, std::string>> cases{
      {"image/gif", "image/gif"}, {"image/tiff", "image/tiff"}, {"image/bmp", "image/bmp"},
      {"image/png", "image/png"}, {"image/x-unknown", "image/jpeg"}, {"", "image/jpeg"}};
  int n = 0;
  for (const auto& [declared, mime] : cases) {
    const std::string path = track("mp3", "id3-" + std::to_string(n++));
    {
      TagLib::MPEG::File f(path.c_str());
      auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
      frame->setMimeType(declared);
      frame->setPicture(TagLib::ByteVector("pic", 3));
      f.ID3v2Tag(true)->addFrame(frame);
      // The file object is closed at the end of this block, before the lookup opens the same path.
      ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
    }
    EXPECT_EQ(lookup(path), (CoverArt{data_url(mime, "pic"), "embedded"})) << declared;
  }
}

TEST_F(CoverArtLookup, OnlyThePrimaryTagIsSearched) {
  // ID3v2 without a picture, APE with one: the APE picture is not looked at.
  const std::string path = track("mp3");
  {
    TagLib::MPEG::File f(path.c_str());
    f.ID3v2Tag(true)->setTitle("has id3v2");
    // An APE cover item holds a file name, a zero byte and then the image, so only "ape-pic" may
    // come back as the picture.
    TagLib::ByteVector cover("cover.jpg", 9);
    cover.append('\0');
    cover.append(TagLib::ByteVector("ape-pic", 7));
    f.APETag(true)->setData("Cover Art (Front)", cover);
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2 | TagLib::MPEG::File::APE, TagLib::File::StripNone));
  }
  EXPECT_EQ(lookup(path), std::nullopt);

  // Without the ID3v2 tag the APE tag is the file's first tag and is searched.
  {
    TagLib::MPEG::File f(path.c_str());
    // strip() changes the file on disk at once, so no save follows. Only the ID3v2 tag goes; the
    // APE tag with its picture stays.
    ASSERT_TRUE(f.strip(TagLib::MPEG::File::ID3v2));
  }
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/jpeg", "ape-pic"), "embedded"}));
}

TEST_F(CoverArtLookup, Mp4CoverArt) {
  const std::string path = track("m4a-aac");
  {
    TagLib::MP4::File f(path.c_str());
    TagLib::MP4::CoverArtList list;
    // MP4 keeps the image format as a code beside the data, and the MIME type has to follow from
    // it.
    list.append(TagLib::MP4::CoverArt(TagLib::MP4::CoverArt::PNG, TagLib::ByteVector("mp4png", 6)));
    f.tag()->setItem("covr", TagLib::MP4::Item(list));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(lookup(path), (CoverArt{data_url("image/png", "mp4png"), "embedded"}));
}

// Since lookup() reports errors as failures, each line checks both that the call succeeded and
// that it found nothing.
TEST_F(CoverArtLookup, NothingFoundIsNoneNotAnError) {
  fs::create_directories(dir_.file("misc"));
  write_file(dir_.file("misc/broken.flac"), "not audio at all");
  write_file(dir_.file("misc/notes.txt"), "x");
  EXPECT_EQ(lookup(dir_.file("misc/broken.flac")), std::nullopt);       // unparsable audio
  EXPECT_EQ(lookup(dir_.file("misc/unknown.xyz")), std::nullopt);       // no such format, no file
  EXPECT_EQ(lookup(dir_.file("gone/track.flac")), std::nullopt);        // folder missing
  EXPECT_EQ(lookup(track("flac", "plain")), std::nullopt);              // tag without pictures
  EXPECT_EQ(lookup("track.flac"), std::nullopt);                         // no parent folder
}

TEST_F(CoverArtLookup, UnreadableSidecarFailsWithItsPathAndNoFallback) {
  // /proc/self/mem is a regular file whose first page cannot be read, even by
  // root; an embedded picture must not be used instead.
  const std::string path = track("mp3");
  {
    TagLib::MPEG::File f(path.c_str());
    auto* frame = new TagLib::ID3v2::AttachedPictureFrame;
    frame->setPicture(TagLib::ByteVector("pic", 3));
    f.ID3v2Tag(true)->addFrame(frame);
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
  }
  // The link has the best sidecar name, so it is chosen first. Its read error has to end the
  // search although the track holds a usable picture.
  fs::create_symlink("/proc/self/mem", dir_.file("album/cover.jpg"));
  auto r = find_cover_art(path);
  ASSERT_FALSE(r.ok());
  // The message names the link in the album folder, not its target.
  EXPECT_EQ(r.error().message(), "read failed for " + dir_.file("album/cover.jpg"));
}

TEST_F(CoverArtLookup, UnlistableFolderFailsWithItsPath) {
  // Root may list the folder whatever its permissions, so the expected error would not occur.
  if (geteuid() == 0) GTEST_SKIP() << "permissions do not bind root";
  const std::string path = track("m4a-aac");
  // Without read permission the folder cannot be listed, while write and execute still allow files
  // in it to be opened by name.
  fs::permissions(dir_.file("album"), fs::perms::owner_write | fs::perms::owner_exec);
  auto r = find_cover_art(path);
  // Permissions are restored before the assertions, because a failed one leaves the test at once
  // and the temporary folder could then not be listed for removal.
  fs::permissions(dir_.file("album"), fs::perms::owner_all);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error().message(), "read_dir failed for " + dir_.file("album"));
}

}  // namespace
}  // namespace tamber
