/*
 * Checks how one track is measured, first the separate steps and then the whole call. FFmpeg's
 * output is split by log level, the statistics object is cut out and read, its two texts become
 * numbers, and these give the gain that goes into the result row; a step that fails ends in a
 * Failed outcome with a short reason. The FakeFfmpegTest cases drive this path through
 * analyze_track_loudness with a scripted program, and the last test repeats it with the installed
 * ffmpeg. Several tests set environment variables, which belong to the whole process, so fixtures
 * clear them and the PATH change is undone.
 */
#include "loudness/loudness_measurement.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "loudness/loudness_test_support.h"

namespace tamber::loudness {
namespace {

using namespace tamber::loudness::testing;
using db::LoudnessFreshnessRow;

// Silence has a loudness of minus infinity, so infinities are ordinary values here and not errors.
constexpr float kInf = std::numeric_limits<float>::infinity();

// The gain is the smaller of -20 - loudness and -1 - peak, held between -24 and +2. For -21 and
// -1.5 the terms are 1 and 0.5, so the peak decides and the gain is 0.5. For 6 and 0 they are -26
// and -1, and -26 is clamped to -24. Silence makes both terms plus infinity, which the upper limit
// turns into 2.
TEST(LoudnessGain, BringsLoudnessToTargetUnderThePeakCeilingWithinTheClamp) {
  struct Case {
    float i, tp, gain;
  };
  const Case cases[] = {
      {-14.0f, -0.5f, -6.0f},  // loudness term wins
      {-21.0f, -1.5f, 0.5f},   // peak term wins
      {-30.0f, -12.0f, 2.0f},  // never raised by more than 2 dB
      {6.0f, 0.0f, -24.0f},    // lower clamp
      {-kInf, -kInf, 2.0f},    // silence
  };
  // Exact comparison works because these inputs and results are all exactly representable as
  // floats.
  for (const auto& c : cases)
    EXPECT_EQ(compute_target_gain_db(c.i, c.tp), c.gain) << c.i << " " << c.tp;
  // min takes the other operand when one is not a number.
  EXPECT_EQ(compute_target_gain_db(std::nanf(""), -3.0f), 2.0f);
  // Only the loudness term is left here, -20 + 14 = -6; in the line above only the peak term is,
  // -1 + 3 = 2.
  EXPECT_EQ(compute_target_gain_db(-14.0f, std::nanf("")), -6.0f);
}

// Surrounding white space is trimmed, also beyond ASCII, and the rest must be one whole number: a
// unit, a second sign, a hex prefix or a decimal comma makes the text invalid. Values out of float
// range are accepted, so 1e39 becomes infinity and 1e-50 becomes 0.
TEST(LoudnessValue, ParsesFfmpegDecimalTexts) {
  struct Case {
    const char* text;
    std::optional<float> value;
  };
  const Case cases[] = {
      {"-21.75", -21.75f}, {" \t-14.0\n", -14.0f}, {"\xC2\xA0-14.0\xE2\x80\x83", -14.0f}, {"+3", 3.0f},        {"-inf", -kInf},
      {"INF", kInf},       {"-Infinity", -kInf},   {"1e39", kInf},      {"-1e39", -kInf},
      {"1e-50", 0.0f},     {"", std::nullopt},     {"abc", std::nullopt}, {"1,5", std::nullopt},
      {"--1", std::nullopt}, {"+-1", std::nullopt}, {"1.5 dB", std::nullopt}, {"0x10", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(parse_loudness_value(c.text), c.value) << c.text;
  // NaN is unequal to itself and cannot go in the table. The parser accepts it; turning it down is
  // left to analyze_track_loudness, which reports such a loudness as unparsable.
  auto nan = parse_loudness_value("-NaN");
  ASSERT_TRUE(nan.has_value());
  EXPECT_TRUE(std::isnan(*nan));
}

// A marker is found anywhere in the message and in any letter case, even inside a file path, and
// then replaces the whole text. Without one, the first line that is not blank is used with its
// surrounding space removed, and a message of nothing but blanks gets the fixed fallback.
TEST(LoudnessFailureReason, MarkersWinThenTheFirstNonEmptyLine) {
  struct Case {
    const char* message;
    const char* reason;
  };
  const Case cases[] = {
      {"x.flac: Invalid data found when processing input", "File appears corrupted or incomplete."},
      {"MOOV ATOM NOT FOUND", "File appears corrupted or incomplete."},
      {"Error while decoding stream #0:0", "File appears corrupted or incomplete."},
      {"Failed to launch FFmpeg for /m/End Of File.flac", "File appears corrupted or incomplete."},
      {"\r\n  \n  first problem  \r\nsecond", "first problem"},
      {"Unable to parse FFmpeg loudness stats", "Unable to parse FFmpeg loudness stats"},
      {" \n\t\r\n", "FFmpeg analysis failed."},
      {"", "FFmpeg analysis failed."},
  };
  for (const auto& c : cases) EXPECT_EQ(loudness_failure_reason(c.message), c.reason) << c.message;
}

TEST(LoudnessStatsText, ExtractsTheOuterBraceSpanAndReadsBothMembers) {
  // The span runs from the first "{" to the last "}" with no matching of pairs, so stray text
  // between two objects is taken along and has to be caught by the JSON reader.
  EXPECT_EQ(extract_json_object("a {\"x\": {1}} b } c"), "{\"x\": {1}} b }");
  EXPECT_EQ(extract_json_object("no braces"), std::nullopt);
  // Both braces exist, but the last "}" lies before the first "{", so there is no span.
  EXPECT_EQ(extract_json_object("} before {"), std::nullopt);
  EXPECT_EQ(extract_json_object("only {"), std::nullopt);

  // Members other than the two wanted ones are skipped whole, even a nested object that repeats a
  // wanted name within itself.
  auto ok = deserialize_loudnorm_stats(
      R"({"input_lra":"1","input_i":"-14.5","nested":{"input_i":1,"input_i":2},"input_tp":"-1"})");
  ASSERT_TRUE(ok.ok()) << ok.error().full_text();
  EXPECT_EQ(ok->input_i, "-14.5");
  EXPECT_EQ(ok->input_tp, "-1");

  // In order: a member is missing, a value is a number and not a string, a wanted member appears
  // twice, a second object follows, a comma trails. The fourth is what the outer brace span
  // delivers when two objects were printed.
  const char* bad[] = {
      R"({"input_i":"-14"})",
      R"({"input_i":"-14","input_tp":-1})",
      R"({"input_i":"-14","input_tp":"-1","input_i":"-15"})",
      R"({"input_i":"-14","input_tp":"-1"} {"input_i":"-14","input_tp":"-1"})",
      R"({"input_i":"-14",})",
  };
  for (const char* text : bad) EXPECT_FALSE(deserialize_loudnorm_stats(text).ok()) << text;
}

// A trailing slash or "/." is dropped before the last component is taken. Where no name is left,
// as for "/" or a path ending in "..", the whole path is returned so that the log line still shows
// something.
TEST(LoudnessDisplayName, IsTheLastPathComponent) {
  EXPECT_EQ(display_name_of("/music/a b/Song.flac"), "Song.flac");
  EXPECT_EQ(display_name_of("/music/album/"), "album");
  EXPECT_EQ(display_name_of("/music/album/."), "album");
  EXPECT_EQ(display_name_of("Song.mp3"), "Song.mp3");
  EXPECT_EQ(display_name_of("/"), "/");
  EXPECT_EQ(display_name_of("/music/.."), "/music/..");
}

TEST(FfmpegLog, KeepsErrorMessagesAsAQuietFfmpegPrintsThem) {
  // A line without a level tag belongs to the message before it: "  continued detail" follows an
  // error and is kept with it, and the braces follow the loudnorm info line and become statistics.
  // The warning holds the words "end of file" and must be dropped, or it would be taken for a sign
  // of corruption.
  const FfmpegLog log = split_ffmpeg_log(
      "[info] Input #0 {title}\n"
      "[mp3 @ 0x55fe] [warning] end of file soon\n"
      "[mp3 @ 0x55fe] [error] Failed to read frame size\n"
      "  continued detail\n"
      "[info] more\n"
      "[error] /m/x.mp3: Invalid argument\n"
      "[Parsed_loudnorm_0 @ 0x1] [info] \n{\n}\n");
  // The level tag is cut out while the component prefix in front of it stays.
  EXPECT_EQ(log.error_text,
            "[mp3 @ 0x55fe] Failed to read frame size\n  continued detail\n/m/x.mp3: Invalid argument\n");
  // Begins with a line break because the tagged line has no text of its own after "[info] ".
  EXPECT_EQ(log.loudnorm_text, "\n{\n}\n");
  // Text printed outside the log (no level tag) would show at any level.
  EXPECT_EQ(split_ffmpeg_log("Conversion failed!\n").error_text, "Conversion failed!\n");
  // The filter's own errors are errors; only its info message is statistics.
  const FfmpegLog filter = split_ffmpeg_log(
      "[Parsed_loudnorm_0 @ 0x1] [warning] odd {input}\n"
      "[Parsed_loudnorm_0 @ 0x1] [error] Invalid sample rate\n"
      "[error] Error reinitializing filters!\n");
  // The warning with braces lands in neither text, so "{input}" cannot be mistaken for statistics.
  EXPECT_EQ(filter.error_text, "[Parsed_loudnorm_0 @ 0x1] Invalid sample rate\nError reinitializing filters!\n");
  EXPECT_EQ(filter.loudnorm_text, "");
}

// Runs analyze_track_loudness against a fake program whose output and exit code are set for each
// track by files next to it.
class FakeFfmpegTest : public ::testing::Test {
 protected:
  // CommandLineFollowsWhatTheBuildsLoudnormOffers leaves FAKE_FFMPEG_STATS_FILE set, which would
  // change the command line in the tests after it.
  void SetUp() override {
    ::unsetenv("FAKE_FFMPEG_STATS_FILE");
    ::unsetenv("FAKE_FFMPEG_SLEEP");
    program_ = install_fake_ffmpeg(dir_.path()).string();
  }

  // A track file with what the fake prints for it.
  std::string track(const std::string& name, const std::string& out, const std::string& err,
                    const std::string& exit_code = "0") {
    const fs::path path = dir_.path() / name;
    write_file(path, "audio");
    // An empty string writes no file at all, so the fake has nothing to print on that stream.
    if (!out.empty()) write_file(path.string() + ".stdout", out);
    if (!err.empty()) write_file(path.string() + ".stderr", err);
    // Taken as text because one case passes "kill" in place of a number.
    write_file(path.string() + ".exit", exit_code);
    return path.string();
  }

  // Makes a new FfmpegProgram for each call, so a changed program_ or environment takes effect at
  // the next call. The job's own path is overwritten, which lets callers pass "" there, and the
  // default job has no stored result and so is measured.
  TrackLoudnessOutcome measure(const std::string& path, LoudnessFreshnessRow job = {}) {
    FfmpegProgram ffmpeg(program_);
    job.track_path = path;
    return analyze_track_loudness(ffmpeg, job);
  }

  TempDir dir_;
  std::string program_;
};

TEST_F(FakeFfmpegTest, FailureReasonsFollowExitCodeAndOutput) {
  struct Case {
    std::string out, err, exit_code, reason;
  };
  const std::string stats = loudnorm_log("-14.0", "-0.5");
  // The cases follow the order of the checks: exit status, then whether statistics exist, then
  // their JSON, then loudness, then peak. The "kill" case shows that complete statistics do not
  // rescue a run that ended badly, and "only chatter" that a failure without error text gets a
  // general reason.
  const Case cases[] = {
      {"", "[error] x.flac: Invalid data found when processing input\n", "1",
       "File appears corrupted or incomplete."},
      // Info-level text holding a marker never decides the reason.
      {"", "[info]   comment : end of file\n[mp3 @ 0x1] [error] first\n[error] second\n", "1",
       "[mp3 @ 0x1] first"},
      {"", "[info] only chatter\n", "1", "FFmpeg returned a non-zero exit status"},
      {"", stats, "kill", "FFmpeg returned a non-zero exit status"},
      {"", "[info] no statistics {here}\n", "0", "FFmpeg did not return loudness stats"},
      {"{\"input_i\":\"-14\",\"input_tp\":\"-1\"} {\"input_i\":\"-9\",\"input_tp\":\"-1\"}", "", "0",
       "Unable to parse FFmpeg loudness stats"},
      {"", "[Parsed_loudnorm_0 @ 0x1] [info] \n{\n\t\"input_i\" : \"-14.0\"\n}\n", "0",
       "Unable to parse FFmpeg loudness stats"},
      {"", loudnorm_log("loud", "-0.5"), "0", "Unable to parse input loudness"},
      {"", loudnorm_log("-14.0", "n/a"), "0", "Unable to parse true peak"},
      // Not a number cannot be stored; it fails this track instead of the run.
      {"", loudnorm_log("nan", "-0.5"), "0", "Unable to parse input loudness"},
  };
  // A new name for each case keeps the files that script one case from steering the next.
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = track("t" + std::to_string(n++) + ".flac", c.out, c.err, c.exit_code);
    auto outcome = measure(path);
    // Has to stop the test here, as std::get throws when the outcome holds another type.
    ASSERT_TRUE(std::holds_alternative<Failed>(outcome)) << c.reason;
    EXPECT_EQ(std::get<Failed>(outcome).track_path, path);
    EXPECT_EQ(std::get<Failed>(outcome).reason, c.reason);
  }
}

TEST_F(FakeFfmpegTest, AnalyzedRowCarriesStatsGainAndFileMetadata) {
  // Standard output wins over the log; a "{" there without "}" counts as nothing.
  struct Case {
    std::string out, err;
    float i, tp, gain;
  };
  // In the second case the two sources disagree: standard output gives min(1, 0.5) = 0.5, while
  // the log would give -6. In the third the lone brace on standard output sends the search on to
  // the log.
  const Case cases[] = {
      {"", loudnorm_log("-14.0", "-0.5"), -14.0f, -0.5f, -6.0f},
      {R"({"input_i" : "-21.0", "input_tp" : "-1.5"})", loudnorm_log("-14.0", "-0.5"), -21.0f, -1.5f, 0.5f},
      {"progress {", loudnorm_log("-inf", "-inf"), -kInf, -kInf, 2.0f},
  };
  int n = 0;
  for (const auto& c : cases) {
    const std::string path = track("a" + std::to_string(n++) + ".flac", c.out, c.err);
    // One nanosecond short of the next second: the row must hold 1700000000, so the fraction is
    // cut off and not rounded.
    set_mtime(path, 1700000000, 999999999);
    auto outcome = measure(path);
    ASSERT_TRUE(std::holds_alternative<Analyzed>(outcome));
    const auto& a = std::get<Analyzed>(outcome);
    EXPECT_EQ(a.display_name, fs::path(path).filename().string());
    // The 5 is the size of "audio" in bytes, and the 2 at the end is the current analysis version.
    const db::TrackLoudnessRow expected{path, c.i, c.tp, c.gain, 5, 1700000000, 2};
    EXPECT_EQ(a.row, expected);
  }
}

TEST_F(FakeFfmpegTest, CommandLineFollowsWhatTheBuildsLoudnormOffers) {
  const std::string path = track("args.flac", "", loudnorm_log("-14", "-1"));
  ASSERT_TRUE(std::holds_alternative<Analyzed>(measure(path)));
  // The fake notes its arguments beside the track. level+info is needed for two reasons: the
  // filter prints its statistics at info level, and the level tags let the log splitter separate
  // them from errors.
  EXPECT_EQ(read_lines(path + ".argv"),
            (std::vector<std::string>{"-hide_banner", "-nostats", "-v", "level+info", "-i", path, "-af",
                                      "loudnorm=I=-20:TP=-1:LRA=11:print_format=json", "-f", "null",
                                      "-"}));

  // A build with stats_file gets the quiet command line; its whole error
  // output is the message.
  ::setenv("FAKE_FFMPEG_STATS_FILE", "1", 1);
  // Here the statistics arrive on standard output, as stats_file=- asks for, so the log can be
  // limited to errors.
  const std::string quiet = track("quiet.flac", R"({"input_i":"-14","input_tp":"-1"})", "");
  ASSERT_TRUE(std::holds_alternative<Analyzed>(measure(quiet)));
  EXPECT_EQ(read_lines(quiet + ".argv"),
            (std::vector<std::string>{"-v", "error", "-nostats", "-i", quiet, "-af",
                                      "loudnorm=I=-20:TP=-1:LRA=11:print_format=json:stats_file=-",
                                      "-f", "null", "-"}));
  // A relative path never reaches FFmpeg as a protocol address.
  EXPECT_EQ(ffmpeg_loudness_args("ffmpeg", "http:x.flac", true)[5], "file:http:x.flac");
  // Element 0 is the program, and this form has one argument more before the path than the quiet
  // one, hence index 6 and not 5.
  EXPECT_EQ(ffmpeg_loudness_args("ffmpeg", "pipe:0", false)[6], "file:pipe:0");

  // The variable is still set, so the quiet form runs and its untagged error output is the
  // message; the first line that is not blank gives the reason.
  const std::string broken = track("broken.flac", "", "\n  plain failure\nmore\n", "1");
  auto outcome = measure(broken);
  ASSERT_TRUE(std::holds_alternative<Failed>(outcome));
  EXPECT_EQ(std::get<Failed>(outcome).reason, "plain failure");
}

TEST_F(FakeFfmpegTest, FreshStoredResultSkipsFfmpegBySizeSecondsAndVersion) {
  const std::string path = track("fresh.flac", "", loudnorm_log("-14", "-1"));
  set_mtime(path, 1700000000, 250000000);
  struct Case {
    std::optional<int64_t> size, modified, version;
    bool unchanged;
  };
  // Size, whole seconds and version must all match. Each of the last three rows breaks just one of
  // them, and the row of nullopt stands for a track without a stored result.
  const Case cases[] = {
      {5, 1700000000, 2, true},
      {std::nullopt, std::nullopt, std::nullopt, false},
      {5, 1700000000, 1, false},  // older analysis pass
      {6, 1700000000, 2, false},
      {5, 1699999999, 2, false},
  };
  for (const auto& c : cases) {
    // Starts the fake's log afresh, so that the count below covers this case alone.
    fs::remove(dir_.path() / "ffmpeg.log");
    auto outcome = measure(path, {"", c.size, c.modified, c.version});
    EXPECT_EQ(std::holds_alternative<Unchanged>(outcome), c.unchanged);
    EXPECT_EQ(fake_runs(dir_.path()).measurements, c.unchanged ? 0 : 1);
  }
  // A change within the same second is not seen; a file dated before 1970
  // counts as time 0.
  set_mtime(path, 1700000000, 900000000);
  EXPECT_TRUE(std::holds_alternative<Unchanged>(measure(path, {"", 5, 1700000000, 2})));
  set_mtime(path, -86400 * 365);
  EXPECT_TRUE(std::holds_alternative<Unchanged>(measure(path, {"", 5, 0, 2})));
  auto measured = measure(path);
  ASSERT_TRUE(std::holds_alternative<Analyzed>(measured));
  // The time is also written as 0, so the stored result will match the next time the file is
  // looked at.
  EXPECT_EQ(std::get<Analyzed>(measured).row.file_modified_at, 0);
}

TEST_F(FakeFfmpegTest, MissingFileAndFailedLaunch) {
  auto missing = measure((dir_.path() / "gone.flac").string());
  ASSERT_TRUE(std::holds_alternative<Missing>(missing));
  EXPECT_EQ(std::get<Missing>(missing).track_path, (dir_.path() / "gone.flac").string());
  // The length is passed because the string would otherwise end at the zero byte. A path with such
  // a byte cannot name a file, and it is reported as missing, not as failed.
  EXPECT_TRUE(std::holds_alternative<Missing>(measure(std::string("/m/a\0b", 6))));

  // The track files exist from here on, so the outcome comes from the launch and not from the file
  // check.
  program_ = (dir_.path() / "no-such-ffmpeg").string();
  const std::string plain = track("plain.flac", "", "");
  auto failed = measure(plain);
  ASSERT_TRUE(std::holds_alternative<Failed>(failed));
  EXPECT_EQ(std::get<Failed>(failed).reason, "Failed to launch FFmpeg for " + plain);
  // The launch message contains the path and goes through the same marker search, so "End of File"
  // in the file name decides the reason.
  auto marked = measure(track("at End of File.flac", "", ""));
  ASSERT_TRUE(std::holds_alternative<Failed>(marked));
  EXPECT_EQ(std::get<Failed>(marked).reason, "File appears corrupted or incomplete.");
}

TEST(FindFfmpeg, AcceptsAnExistingAbsolutePathOrANameThatStarts) {
  TempDir dir;
  const fs::path fake = install_fake_ffmpeg(dir.path());
  const fs::path bin = dir.path() / "bin";
  fs::create_directories(bin);
  // The second copy has a name of its own, so a PATH lookup can find only this one and not an
  // installed ffmpeg.
  install_fake_ffmpeg(bin, "tamber-test-ffmpeg");
  // PATH is kept to be put back at the end. FAKE_FFMPEG_LOG sends both copies to one log, so
  // fake_runs can count starts of either.
  const std::string old_path = ::getenv("PATH") ? ::getenv("PATH") : "";
  ::setenv("PATH", (bin.string() + ":" + old_path).c_str(), 1);
  ::setenv("FAKE_FFMPEG_LOG", (dir.path() / "ffmpeg.log").c_str(), 1);

  const std::string absent = (dir.path() / "absent/ffmpeg").string();
  // The missing absolute path and the unknown name are passed over, and the third entry wins.
  EXPECT_EQ(find_ffmpeg({absent, "tamber-no-such-ffmpeg", fake.string()}), fake.string());
  // An absolute candidate is only looked at, never started.
  EXPECT_EQ(fake_runs(dir.path()).all_runs, 0);
  // A bare name is started with -version and returned as written.
  EXPECT_EQ(find_ffmpeg({absent, "tamber-test-ffmpeg", fake.string()}), "tamber-test-ffmpeg");
  // The single run is the trial start of the bare name; the search ends there and does not reach
  // the absolute path behind it.
  EXPECT_EQ(fake_runs(dir.path()).all_runs, 1);
  EXPECT_EQ(find_ffmpeg({absent, "tamber-no-such-ffmpeg"}), std::nullopt);
  ::setenv("PATH", old_path.c_str(), 1);

  // The bare name comes last, so PATH is searched only when none of the fixed places has the
  // program.
  EXPECT_EQ(ffmpeg_candidates(),
            (std::vector<std::string>{"/opt/homebrew/bin/ffmpeg", "/usr/local/bin/ffmpeg",
                                      "/opt/local/bin/ffmpeg", "/usr/bin/ffmpeg", "ffmpeg"}));
}

// Needs an installed ffmpeg and fails without one, so a machine lacking it does not pass
// unnoticed.
TEST(RealFfmpeg, MeasuresToneSilenceAndDamagedFiles) {
  auto program = find_ffmpeg();
  ASSERT_TRUE(program.has_value()) << "ffmpeg is needed for this suite";
  FfmpegProgram ffmpeg(*program);
  TempDir dir;
  const fs::path tone = dir.path() / "tone.flac";
  const fs::path silence = dir.path() / "silence.wav";
  generate_audio(tone, "sine=frequency=440:duration=2");
  generate_audio(silence, "anullsrc=r=44100:cl=mono:d=1");
  // A time before 1970, which must appear as 0 in the row.
  set_mtime(tone, -1000);

  auto measured = analyze_track_loudness(ffmpeg, {tone.string(), {}, {}, {}});
  // The text after << is evaluated only when the check fails, so reading the Failed alternative
  // does no harm on success.
  ASSERT_TRUE(std::holds_alternative<Analyzed>(measured))
      << std::get<Failed>(measured).reason;
  const auto& row = std::get<Analyzed>(measured).row;
  // A full-scale/8 sine: about -21.7 LUFS and -18 dBTP, so the peak allows +1.7.
  EXPECT_NEAR(row.integrated_lufs, -21.75f, 0.5f);
  // One eighth of full scale is 20 * log10(1/8) = -18.06 dB. The tolerance leaves room for the
  // filter's own measuring.
  EXPECT_NEAR(row.true_peak_db, -18.06f, 0.5f);
  // With these readings the loudness term is about 1.75 and the peak term about 17, so the smaller
  // one stays below the limit of 2.
  EXPECT_EQ(row.target_gain_db, compute_target_gain_db(row.integrated_lufs, row.true_peak_db));
  EXPECT_EQ(row.file_modified_at, 0);
  EXPECT_EQ(row.file_size, static_cast<int64_t>(fs::file_size(tone)));
  EXPECT_EQ(row.analysis_version, 2);

  auto quiet = analyze_track_loudness(ffmpeg, {silence.string(), {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<Analyzed>(quiet));
  EXPECT_EQ(std::get<Analyzed>(quiet).row.integrated_lufs, -kInf);
  // Checks that the real program's text for silence passes through the parser as minus infinity
  // and ends at the upper limit.
  EXPECT_EQ(std::get<Analyzed>(quiet).row.target_gain_db, 2.0f);

  // A cut-off FLAC header, and bytes that are no audio at all.
  const fs::path cut = dir.path() / "cut.flac";
  // Keeps the real start of the file and drops the rest, so ffmpeg recognizes the format but
  // cannot read it properly.
  write_file(cut, read_file(tone).substr(0, 3000));
  const fs::path junk = dir.path() / "junk.mp3";
  write_file(junk, "this is not audio at all");
  auto cut_outcome = analyze_track_loudness(ffmpeg, {cut.string(), {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<Failed>(cut_outcome));
  EXPECT_EQ(std::get<Failed>(cut_outcome).reason, "File appears corrupted or incomplete.");
  auto junk_outcome = analyze_track_loudness(ffmpeg, {junk.string(), {}, {}, {}});
  ASSERT_TRUE(std::holds_alternative<Failed>(junk_outcome));
  // The wording is left open and only the absence of level tags is checked, as they should have
  // been cut from the reason.
  EXPECT_EQ(std::get<Failed>(junk_outcome).reason.find("[error]"), std::string::npos);
  EXPECT_EQ(std::get<Failed>(junk_outcome).reason.find("[info]"), std::string::npos);
}

}  // namespace
}  // namespace tamber::loudness
