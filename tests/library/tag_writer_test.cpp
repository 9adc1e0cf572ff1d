/*
 * Checks the three tag writers, which change the BPM, genre or source tags of an audio file and
 * return the track as read back, or an error naming what went wrong. The fixture encodes one file
 * per format for the suite, and copy_of hands a test its own copy to edit. The tests then look at
 * the result through the returned Track, through read_track_tags, and through TagLib or the raw
 * bytes where the stored form matters. The later ones cover what surrounds an edit: failures,
 * links, parallel writers, killed processes, leftover copies and a full disk.
 */
#include "library/tag_writer.h"

#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <taglib/aifffile.h>
#include <taglib/apetag.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mpegfile.h>
#include <taglib/tpropertymap.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "library/audio_fixtures.h"
#include "library/folder_scan.h"
#include "library/tag_reader.h"

namespace tamber {
namespace {

namespace fs = std::filesystem;
using testing::fixture_formats;
using testing::make_audio;
using testing::read_file;
using testing::TempDir;
using Tags = std::vector<std::string>;

// One generated file per format, made once and copied for each test.
class TagWriter : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    base_ = new TempDir;
    for (const auto& [name, format] : fixture_formats()) {
      std::vector<std::pair<std::string, std::string>> meta{{"title", "Kept Title"}, {"artist", "Kept Artist"}};
      // ffmpeg puts WAV metadata into RIFF INFO only; keep that file untagged so
      // that the first write adds the primary ID3v2 tag.
      if (name == "wav") meta.clear();
      // The bitexact flag keeps ffmpeg from adding version-dependent data such as its own encoder
      // name.
      make_audio(base_->file(name + "." + format.extension), format, meta, {"-fflags", "+bitexact"});
    }
  }
  static void TearDownTestSuite() { delete base_; }

  // Copies a base file into the test's own directory, named after the format or after the given
  // stem. copy_file throws when the target exists, so a test that wants a second copy of one
  // format has to pass another stem.
  std::string copy_of(const std::string& format_name, const std::string& as = "") {
    const auto& format = fixture_formats().at(format_name);
    const std::string path = dir_.file((as.empty() ? format_name : as) + "." + format.extension);
    fs::copy_file(base_->file(format_name + "." + format.extension), path);
    return path;
  }

  // Shared by the suite and only copied from; edits belong in dir_, which is new for each test.
  static TempDir* base_;
  TempDir dir_;
};
TempDir* TagWriter::base_ = nullptr;

TEST_F(TagWriter, FieldsRoundTripThroughEveryFormat) {
  for (const auto& [name, format] : fixture_formats()) {
    SCOPED_TRACE(name);
    const std::string path = copy_of(name);
    // The WAV file starts without tags, so its title falls back to the stem of "wav.wav".
    const std::string title = name == "wav" ? "wav" : "Kept Title";

    auto bpm = write_track_bpm_tag(path, 128);
    ASSERT_TRUE(bpm.ok()) << bpm.error().message();
    EXPECT_EQ(bpm->bpm, 128);
    // U+3000 is the ideographic space, so trimming has to cover Unicode white space and not just
    // ASCII.
    auto genre = write_album_genre_tags(path, std::string("  Deep House \u3000"));
    ASSERT_TRUE(genre.ok()) << genre.error().message();
    EXPECT_EQ(genre->genre, "Deep House");
    // "needledrop" becomes vinyl-rip and "cd" becomes cd-rip; "CD-Rip" then repeats cd-rip and is
    // dropped, as is the blank entry. The order of first appearance is kept.
    auto tags = write_album_source_tags(path, {"needledrop", "cd", "CD-Rip", "  "});
    ASSERT_TRUE(tags.ok()) << tags.error().message();
    EXPECT_EQ(tags->source_tags, (Tags{"vinyl-rip", "cd-rip"}));
    EXPECT_TRUE(tags->is_vinyl_rip);
    // Each writer kept the others' fields and the rest of the tag.
    EXPECT_EQ(tags->bpm, 128);
    EXPECT_EQ(tags->genre, "Deep House");
    EXPECT_EQ(tags->title, title);
    EXPECT_EQ(tags->duration_seconds, 1u);
    // The returned Track must equal a separate read, so callers can use it without reading the
    // file again.
    EXPECT_EQ(read_track_tags(path), *tags);

    // Zero, a negative number and no value at all mean the same thing: remove the BPM.
    for (std::optional<std::int64_t> none : {std::optional<std::int64_t>(0), std::optional<std::int64_t>(-5),
                                             std::optional<std::int64_t>()}) {
      auto cleared = write_track_bpm_tag(path, none);
      ASSERT_TRUE(cleared.ok());
      EXPECT_EQ(cleared->bpm, std::nullopt);
    }
    // A genre of white space alone removes the item instead of storing an empty one.
    EXPECT_EQ(write_album_genre_tags(path, std::string(" \t "))->genre, std::nullopt);
    // When no entry is left after trimming, the source tags are removed, and the vinyl flag that
    // rested on them goes too.
    auto untagged = write_album_source_tags(path, {" ", ""});
    ASSERT_TRUE(untagged.ok());
    EXPECT_TRUE(untagged->source_tags.empty());
    EXPECT_FALSE(untagged->is_vinyl_rip);
    EXPECT_EQ(untagged->title, title);
  }
}

TEST_F(TagWriter, NativeItemsAreTheFormatsOwn) {
  const std::string mp3 = copy_of("mp3");
  ASSERT_TRUE(write_track_bpm_tag(mp3, 128).ok());
  ASSERT_TRUE(write_album_source_tags(mp3, {"vinyl", "cd"}).ok());
  {
    TagLib::MPEG::File f(mp3.c_str());
    ASSERT_TRUE(f.hasID3v2Tag());
    EXPECT_FALSE(f.hasID3v1Tag());  // saving adds no ID3v1 tag
    EXPECT_EQ(f.ID3v2Tag()->header()->majorVersion(), 4u);
    const auto& frames = f.ID3v2Tag()->frameListMap();
    // Exactly one frame, so the writer replaces the BPM and does not add a second frame beside it.
    ASSERT_EQ(frames["TBPM"].size(), 1u);
    EXPECT_EQ(frames["TBPM"].front()->toString(), "128");
    const auto props = f.ID3v2Tag()->properties();
    // Several source tags are stored as one text joined with "; ", which the reader splits again.
    EXPECT_EQ(props["TAGS"], TagLib::StringList("vinyl-rip; cd-rip"));
  }
  const std::string flac = copy_of("flac");
  ASSERT_TRUE(write_track_bpm_tag(flac, 90).ok());
  {
    TagLib::FLAC::File f(flac.c_str());
    EXPECT_EQ(f.xiphComment()->fieldListMap()["BPM"], TagLib::StringList("90"));
  }
  const std::string m4a = copy_of("m4a-alac");
  ASSERT_TRUE(write_track_bpm_tag(m4a, 140).ok());
  {
    TagLib::MP4::File f(m4a.c_str());
    EXPECT_EQ(f.tag()->item("tmpo").toInt(), 140);
    // The BPM lives in the integer item alone. A free-form item beside it would win on reading and
    // could hide a later change to tmpo.
    EXPECT_FALSE(f.tag()->contains("----:com.apple.iTunes:BPM"));
  }
  // Untagged WAV and AIFF gain an ID3v2 tag in an upper-case "ID3 " chunk.
  const std::string wav = copy_of("wav");
  ASSERT_TRUE(write_album_genre_tags(wav, std::string("Ambient")).ok());
  // The trailing space matters: the tag's own header starts with "ID3" and a version byte, so this
  // four-letter match can only be the chunk name.
  EXPECT_NE(read_file(wav).find("ID3 "), std::string::npos);
  EXPECT_TRUE(TagLib::RIFF::WAV::File(wav.c_str()).hasID3v2Tag());
}

TEST_F(TagWriter, SourceTagWriteReplacesEveryOldSourceItem) {
  const std::string flac = copy_of("flac");
  {
    TagLib::FLAC::File f(flac.c_str());
    auto* x = f.xiphComment(true);
    // Each of these keys can hold source tags, so one left behind would bring the old "cd" back on
    // the next read.
    for (const char* key : {"SOURCE", "MEDIA_SOURCE", "KEYWORDS", "TAG", "RELEASE_SOURCE"}) x->addField(key, "cd");
    x->addField("COMMENT", "keep me");
    ASSERT_TRUE(f.save());
  }
  // Text outside the known names is still normalised: lower case, with the run of two spaces
  // turned into one hyphen.
  auto t = write_album_source_tags(flac, {"Web  Store"});
  ASSERT_TRUE(t.ok());
  EXPECT_EQ(t->source_tags, Tags{"web-store"});
  TagLib::FLAC::File f(flac.c_str());
  const auto fields = f.xiphComment()->fieldListMap();
  EXPECT_EQ(fields["TAGS"], TagLib::StringList("web-store"));
  for (const char* key : {"SOURCE", "MEDIA_SOURCE", "KEYWORDS", "TAG", "RELEASE_SOURCE"}) {
    EXPECT_FALSE(fields.contains(key)) << key;
  }
  // A comment is the user's own text, so it survives although the reader also looks for vinyl in
  // it.
  EXPECT_EQ(fields["COMMENT"], TagLib::StringList("keep me"));
}

TEST_F(TagWriter, SecondaryTagsAreEditedWhenThePrimaryIsAbsent) {
  // An MP3 with only ID3v1: genre goes there as far as it can, BPM is dropped.
  const std::string mp3 = dir_.file("v1.mp3");
  make_audio(mp3, fixture_formats().at("mp3"), {}, {"-id3v2_version", "0", "-write_id3v1", "1"});
  {
    TagLib::MPEG::File f(mp3.c_str());
    f.ID3v1Tag(true)->setTitle("V1 Title");
    ASSERT_TRUE(f.save(TagLib::MPEG::File::ID3v1, TagLib::File::StripOthers));
  }
  // ID3v1 stores a genre as a number from a fixed list. Jazz is on that list; a free name would
  // not fit.
  auto t = write_album_genre_tags(mp3, std::string("Jazz"));
  ASSERT_TRUE(t.ok()) << t.error().message();
  EXPECT_EQ(t->genre, "Jazz");
  auto b = write_track_bpm_tag(mp3, 100);
  ASSERT_TRUE(b.ok());
  // Dropping a value the tag cannot hold is not an error: the write succeeds and the returned
  // Track shows no BPM.
  EXPECT_EQ(b->bpm, std::nullopt);
  EXPECT_EQ(b->title, "V1 Title");
  // The writer must not add an ID3v2 tag to make room for the BPM, since that tag would then be
  // read first and hide the ID3v1 title.
  EXPECT_FALSE(TagLib::MPEG::File(mp3.c_str()).hasID3v2Tag());

  // An MP3 whose first tag is APE: the genre lands there; APE holds no BPM, so
  // a "BPM" item in it is neither read nor touched by a BPM edit.
  const std::string ape = dir_.file("ape.mp3");
  make_audio(ape, fixture_formats().at("mp3"), {}, {"-id3v2_version", "0"});
  {
    TagLib::MPEG::File f(ape.c_str());
    f.APETag(true)->addValue("TITLE", "Ape Title");
    f.APETag()->addValue("BPM", "120");
    // With the other tags stripped, APE is the only tag in the file and therefore the one that
    // gets edited.
    ASSERT_TRUE(f.save(TagLib::MPEG::File::APE, TagLib::File::StripOthers));
  }
  EXPECT_EQ(read_track_tags(ape).bpm, std::nullopt);
  auto ab = write_track_bpm_tag(ape, 99);
  ASSERT_TRUE(ab.ok()) << ab.error().message();
  EXPECT_EQ(ab->bpm, std::nullopt);
  auto ag = write_album_genre_tags(ape, std::string("Dub"));
  ASSERT_TRUE(ag.ok()) << ag.error().message();
  EXPECT_EQ(ag->genre, "Dub");
  EXPECT_EQ(ag->title, "Ape Title");
  {
    TagLib::MPEG::File f(ape.c_str());
    ASSERT_TRUE(f.hasAPETag());
    EXPECT_FALSE(f.hasID3v2Tag());
    // The old value 120 is still there after both an attempted BPM edit to 99 and a genre write
    // that did change this tag.
    EXPECT_EQ(f.APETag()->itemListMap()["BPM"].toString(), "120");
  }

  // WAV with RIFF INFO only: the genre lands in INFO.
  const std::string wav = dir_.file("info.wav");
  // ffmpeg's metadata for WAV ends up in RIFF INFO, so this file has a secondary tag but no ID3v2.
  make_audio(wav, fixture_formats().at("wav"), {{"title", "Info Title"}});
  auto g = write_album_genre_tags(wav, std::string("Dub"));
  ASSERT_TRUE(g.ok());
  EXPECT_EQ(g->genre, "Dub");
  EXPECT_EQ(g->title, "Info Title");

  // AIFF whose texts live in NAME/AUTH chunks keeps them through a write.
  const std::string aiff = dir_.file("text.aiff");
  make_audio(aiff, {"aiff", {"-c:a", "pcm_s16be"}}, {{"title", "Chunk Title"}, {"author", "Chunk Author"}});
  // The text chunks have no place for a genre, so this write has to add a tag. Title and artist
  // must still be found afterwards, although they were only in the chunks before.
  auto a = write_album_genre_tags(aiff, std::string("Rock"));
  ASSERT_TRUE(a.ok()) << a.error().message();
  EXPECT_EQ(a->title, "Chunk Title");
  EXPECT_EQ(a->artist, "Chunk Author");
}

TEST_F(TagWriter, FailuresNameTheFileAndLeaveItUntouched) {
  auto missing = write_track_bpm_tag(dir_.file("gone.flac"), 100);
  ASSERT_FALSE(missing.ok());
  EXPECT_NE(missing.error().message().find("gone.flac"), std::string::npos);

  // The reader still derives a format name from this extension, but the writer refuses it by name
  // before the content matters.
  testing::write_file(dir_.file("x.alac"), "data");
  auto alac = write_track_bpm_tag(dir_.file("x.alac"), 100);
  ASSERT_FALSE(alac.ok());
  EXPECT_EQ(alac.error().message(), "Unsupported audio format: " + dir_.file("x.alac"));

  testing::write_file(dir_.file("junk.flac"), "not a flac file");
  auto junk = write_album_genre_tags(dir_.file("junk.flac"), std::string("Rock"));
  ASSERT_FALSE(junk.ok());
  EXPECT_EQ(junk.error().message(), "Unable to read tags from " + dir_.file("junk.flac"));
  // A file that cannot be parsed must keep its bytes; writing a tag into it could destroy data of
  // another kind.
  EXPECT_EQ(read_file(dir_.file("junk.flac")), "not a flac file");

  const std::string flac = copy_of("flac");
  const std::string before = read_file(flac);
  if (::geteuid() != 0) {  // root may write any file
    // Replacing a file by renaming a copy over it needs write access to the folder only, so a
    // read-only file is refused just when the writer looks at the file's own mode.
    fs::permissions(flac, fs::perms::owner_read);
    auto refused = write_album_genre_tags(flac, std::string("Rock"));
    ASSERT_FALSE(refused.ok());
    EXPECT_NE(refused.error().message().find("Permission denied"), std::string::npos);
    // Write access is restored so that the next failure comes from the hook and not from the mode.
    fs::permissions(flac, fs::perms::owner_read | fs::perms::owner_write);
  }

  // A save that fails before the edited copy replaces the original.
  library::set_before_replace_hook_for_testing([](const std::string&) -> Status {
    return Error("No space left on device");
  });
  auto failed = write_album_genre_tags(flac, std::string("Rock"));
  // The hook is cleared before the next ASSERT, which could leave the test early and keep the hook
  // set for later tests.
  library::set_before_replace_hook_for_testing(nullptr);
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(read_file(flac), before);
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(dir_.path())) left.push_back(e.path().filename());
  std::sort(left.begin(), left.end());
  // The list holds just the test's own files, so the edited copy was removed after the failure.
  // Sorting is needed because directory iteration has no fixed order.
  EXPECT_EQ(left, (std::vector<std::string>{"flac.flac", "junk.flac", "x.alac"}));
}

TEST_F(TagWriter, EmbeddedCoversSurviveReadsAndWrites) {
  const std::string cover = dir_.file("cover.png");
  testing::run_ffmpeg({"-f", "lavfi", "-i", "color=c=red:s=32x32", "-frames:v", "1", cover});
  // Encodes a short tone with the picture attached as cover art; the codec arguments go before the
  // output path, as ffmpeg applies options to the file that follows them.
  auto with_cover = [&](const std::string& out, std::vector<std::string> codec) {
    std::vector<std::string> args{"-f", "lavfi", "-i", "sine=duration=1.5", "-i", cover, "-map", "0:a",
                                  "-map", "1:v", "-c:v", "png", "-disposition:v", "attached_pic",
                                  "-metadata", "title=Covered"};
    args.insert(args.end(), codec.begin(), codec.end());
    args.push_back(out);
    testing::run_ffmpeg(args);
  };
  const std::string flac = dir_.file("c.flac");
  const std::string mp3 = dir_.file("c.mp3");
  const std::string m4a = dir_.file("c.m4a");
  with_cover(flac, {"-c:a", "flac"});
  with_cover(mp3, {"-c:a", "libmp3lame"});
  with_cover(m4a, {"-c:a", "aac", "-f", "ipod"});
  for (const auto& path : {flac, mp3, m4a}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(read_track_tags(path).title, "Covered");
    auto t = write_album_source_tags(path, {"cd"});
    ASSERT_TRUE(t.ok()) << t.error().message();
    EXPECT_EQ(t->title, "Covered");
    EXPECT_EQ(t->source_tags, Tags{"cd-rip"});
  }
  // A count of exactly one shows that the cover was neither lost nor doubled by the rewrite.
  EXPECT_EQ(TagLib::FLAC::File(flac.c_str()).pictureList().size(), 1u);
  TagLib::MPEG::File m(mp3.c_str());
  EXPECT_EQ(m.ID3v2Tag()->frameListMap()["APIC"].size(), 1u);
  TagLib::MP4::File a(m4a.c_str());
  EXPECT_EQ(a.tag()->item("covr").toCoverArtList().size(), 1u);
}

TEST_F(TagWriter, KeepsLinksModeAndOtherHardLinks) {
  const std::string flac = copy_of("flac");
  // Mode 0640 differs from the common defaults 0600 and 0644, so a new file that did not take over
  // the original's mode would show.
  fs::permissions(flac, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  fs::create_symlink(flac, dir_.file("link.flac"));
  auto t = write_album_genre_tags(dir_.file("link.flac"), std::string("Rock"));
  ASSERT_TRUE(t.ok()) << t.error().message();
  // The result reports the path as the caller gave it, while the edit lands in the target and the
  // link stays a link.
  EXPECT_EQ(t->path, dir_.file("link.flac"));
  EXPECT_TRUE(fs::is_symlink(dir_.file("link.flac")));
  EXPECT_EQ(read_track_tags(flac).genre, "Rock");
  EXPECT_EQ(fs::status(flac).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);

  // The format comes from the link's own name, not its target's.
  const std::string blob = dir_.file("blob");
  // "blob" has no extension, so resolving the link before choosing the format would leave the
  // writer without one.
  fs::copy_file(flac, blob);
  fs::create_symlink(blob, dir_.file("named.flac"));
  auto named = write_album_genre_tags(dir_.file("named.flac"), std::string("Dub"));
  ASSERT_TRUE(named.ok()) << named.error().message();
  EXPECT_EQ(named->genre, "Dub");
  EXPECT_TRUE(fs::is_symlink(dir_.file("named.flac")));

  // Renaming a new file over one name would leave the other name on the old content. The writer
  // therefore has to write into the existing file once it has a second hard link, and the other
  // name must show the change.
  fs::create_hard_link(flac, dir_.file("hard.flac"));
  ASSERT_TRUE(write_album_genre_tags(flac, std::string("Jazz")).ok());
  EXPECT_EQ(read_track_tags(dir_.file("hard.flac")).genre, "Jazz");
}

// Every write reads the file, changes one field and stores the whole tag again. If two writes
// overlapped, the later one would put back the other field's old value, so the last genre G14 and
// the last BPM 115 both survive only when the writes take turns.
TEST_F(TagWriter, ConcurrentWritersOfOneFileLoseNoEdit) {
  const std::string flac = copy_of("flac");
  std::thread genres([&] {
    for (int i = 0; i < 15; ++i) ASSERT_TRUE(write_album_genre_tags(flac, "G" + std::to_string(i)).ok());
  });
  std::thread bpms([&] {
    for (int i = 1; i <= 15; ++i) ASSERT_TRUE(write_track_bpm_tag(flac, 100 + i).ok());
  });
  genres.join();
  bpms.join();
  const Track t = read_track_tags(flac);
  EXPECT_EQ(t.genre, "G14");
  EXPECT_EQ(t.bpm, 115);
}

// Runs a writer in a child process and kills it at varying moments, four times over on the same
// file. After each kill the file must still have its title and stream properties, whichever genre
// it ended up with.
TEST_F(TagWriter, KilledWriterLeavesAPlayableFile) {
  const std::string flac = copy_of("flac", "Song");
  const Track original = read_track_tags(flac);
  bool any_written = false;
  for (int round = 0; round < 4; ++round) {
    int progress[2];
    // The pipe tells the parent when the child has finished a write; the child sends one byte for
    // each success.
    ASSERT_EQ(::pipe(progress), 0);
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      ::close(progress[0]);
      // The loop has no exit, so the child never returns into the test framework; it runs until a
      // signal ends it.
      for (int i = 0;; ++i) {
        if (write_album_genre_tags(flac, "Genre " + std::to_string(i)).ok()) {
          (void)!::write(progress[1], "w", 1);
        }
      }
    }
    ::close(progress[1]);
    // Kill only after a first complete write, at a different point of a later one each round.
    char byte = 0;
    // This blocks until the first byte arrives. Because the parent has closed its own write end, a
    // child that dies early yields end of file here instead of a hang.
    const bool wrote = ::read(progress[0], &byte, 1) == 1;
    ::close(progress[0]);
    // The four rounds wait 300, 1000, 1700 and 2400 microseconds.
    std::this_thread::sleep_for(std::chrono::microseconds(700 * round + 300));
    ::kill(child, SIGKILL);
    int status = 0;
    ::waitpid(child, &status, 0);
    // Checked only after the child is killed and reaped, so a failure here cannot leave it running
    // and writing.
    ASSERT_TRUE(wrote);
    Track now = read_track_tags(flac);
    ASSERT_EQ(now.title, original.title);
    ASSERT_EQ(now.duration_seconds, original.duration_seconds);
    ASSERT_EQ(now.sample_rate, original.sample_rate);
    // Shows that at least one round got a genre into the file, without which the checks above
    // would prove little.
    any_written = any_written || now.genre.has_value();
    // Leftover copies are hidden files: the scan never lists them.
    const auto scanned = scan_folder(dir_.path());
    ASSERT_EQ(scanned.size(), 1u);
    EXPECT_EQ(scanned.front().path, flac);
  }
  EXPECT_TRUE(any_written);
  // The audio still decodes from start to end.
  testing::run_ffmpeg({"-v", "error", "-xerror", "-i", flac, "-f", "null", "-"});

  // The next write removes what the last killed writer left.
  ASSERT_TRUE(write_album_genre_tags(flac, std::string("Final")).ok());
  // The file name must not contain the marker of a temporary copy anywhere, whatever track the
  // copy was made for.
  for (const auto& entry : fs::directory_iterator(dir_.path()))
    EXPECT_EQ(entry.path().filename().string().find(".tamber-"), std::string::npos) << entry.path();
}

// The next write into a folder removes the copies killed writers left there,
// of any track, and nothing else: not a copy changed after the oldest write
// still running began, not a user's file of a similar name.
TEST_F(TagWriter, TheNextWriteIntoAFolderRemovesLeftoverCopies) {
  const std::string flac = copy_of("flac", "Song");
  const auto now = fs::file_time_type::clock::now();
  struct Case {
    std::string name;
    fs::file_time_type changed;
    bool removed;
  };
  // A leftover is a hidden file whose name ends in ".tamber-" and exactly six letters or digits;
  // the underscore in "F_FFFF" rules that name out. The track in the name does not matter, so the
  // copy of "Other Song.mp3" goes as well, even at five seconds old.
  const std::vector<Case> cases = {
      {".Song.flac.tamber-AAAAAA", now - std::chrono::hours(2), true},
      {".Other Song.mp3.tamber-b1C2d3", now - std::chrono::seconds(5), true},
      {".Song.flac.tamber-BBBBBB", now + std::chrono::hours(1), false},  // after this write began
      {"Song.flac.tamber-CCCCCC", now - std::chrono::hours(2), false},   // not hidden
      {".Song.flac.tamber-DDDDD", now - std::chrono::hours(2), false},   // five letters
      {".Song.flac.tamber-EEEEEE.bak", now - std::chrono::hours(2), false},
      {".Song.flac.tamber-F_FFFF", now - std::chrono::hours(2), false},
  };
  for (const auto& c : cases) {
    testing::write_file(dir_.file(c.name), "left");
    // Set after the file is written, since writing would move the time back to now.
    fs::last_write_time(dir_.file(c.name), c.changed);
  }
  // A directory whose name fits the pattern must stay: the cleanup applies to files only.
  fs::create_directories(dir_.file(".Folder.tamber-GGGGGG"));
  ASSERT_TRUE(write_album_genre_tags(flac, std::string("Final")).ok());
  for (const auto& c : cases) EXPECT_EQ(fs::exists(dir_.file(c.name)), !c.removed) << c.name;
  EXPECT_TRUE(fs::is_directory(dir_.file(".Folder.tamber-GGGGGG")));
  EXPECT_EQ(read_track_tags(flac).genre, "Final");
}

// A file written in place (it has another hard link) on a disk that cannot
// take its grown tag keeps every byte, and the failure names the disk's error.
TEST_F(TagWriter, InPlaceWriteOnAFullDiskLeavesTheFileAsItWas) {
  const std::string disk = dir_.file("disk");
  fs::create_directory(disk);
  bool mounted = false;
  // A small file system of its own, in a mount namespace that only this
  // thread enters: it goes away with the thread.
  std::thread([&] {
    // unshare moves just the calling thread into a new mount namespace, and marking the mounts
    // private keeps the tmpfs from spreading back to the rest of the system. Any failure here
    // means missing rights, and the test is then skipped.
    if (::unshare(CLONE_NEWNS) != 0 || ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
        ::mount("tmpfs", disk.c_str(), "tmpfs", 0, "size=2m") != 0) {
      return;
    }
    mounted = true;
    for (const std::string name : {"mp3", "flac"}) {
      SCOPED_TRACE(name);
      const std::string song = disk + "/song." + name;
      fs::copy_file(copy_of(name), song);
      // The second hard link is what makes the writer work in place; without it the file would be
      // replaced by a copy.
      fs::create_hard_link(song, disk + "/linked." + name);
      const std::string before = read_file(song);
      {
        // Fills the disk in 4096-byte blocks. The flush after each block makes a failed write
        // visible at once, which ends the loop.
        std::ofstream fill(disk + "/fill", std::ios::binary);
        const std::string block(4096, 'x');
        while (fill.write(block.data(), block.size())) fill.flush();
      }
      // 40000 bytes of genre need more room than the file has, so the write must ask the full disk
      // for new blocks.
      auto full = write_album_genre_tags(song, std::string(40000, 'g'));
      ASSERT_FALSE(full.ok());
      EXPECT_NE(full.error().message().find("No space left on device"), std::string::npos)
          << full.error().message();
      EXPECT_EQ(read_file(song), before);

      fs::remove(disk + "/fill");
      // The same edit succeeds once the filler is gone, so the lack of space was the only cause of
      // the failure, and the failed attempt left the file fit for editing.
      auto roomy = write_album_genre_tags(song, std::string(40000, 'g'));
      ASSERT_TRUE(roomy.ok()) << roomy.error().message();
      EXPECT_EQ(read_track_tags(disk + "/linked." + name).genre, std::string(40000, 'g'));
      EXPECT_EQ(roomy->title, "Kept Title");
      EXPECT_TRUE(roomy->duration_seconds.has_value());
    }
    ::umount2(disk.c_str(), MNT_DETACH);
  }).join();
  // Skipping happens out here, after join, because GTEST_SKIP inside the thread would only leave
  // the lambda.
  if (!mounted) GTEST_SKIP() << "no private mount namespace here (needs root)";
}

}  // namespace
}  // namespace tamber
