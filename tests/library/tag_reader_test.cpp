/*
 * Checks how a file becomes a Track: which tag item wins, how its text is parsed, and what the
 * path supplies when the file cannot be read. Most tests generate audio with make_audio in a
 * TempDir, some plant further items through TagLib, and then compare what read_track_tags returns.
 * Edits made with TagLib sit in their own block or helper, so the file is saved and closed before
 * it is read. VorbisItems shortens that path for rules that depend on single FLAC comments, and
 * the last test covers parse_leading_integer directly.
 */
#include "library/tag_reader.h"

#include <gtest/gtest.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <filesystem>

#include "library/audio_fixtures.h"

namespace tamber {
namespace {

using testing::fixture_formats;
using testing::make_audio;
using testing::TempDir;
using testing::write_file;

using Tags = std::vector<std::string>;

// What one fixture must read as. An empty bit_depth is itself an expectation: the lossy formats
// must report none.
struct FormatCase {
  std::string fixture;
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint8_t> bit_depth;
  std::string format;
  bool custom_items;  // ffmpeg writes free-form items for this container
};

TEST(ReadTrackTags, EveryFormatReadsIntoACompleteRecord) {
  TempDir dir;
  // Opus expects 48000 because its decoder output runs at 48 kHz whatever the source rate was.
  // Both M4A fixtures share the format name, so only the bit depth tells ALAC from AAC here.
  const std::vector<FormatCase> cases{
      {"flac", 44100, 24, "FLAC", true},     {"mp3", 44100, std::nullopt, "MP3", true},
      {"opus", 48000, std::nullopt, "OPUS", true}, {"ogg", 44100, std::nullopt, "OGG", true},
      {"m4a-aac", 44100, std::nullopt, "M4A", false}, {"m4a-alac", 44100, 16, "M4A", false},
      {"wav", 44100, 16, "WAV", true},       {"aiff", 44100, 16, "AIFF", true},
      {"aac", 44100, std::nullopt, "AAC", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture);
    const auto& fixture = fixture_formats().at(c.fixture);
    // Each fixture gets its own directory, so two fixtures with one extension cannot overwrite
    // each other, and the space in the name is part of the test.
    const std::string path = dir.file(c.fixture + "/Some File." + fixture.extension);
    // The single TAGS text "CD; needle-drop" must come back as two normalised tags, cd-rip and
    // vinyl-rip, so it covers both the splitting and the renaming.
    make_audio(path, fixture,
               {{"title", "Título"}, {"artist", "Artist"}, {"album", "Album"},
                {"album_artist", "Album Artist"}, {"genre", "Trip Hop"}, {"date", "2019-05-01"},
                {"track", "3"}, {"disc", "2"}, {"TAGS", "CD; needle-drop"}});
    if (c.fixture == "wav") {
      // ffmpeg writes only RIFF INFO into WAV: read it, then add the primary ID3v2 tag.
      const Track info = read_track_tags(path);
      EXPECT_EQ(info.title, "Título");
      EXPECT_EQ(info.genre, "Trip Hop");
      EXPECT_EQ(info.year, 2019);
      TagLib::RIFF::WAV::File f(path.c_str());
      TagLib::PropertyMap props;
      for (const auto& [k, v] : std::vector<std::pair<std::string, std::string>>{
               {"TITLE", "Título"}, {"ARTIST", "Artist"}, {"ALBUM", "Album"},
               {"ALBUMARTIST", "Album Artist"}, {"GENRE", "Trip Hop"}, {"DATE", "2019-05-01"},
               {"TRACKNUMBER", "3"}, {"DISCNUMBER", "2"}, {"TAGS", "CD; needle-drop"}}) {
        // Without the explicit UTF8 encoding TagLib would take the bytes as Latin-1 and garble
        // "Título".
        props.insert(k, TagLib::StringList(TagLib::String(v, TagLib::String::UTF8)));
      }
      f.ID3v2Tag()->setProperties(props);
      // StripNone leaves the INFO tag beside the new ID3v2 tag, so the read below meets both.
      ASSERT_TRUE(f.save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone));
    }
    const Track t = read_track_tags(path);
    EXPECT_EQ(t.id, "0");
    EXPECT_EQ(t.path, path);
    EXPECT_EQ(t.title, "Título");
    EXPECT_EQ(t.artist, "Artist");
    EXPECT_EQ(t.album, "Album");
    EXPECT_EQ(t.album_artist, "Album Artist");
    EXPECT_EQ(t.genre, "Trip Hop");
    EXPECT_EQ(t.year, 2019);
    EXPECT_EQ(t.track_number, 3);
    EXPECT_EQ(t.disc_number, 2);
    EXPECT_EQ(t.duration_seconds, 1u);
    EXPECT_EQ(t.sample_rate, c.sample_rate);
    EXPECT_EQ(t.bit_depth, c.bit_depth);
    EXPECT_EQ(t.format, c.format);
    // Without free-form items the TAGS text never reaches the M4A files, so there is nothing to
    // compare for them.
    if (c.custom_items) {
      EXPECT_EQ(t.source_tags, (Tags{"cd-rip", "vinyl-rip"}));
      EXPECT_TRUE(t.is_vinyl_rip);
    }
    // Nothing in the file can supply these fields, so a fresh read has to leave them at their
    // defaults.
    EXPECT_FALSE(t.bpm_overridden);
    EXPECT_EQ(t.play_count, 0);
    EXPECT_FALSE(t.added_at || t.rating || t.primary_genre || t.album_id || t.relative_path);
  }
}

TEST(ReadTrackTags, UnreadableFilesFallBackToTheirLocation) {
  TempDir dir;
  struct Case {
    std::string relative;
    std::string title;
    std::optional<std::string> format;
    std::optional<std::int64_t> disc;
    std::optional<std::int64_t> track;
  };
  // Disc and track come from the path alone. In "CD2/03 Song" the folder gives disc 2 and the
  // leading digits track 3; "1-03" gives both numbers, but a disc folder beats the prefix, so
  // "Disc 2/1-03 Song" is disc 2. The disc folder may sit higher up, as in "disc 4/Side A".
  // "Disc-2" and "Discography" do not count as disc folders, and "A1" is no track number. A
  // leading dot starts a name, not an extension, and upper-casing the extension also covers
  // letters outside ASCII.
  const std::vector<Case> cases{
      {"CD2/03 Song.flac", "03 Song", "FLAC", 2, 3},
      {"Album/1-03 Song.mp3", "1-03 Song", "MP3", 1, 3},
      {"Disc 2/1-03 Song.mp3", "1-03 Song", "MP3", 2, 3},
      {"Box/disc 4/Side A/07_x.ogg", "07_x", "OGG", 4, 7},
      {"Disc-2/05.flac", "05", "FLAC", std::nullopt, 5},
      {"Discography/Song.flac", "Song", "FLAC", std::nullopt, std::nullopt},
      {"A1 Song.m4a", "A1 Song", "M4A", std::nullopt, std::nullopt},
      {"x/Track.alac", "Track", "ALAC", std::nullopt, std::nullopt},
      {"x/.hidden", ".hidden", std::nullopt, std::nullopt, std::nullopt},
      {"x/noext", "noext", std::nullopt, std::nullopt, std::nullopt},
      {"x/name.ça", "name", "ÇA", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    write_file(dir.file(c.relative), "not audio at all");
    const Track t = read_track_tags(dir.file(c.relative));
    EXPECT_EQ(t.title, c.title);
    EXPECT_EQ(t.format, c.format);
    EXPECT_EQ(t.disc_number, c.disc);
    EXPECT_EQ(t.track_number, c.track);
    // Everything that could only come from the file's content stays empty; nothing is guessed from
    // the path.
    EXPECT_FALSE(t.duration_seconds || t.sample_rate || t.artist || t.genre || t.year || t.bpm);
    EXPECT_TRUE(t.source_tags.empty());
  }
  // A missing file reads the same way.
  const Track missing = read_track_tags(dir.file("gone/CD3/02 x.flac"));
  EXPECT_EQ(missing.disc_number, 3);
  EXPECT_EQ(missing.track_number, 2);
}

// Junk between the tags and the first frame is skipped as decoders skip it,
// within a bounded read: a file whose first frame lies further (a huge file
// of zeros) holds no audio, so one bad file never stalls a scan.
TEST(ReadTrackTags, TheFirstFrameIsFoundPastJunkWithinABoundedRead) {
  TempDir dir;
  struct Case {
    std::string fixture;
    std::size_t junk;
    bool audio;
  };
  // 517 bytes of junk lie within the search bound, while 2 << 20 (2,097,152 bytes) lie beyond it.
  const std::vector<Case> cases{
      {"aac", 517, true}, {"mp3", 517, true}, {"aac", 2 << 20, false}, {"mp3", 2 << 20, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.fixture + " " + std::to_string(c.junk));
    const std::string made = dir.file("made." + c.fixture);
    make_audio(made, fixture_formats().at(c.fixture), {{"title", "Kept"}});
    std::string bytes = testing::read_file(made);
    // The offset below is only meaningful if the file opens with an ID3v2 header.
    ASSERT_EQ(bytes.substr(0, 3), "ID3");
    // The tag size is stored in four bytes of seven bits each and leaves out the 10-byte header.
    // Size bytes 00 00 01 05 mean 128 + 5 = 133, so the audio would start at offset 143.
    const std::size_t tag_end = 10 + ((std::size_t(bytes[6] & 0x7F) << 21) | (std::size_t(bytes[7] & 0x7F) << 14) |
                                      (std::size_t(bytes[8] & 0x7F) << 7) | std::size_t(bytes[9] & 0x7F));
    // Sync-like bytes among the junk must not pass for a frame.
    std::string junk;
    while (junk.size() < c.junk) junk += std::string("junk\xFF\xF1\x00", 7);
    // The pattern is 7 bytes long and 517 = 73 * 7 + 6, so the short junk ends in FF F1, directly
    // in front of the real first frame. That is the hardest place to tell a false sync from a true
    // one.
    junk.resize(c.junk);
    bytes.insert(tag_end, junk);
    const std::string path = dir.file("With Junk " + std::to_string(c.junk) + "." + c.fixture);
    write_file(path, bytes);
    const Track t = read_track_tags(path);
    if (c.audio) {
      EXPECT_EQ(t.title, "Kept");
      EXPECT_EQ(t.duration_seconds, 1u);
      EXPECT_EQ(t.sample_rate, 44100u);
    } else {
      // The tag is still intact here, yet its title "Kept" is not used: a file without audio is
      // treated as unreadable and takes its title from the file name.
      EXPECT_EQ(t.title, "With Junk " + std::to_string(c.junk));
      EXPECT_FALSE(t.duration_seconds || t.sample_rate);
    }
  }
}

// MPEG-1 Layer I, with and without a checksum: 1000 frames of silence at 32 kHz
// and 32 kbit/s (48 bytes, 384 samples each) last 12 s.
TEST(ReadTrackTags, MpegLayerOneHasItsDuration) {
  TempDir dir;
  // The lowest bit of the second header byte is clear when a checksum follows the header, so 0xFE
  // is the frame with a checksum and 0xFF the one without.
  for (const unsigned char protection : {0xFE, 0xFF}) {
    SCOPED_TRACE(int(protection));
    std::string frame("\xFF", 1);
    frame += static_cast<char>(protection);
    frame += std::string("\x18\xC0", 2);
    // The rest of the frame is zeros, which decode as silence. The total is 1000 * 384 / 32000 =
    // 12 seconds.
    frame.resize(48, '\0');
    std::string bytes;
    for (int i = 0; i < 1000; ++i) bytes += frame;
    const std::string path = dir.file("layer1-" + std::to_string(protection) + ".mp3");
    write_file(path, bytes);
    const Track t = read_track_tags(path);
    EXPECT_EQ(t.duration_seconds, 12u);
    EXPECT_EQ(t.sample_rate, 32000u);
  }
}

TEST(ReadTrackTags, InvalidUtf8NamesAreReplaced) {
  TempDir dir;
  const std::string path = dir.file("bad\xFFname.flac");
  write_file(path, "x");
  const Track t = read_track_tags(path);
  // The byte FF cannot occur in UTF-8, so U+FFFD takes its place. The reported path is therefore
  // valid text but no longer the name on disk.
  EXPECT_EQ(t.path, dir.file("bad\uFFFDname.flac"));
  EXPECT_EQ(t.title, t.path);  // the stem is not valid text: the whole path stands in
}

// A FLAC file whose Vorbis comments are set field by field.
class VorbisItems : public ::testing::Test {
 protected:
  // The base file is encoded once for the suite, because read_with is called many times and a copy
  // is much cheaper.
  static void SetUpTestSuite() {
    base_ = new TempDir;
    make_audio(base_->file("base.flac"), fixture_formats().at("flac"));
  }
  static void TearDownTestSuite() { delete base_; }

  // Copies the base file, adds the fields and reads the result. Each call overwrites the copy of
  // an earlier one, so fields do not pile up between calls. The default name starts with "07",
  // which gives every such file a fallback track number of 7.
  Track read_with(const std::vector<std::pair<std::string, std::string>>& fields,
                  const std::string& name = "07 x.flac") {
    const std::string path = dir_.file(name);
    // The name may carry a folder, as in "CD5/07 x.flac", and copy_file does not create one.
    std::filesystem::create_directories(std::filesystem::path(path).parent_path());
    std::filesystem::copy_file(base_->file("base.flac"), path,
                               std::filesystem::copy_options::overwrite_existing);
    {
      TagLib::FLAC::File f(path.c_str());
      auto* x = f.xiphComment(true);
      // The last argument keeps existing values, so a key given twice is stored twice.
      for (const auto& [k, v] : fields) x->addField(k, TagLib::String(v, TagLib::String::UTF8), false);
      // An ASSERT macro cannot be used here, since it returns without a value and this method
      // returns a Track.
      EXPECT_TRUE(f.save());
    }
    return read_track_tags(path);
  }

  static TempDir* base_;
  TempDir dir_;
};
TempDir* VorbisItems::base_ = nullptr;

TEST_F(VorbisItems, BpmTextRules) {
  // Halves round up, so 120.5 becomes 121 and 0.5 becomes 1, while 0.4 rounds to 0 and counts as
  // no tempo. A comma serves as decimal sign and a unit may follow. Negative or malformed text
  // gives nothing, but a number too large for the type is clamped to its maximum.
  const std::vector<std::pair<std::string, std::optional<std::int64_t>>> cases{
      {"120.5", 121}, {"128,4 BPM", 128}, {"0.4", std::nullopt}, {"0.5", 1},
      {"-120", std::nullopt}, {" 99 ", 99}, {"1.2.3", std::nullopt}, {"fast", std::nullopt},
      {"99999999999999999999999", std::numeric_limits<std::int64_t>::max()},
  };
  for (const auto& [text, want] : cases) {
    EXPECT_EQ(read_with({{"BPM", text}}).bpm, want) << text;
  }
}

TEST_F(VorbisItems, NumbersAndYears) {
  // Whole-number items only; the stem "07 x" supplies the track otherwise.
  EXPECT_EQ(read_with({{"TRACKNUMBER", "A1"}}).track_number, 7);
  EXPECT_EQ(read_with({{"TRACKNUMBER", "3 of 12"}}).track_number, 7);
  EXPECT_EQ(read_with({{"TRACKNUMBER", "+4"}}).track_number, 4);
  // This is 2^32, one more than 32 bits can hold, so the item is dropped and the stem's 7 is used.
  EXPECT_EQ(read_with({{"TRACKNUMBER", "4294967296"}}).track_number, 7);
  // A valid item beats the folder: disc 2, not 5.
  EXPECT_EQ(read_with({{"DISCNUMBER", "2"}}, "CD5/07 x.flac").disc_number, 2);

  EXPECT_EQ(read_with({{"YEAR", "2019-05-01"}}).year, 2019);
  // A YEAR item that is present but unusable still decides the result; DATE is not tried after it.
  EXPECT_EQ(read_with({{"YEAR", "19"}, {"DATE", "1998"}}).year, std::nullopt);
  EXPECT_EQ(read_with({{"DATE", " 1998-02"}}).year, 1998);
}

TEST_F(VorbisItems, BitDepthItemsOnlyFillAGap) {
  // The stream-info always gives this FLAC its depth, so items never override it.
  EXPECT_EQ(read_with({{"BIT DEPTH", "16-bit"}}).bit_depth, 24);
}

TEST_F(VorbisItems, SourceTagsAndVinylFlag) {
  struct Case {
    std::vector<std::pair<std::string, std::string>> fields;
    Tags tags;
    bool vinyl;
  };
  // The tag list and the vinyl flag follow separate rules: "vinyl" in SOURCE yields the tag
  // vinyl-rip without the flag, while in KEYWORDS it yields both. A comment only counts when a
  // whole part of it names vinyl, with "|" separating parts but not a line break, and it then adds
  // "vinyl" rather than "vinyl-rip". RELEASE_SOURCE splits at line breaks, slashes and bars alike.
  // "MEDIA SOURCE" with a space and DESCRIPTION are not source items.
  const std::vector<Case> cases{
      {{{"SOURCE", "CD; Vinyl"}}, {"cd-rip", "vinyl-rip"}, false},
      {{{"COMMENT", "vinyl"}}, {"vinyl"}, true},
      {{{"KEYWORDS", "vinyl"}}, {"vinyl-rip"}, true},
      {{{"COMMENT", "Vinyl rip / 24-96"}}, {}, false},
      {{{"COMMENT", "first line\nvinyl"}}, {}, false},
      {{{"COMMENT", "rip | NeedleDrop"}}, {"vinyl"}, true},
      {{{"MEDIA SOURCE", "CD"}}, {}, false},
      {{{"RELEASE_SOURCE", "web\nflac/ogg|Download"}}, {"web", "FLAC", "OGG", "digital-purchase"}, false},
      {{{"TAGS", "cd"}, {"COMMENT", "vinyl-rip"}}, {"cd-rip", "vinyl"}, true},
      {{{"DESCRIPTION", "vinyl"}}, {}, false},
  };
  for (const auto& c : cases) {
    const Track t = read_with(c.fields);
    EXPECT_EQ(t.source_tags, c.tags) << c.fields.front().second;
    EXPECT_EQ(t.is_vinyl_rip, c.vinyl) << c.fields.front().second;
  }
}

TEST(ReadTrackTags, VorbisCommentsKeepTheirStoredOrder) {
  // TagLib sorts comment fields by key; the source-tag list follows the file.
  TempDir dir;
  for (const char* fixture : {"flac", "ogg", "opus"}) {
    SCOPED_TRACE(fixture);
    const std::string path = dir.file(std::string("o.") + fixture_formats().at(fixture).extension);
    // Sorted by key, these would read KEYWORDS, SOURCE, TAGS and give vinyl-rip, cd-rip, web, so
    // the expected list can only come from the stored order.
    make_audio(path, fixture_formats().at(fixture),
               {{"TAGS", "web"}, {"SOURCE", "cd"}, {"KEYWORDS", "vinyl"}, {"BIT_DEPTH", "x"}});
    const Track t = read_track_tags(path);
    EXPECT_EQ(t.source_tags, (Tags{"web", "cd-rip", "vinyl-rip"}));
    EXPECT_TRUE(t.is_vinyl_rip);
  }
}

TEST(ReadTrackTags, BitDepthItemsFillLossyFormats) {
  TempDir dir;
  const std::string ogg = dir.file("d.ogg");
  // The values "0" and "about 300" give no depth, so they must not stop the search before "24-bit"
  // is found; "16" must not win over it either.
  make_audio(ogg, fixture_formats().at("ogg"),
             {{"bits per sample", "0"}, {"Bit-Depth", "about 300"}, {"Bit Depth", "24-bit"}, {"BITDEPTH", "16"}});
  EXPECT_EQ(read_track_tags(ogg).bit_depth, 24);
  const std::string mp3 = dir.file("d.mp3");
  make_audio(mp3, fixture_formats().at("mp3"), {{"BITS_PER_SAMPLE", "20"}});
  EXPECT_EQ(read_track_tags(mp3).bit_depth, 20);
}

TEST(ReadTrackTags, Id3v2FramesAndFallbackTags) {
  TempDir dir;
  const std::string mp3 = dir.file("a.mp3");
  // For "3/12" and "1/2" the number before the slash counts and the total is ignored.
  make_audio(mp3, fixture_formats().at("mp3"), {{"title", "T"}, {"track", "3/12"}, {"disc", "1/2"}});
  {
    TagLib::MPEG::File f(mp3.c_str());
    auto* tag = f.ID3v2Tag(true);
    auto* kw = new TagLib::ID3v2::TextIdentificationFrame("TKWD", TagLib::String::UTF8);
    kw->setText("vinyl");
    // The tag takes ownership of the frame, so it must not be deleted here.
    tag->addFrame(kw);
    auto* bpm = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
    bpm->setText("98");
    tag->addFrame(bpm);
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v2, TagLib::File::StripNone));
  }
  Track t = read_track_tags(mp3);
  EXPECT_EQ(t.track_number, 3);
  EXPECT_EQ(t.disc_number, 1);
  EXPECT_EQ(t.bpm, 98);
  // The keyword frame TKWD feeds the source tags, and its "vinyl" is normalised to vinyl-rip.
  EXPECT_EQ(t.source_tags, Tags{"vinyl-rip"});
  EXPECT_TRUE(t.is_vinyl_rip);

  // Only an ID3v1 tag: it is the file's first tag and is read.
  const std::string v1 = dir.file("v1.mp3");
  make_audio(v1, fixture_formats().at("mp3"), {}, {"-write_id3v1", "1", "-id3v2_version", "0"});
  {
    TagLib::MPEG::File f(v1.c_str());
    f.ID3v1Tag(true)->setTitle("Old Title");
    f.ID3v1Tag()->setGenre("Jazz");
    // StripOthers removes the other tag kinds, so nothing but ID3v1 can supply the title.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  t = read_track_tags(v1);
  EXPECT_EQ(t.title, "Old Title");
  EXPECT_EQ(t.genre, "Jazz");

  // A decimal BPM item that does not parse wins over a valid integer item.
  const std::string m4a = dir.file("b.m4a");
  make_audio(m4a, fixture_formats().at("m4a-aac"));
  {
    TagLib::MP4::File f(m4a.c_str());
    // If the reader moved on to tmpo after failing on "fast", it would return 98 instead of
    // nothing.
    f.tag()->setItem("----:com.apple.iTunes:BPM", TagLib::MP4::Item(TagLib::StringList("fast")));
    f.tag()->setItem("tmpo", TagLib::MP4::Item(98));
    ASSERT_TRUE(f.save());
  }
  EXPECT_EQ(read_track_tags(m4a).bpm, std::nullopt);
}

// A text frame of the ID3v2.4 kind that holds nothing but its encoding byte:
// the file holds an empty title, so the title is empty, not the file's stem.
TEST(ReadTrackTags, AnEmptyId3v24TitleFrameGivesAnEmptyTitle) {
  TempDir dir;
  const std::string bare = dir.file("bare.mp3");
  make_audio(bare, fixture_formats().at("mp3"), {}, {"-id3v2_version", "0"});
  // Builds a frame by hand: a four-letter id, the body size in four 7-bit bytes, two flag bytes
  // and the body. An empty text still has its encoding byte, so its size is 1 and the whole frame
  // is 11 bytes.
  auto frame = [](std::string id, std::string text) {
    std::string body = "\x03" + text;  // UTF-8
    std::string out = id;
    for (int shift : {21, 14, 7, 0}) out += static_cast<char>((body.size() >> shift) & 0x7F);
    out += std::string(2, '\0');
    return out + body;
  };
  const std::string frames = frame("TIT2", "") + frame("TPE1", "Artist");
  // The explicit length of 6 keeps the zero bytes of the version and flags, which a plain literal
  // would cut off.
  std::string tag = std::string("ID3\x04\x00\x00", 6);
  // The size covers the frames but not this header: 11 bytes for the empty title plus 17 for
  // "Artist" make 28.
  for (int shift : {21, 14, 7, 0}) tag += static_cast<char>((frames.size() >> shift) & 0x7F);
  const std::string mp3 = dir.file("empty-title.mp3");
  write_file(mp3, tag + frames + testing::read_file(bare));

  Track t = read_track_tags(mp3);
  EXPECT_EQ(t.title, "");
  EXPECT_EQ(t.artist, "Artist");
}

TEST(ReadTrackTags, AiffTextChunksServeAsTheTag) {
  TempDir dir;
  const std::string path = dir.file("t.aiff");
  // This spells out the format with nothing but a codec, so ffmpeg stores the texts in AIFF's own
  // chunks instead of an ID3v2 tag.
  make_audio(path, {"aiff", {"-c:a", "pcm_s16be"}},
             {{"title", "Chunk Title"}, {"author", "Chunk Author"}, {"comment", "vinyl"}});
  const Track t = read_track_tags(path);
  EXPECT_EQ(t.title, "Chunk Title");
  EXPECT_EQ(t.artist, "Chunk Author");
  EXPECT_TRUE(t.is_vinyl_rip);
  EXPECT_EQ(t.bit_depth, 16);
}

TEST(ParseLeadingInteger, ReadsDigitsAfterWhiteSpace) {
  // The view starts with U+2003, an em space, so the skipped white space is not limited to ASCII.
  std::string_view s = "\u2003 42x";
  EXPECT_EQ(parse_leading_integer(s), 42);
  // The view is moved past the digits, so a caller can go on parsing from what follows.
  EXPECT_EQ(s, "x");
  std::string_view none = "x42";
  EXPECT_EQ(parse_leading_integer(none), std::nullopt);
  std::string_view big = "99999999999999999999 ";
  EXPECT_EQ(parse_leading_integer(big), std::nullopt);
  // Digits that overflow give no value but are still consumed, leaving only the space.
  EXPECT_EQ(big, " ");
}

}  // namespace
}  // namespace tamber
