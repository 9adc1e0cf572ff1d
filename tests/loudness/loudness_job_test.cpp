/*
 * Runs analyze_library_loudness from start to end against a real SQLite library in a temporary
 * folder, with a fake ffmpeg program in place of the real one. A test adds rows to tracks, and to
 * track_loudness where an earlier result matters, puts files beside each audio file that tell the
 * fake what to print, and calls run(). The outcome is then checked from three sides: the returned
 * summary, the log and progress events gathered in events_, and the rows and settings left in the
 * database. Events pile up in the sink across runs, so a test that reads a second run by index
 * clears it first.
 */
#include "loudness/loudness_job.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <clocale>
#include <set>
#include <stdexcept>

#include <nlohmann/json.hpp>

#include "db/database.h"
#include "loudness/loudness_test_support.h"

namespace tamber::loudness {
namespace {

using namespace tamber::loudness::testing;
using nlohmann::json;

// GoogleTest builds a new fixture object for each test, so folder, database, options and events
// are not shared between tests. What is shared is the process itself: environment variables and
// the C locale outlive a test and have to be reset by hand.
class LoudnessJobTest : public ::testing::Test {
 protected:
  // The two variables are cleared first because a test may leave them set:
  // AtMostTwoFfmpegRunsAtOnce sets FAKE_FFMPEG_SLEEP and does not unset it. A failed ASSERT in
  // here keeps the test body from running.
  void SetUp() override {
    ::unsetenv("FAKE_FFMPEG_STATS_FILE");
    ::unsetenv("FAKE_FFMPEG_SLEEP");
    program_ = install_fake_ffmpeg(dir_.path()).string();
    // The first candidate does not exist, so a default run also has to pass over a dead entry
    // before it reaches the fake.
    options_.ffmpeg_candidates = {(dir_.path() / "absent/ffmpeg").string(), program_};
    db_path_ = dir_.path() / "library.sqlite";
    ASSERT_TRUE(db::init_database(db_path_).ok());
    fs::create_directories(dir_.path() / "music");
  }

  // Opens its own connection for each call. The ASSERTs return from this helper only, so after a
  // failed statement the calling test is marked failed but goes on. Callers splice values in
  // unescaped: a path with a double quote is fine inside the single-quoted literal, one with a
  // single quote would end it early.
  void sql(const std::string& text) {
    auto db = db::open_database(db_path_);
    ASSERT_TRUE(db.ok());
    auto r = db->execute_batch(text);
    ASSERT_TRUE(r.ok()) << r.error().message();
  }

  // One value of a query as text, "<none>" for no row or NULL.
  std::string scalar(const std::string& query) {
    // These are EXPECTs because an ASSERT needs a function that returns void.
    auto db = db::open_database(db_path_);
    EXPECT_TRUE(db.ok());
    // Wrapping the query as a scalar subquery yields one row in every case: an empty result
    // becomes NULL, which is why "no row" and NULL read the same. The query must select one
    // column. The cast turns numbers into text, so an integer 4 is compared as "4".
    auto stmt = db->prepare("SELECT CAST((" + query + ") AS TEXT)");
    EXPECT_TRUE(stmt.ok()) << stmt.error().message();
    auto v = stmt->single([](const db::Row& row) { return row.get<std::optional<std::string>>(0); });
    EXPECT_TRUE(v.ok()) << v.error().message();
    // The first star unwraps the Result, the second the optional inside it.
    return v.ok() && v->has_value() ? **v : "<none>";
  }

  // A library track whose file makes the fake print these statistics (or fail
  // with `error_line`); `exists` false leaves the file away.
  std::string add_track(const std::string& name, const std::string& input_i = "-14",
                        const std::string& input_tp = "-1", const std::string& error_line = "",
                        bool exists = true) {
    const fs::path path = dir_.path() / "music" / name;
    if (exists) {
      // The five bytes of "audio" and the fixed time below are what store_result callers repeat as
      // 5 and 1700000000 to make a stored result match the file.
      write_file(path, "audio");
      set_mtime(path, 1700000000);
      if (error_line.empty()) {
        write_file(path.string() + ".stderr", loudnorm_log(input_i, input_tp));
      } else {
        // The level tag matters: it marks the line as an error in the tagged log, and only then
        // can it become the failure reason.
        write_file(path.string() + ".stderr", "[error] " + error_line + "\n");
        write_file(path.string() + ".exit", "1");
      }
    }
    // The row is added even when the file was left away, which is how a missing track comes about.
    sql("INSERT INTO tracks (path, title) VALUES ('" + path.string() + "', 't')");
    return path.string();
  }

  // The stored values are ones a new run would not write: a loudness of -30 and a peak of -30
  // would give a gain of 2.0, not 1.25, and 'earlier' is no timestamp. A rewritten row can
  // therefore be told from one left alone.
  void store_result(const std::string& path, int64_t size, int64_t modified, int64_t version) {
    sql("INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, "
        "file_size, file_modified_at, analysis_version, analyzed_at) VALUES ('" + path +
        "', -30, -30, 1.25, " + std::to_string(size) + ", " + std::to_string(modified) + ", " +
        std::to_string(version) + ", 'earlier')");
  }

  Result<LoudnessAnalysisSummary> run() { return analyze_library_loudness(db_path_, &events_, options_); }

  std::vector<std::string> lines() const {
    std::vector<std::string> out;
    for (const auto& e : events_.named(kLogEvent)) out.push_back(json::parse(e.payload_json).get<std::string>());
    return out;
  }
  std::vector<json> progress() const {
    std::vector<json> out;
    for (const auto& e : events_.named(kProgressEvent)) out.push_back(json::parse(e.payload_json));
    return out;
  }

  // Builds the expected event for a step without a failure, so both failed_ members are null.
  // Comparing parsed objects ignores member order; the tests that compare payload_json as raw text
  // are the ones that pin the order.
  static json counters(int total, int processed, int analyzed, int unchanged, int missing, int failed) {
    return json{{"total_tracks", total},       {"processed_tracks", processed},
                {"analyzed_tracks", analyzed}, {"unchanged_tracks", unchanged},
                {"missing_tracks", missing},   {"failed_tracks", failed},
                {"failed_path", nullptr},      {"failed_reason", nullptr}};
  }

  TempDir dir_;
  std::string program_;
  fs::path db_path_;
  // Read at each run(), so a test changes it before the call, for example to swap the candidates
  // or the measure function.
  LoudnessJobOptions options_;
  MemoryEventSink events_;
};

// An empty library counts as a successful run: the summary is all zeros and the time stamp is
// still written.
TEST_F(LoudnessJobTest, EmptyLibraryIsStampedAndSaysSo) {
  auto summary = run();
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  EXPECT_EQ(*summary, LoudnessAnalysisSummary{});
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Starting loudness analysis for 0 tracks using " + program_ + " with 1 worker.",
                         "No tracks are in the library yet, so there was nothing to analyze."}));
  // Two log lines with one progress event between them. Other runs send a closing progress event
  // as well; this one has just the opening one.
  const auto events = events_.events();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events[1].payload_json,
            R"({"total_tracks":0,"processed_tracks":0,"analyzed_tracks":0,"unchanged_tracks":0,)"
            R"("missing_tracks":0,"failed_tracks":0,"failed_path":null,"failed_reason":null})");
  EXPECT_THAT(scalar("SELECT value FROM settings WHERE key = 'last_loudness_analysis_at'"),
              ::testing::MatchesRegex("[0-9]{4}-[0-9]{2}-[0-9]{2}T[0-9]{2}:[0-9]{2}:[0-9]{2}Z"));
  // all_runs counts every start of the fake, so the program was found without launching it.
  EXPECT_EQ(fake_runs(dir_.path()).all_runs, 0);
}

// Both things are wrong in the first call, and the error names FFmpeg, so the program is looked
// for before the library is opened. The parent folder must still be absent afterwards, as opening
// must not create it.
TEST_F(LoudnessJobTest, RefusesBeforeAnyEventWithoutFfmpegOrLibrary) {
  options_.ffmpeg_candidates = {(dir_.path() / "absent/ffmpeg").string(), "tamber-no-such-ffmpeg"};
  const fs::path no_db = dir_.path() / "nowhere" / "library.sqlite";
  auto no_ffmpeg = analyze_library_loudness(no_db, &events_, options_);
  ASSERT_FALSE(no_ffmpeg.ok());
  EXPECT_EQ(no_ffmpeg.error().message(),
            "FFmpeg was not found. Install it with `sudo apt install ffmpeg` and try again.");
  EXPECT_FALSE(fs::exists(no_db.parent_path()));

  // With the fake found, the same path now fails at the library step, still before the first
  // event.
  options_.ffmpeg_candidates = {program_};
  auto no_library = analyze_library_loudness(no_db, &events_, options_);
  ASSERT_FALSE(no_library.ok());
  EXPECT_TRUE(events_.events().empty());
}

TEST_F(LoudnessJobTest, OneTrackUsesOneWorkerAndSingularWords) {
  // The loudness term is -20 + 30 = 10 and the peak term -1 + 12 = 11; the smaller, 10, is clamped
  // to the limit of +2.0 dB seen in the log line and the row.
  const std::string path = add_track("one.flac", "-30", "-12");
  // Size and time match the file, so version 1 alone makes this result stale.
  store_result(path, 5, 1700000000, 1);
  auto summary = run();
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  // The summary's order is analyzed, unchanged, missing, failed.
  EXPECT_EQ(*summary, (LoudnessAnalysisSummary{1, 0, 0, 0}));
  EXPECT_EQ(lines(),
            (std::vector<std::string>{
                "Starting loudness analysis for 1 track using " + program_ + " with 1 worker.",
                "Refreshing all 1 cached loudness result because this build uses analysis v2 and the "
                "saved results came from an older loudness-analysis pass.",
                "Analyzed 1 track so far. Last: one.flac (+2.0 dB).",
                "Loudness analysis finished. 1 analyzed, 0 already fresh, 0 missing, 0 failed."}));
  EXPECT_EQ(scalar("SELECT target_gain_db || ' ' || analysis_version FROM track_loudness"), "2.0 2");
}

TEST_F(LoudnessJobTest, MissingAndFailedLinesNameTheCountAndPath) {
  const std::string gone = add_track("gone.flac", "", "", "", /*exists=*/false);
  ASSERT_TRUE(run().ok());
  // Index 2 follows the start line and one more line that is not checked here.
  EXPECT_EQ(lines()[2], "Skipped missing file 1/1: " + gone);
  // Index 0 is the opening event with all counters at zero, so index 1 belongs to the track.
  EXPECT_EQ(events_.named(kProgressEvent)[1].payload_json,
            R"({"total_tracks":1,"processed_tracks":1,"analyzed_tracks":0,"unchanged_tracks":0,)"
            R"("missing_tracks":1,"failed_tracks":0,"failed_path":null,"failed_reason":null})");

  // Without the clear and the delete, the indexes and the "1/1" below would still count the first
  // track.
  events_.clear();
  sql("DELETE FROM tracks");
  const std::string bad = add_track("say \"no\".flac", "", "", "Invalid data found when processing input");
  ASSERT_TRUE(run().ok());
  // The quotes in the name stay as they are in the log text, while the raw progress payload below
  // shows them escaped for JSON.
  EXPECT_EQ(lines()[2], "Failed to analyze 1/1: " + bad + " (File appears corrupted or incomplete.)");
  EXPECT_EQ(events_.named(kProgressEvent)[1].payload_json,
            R"({"total_tracks":1,"processed_tracks":1,"analyzed_tracks":0,"unchanged_tracks":0,)"
            R"("missing_tracks":0,"failed_tracks":1,"failed_path":")" + dir_.path().string() +
                R"(/music/say \"no\".flac","failed_reason":"File appears corrupted or incomplete."})");
}

TEST_F(LoudnessJobTest, MixedLibraryCountsEveryOutcomeAndStoresOnlyMeasurements) {
  const std::string loud = add_track("a-loud.flac", "-13.46", "-5");  // -6.54 dB
  const std::string broken = add_track("b-broken.flac", "", "", "something went wrong");
  const std::string gone = add_track("c-gone.flac", "", "", "", /*exists=*/false);
  const std::string fresh = add_track("d-fresh.flac");
  const std::string old = add_track("e-old.flac", "-21", "-1.5");  // +0.5 dB
  // Matches on size, time and version 2, so this is the one track that needs no measurement.
  store_result(fresh, 5, 1700000000, 2);
  store_result(old, 5, 1700000000, 1);
  // The old row of a track that is about to fail; its odd size of 1 shows later that it was not
  // touched.
  store_result(broken, 1, 1, 1);

  auto summary = run();
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  EXPECT_EQ(*summary, (LoudnessAnalysisSummary{2, 1, 1, 1}));

  const auto log = lines();
  // Start line, two lines about stored results, four outcomes, closing line. The fresh track gets
  // no line of its own, since fresh tracks are reported in steps of 250.
  ASSERT_EQ(log.size(), 8u);
  EXPECT_EQ(log[0], "Starting loudness analysis for 5 tracks using " + program_ + " with 2 workers.");
  EXPECT_EQ(log[1],
            "Refreshing 2 cached loudness results because this build uses analysis v2 and those saved "
            "results came from an older loudness-analysis pass.");
  // The two are a-loud and c-gone: a missing file is counted here too, as only stored results
  // decide this line.
  EXPECT_EQ(log[2], "2 tracks have no cached loudness data yet and will be analyzed for the first time.");
  EXPECT_EQ(log[7], "Loudness analysis finished. 2 analyzed, 1 already fresh, 1 missing, 1 failed.");
  // Outcomes arrive in whatever order the two workers finish.
  std::multiset<std::string> per_track;
  // Cuts the running count, which depends on finishing order, out of each line: "Skipped missing
  // file 3/5: x" becomes "Skipped missing file : x", and an "Analyzed" line is kept from "Last: "
  // on.
  for (size_t i = 3; i < 7; ++i) {
    std::string line = log[i];
    for (auto p : {"Skipped missing file ", "Failed to analyze "}) {
      if (line.rfind(p, 0) == 0) line = p + line.substr(line.find(':'));
    }
    if (line.rfind("Analyzed ", 0) == 0) line = line.substr(line.find("Last: "));
    per_track.insert(line);
  }
  EXPECT_EQ(per_track, (std::multiset<std::string>{
                           "Skipped missing file : " + gone,
                           "Failed to analyze : " + broken + " (something went wrong)",
                           "Last: a-loud.flac (-6.5 dB).", "Last: e-old.flac (+0.5 dB)."}));

  const auto events = progress();
  // One opening event, one for each of the five tracks, one closing event.
  ASSERT_EQ(events.size(), 7u);
  EXPECT_EQ(events.front(), counters(5, 0, 0, 0, 0, 0));
  // The closing event has null failure members although a track failed; path and reason appear
  // only in that track's own event.
  EXPECT_EQ(events.back(), counters(5, 5, 2, 1, 1, 1));
  int failures = 0;
  // Which track comes at step p is open, but the processed count must rise by exactly one each
  // time.
  for (int p = 1; p <= 5; ++p) {
    EXPECT_EQ(events[p]["processed_tracks"], p);
    if (!events[p]["failed_path"].is_null()) {
      ++failures;
      EXPECT_EQ(events[p]["failed_path"], broken);
      EXPECT_EQ(events[p]["failed_reason"], "something went wrong");
    } else {
      EXPECT_TRUE(events[p]["failed_reason"].is_null());
    }
  }
  EXPECT_EQ(failures, 1);

  // The stored gain is the unrounded -6.54; only the log text is rounded to -6.5.
  EXPECT_EQ(*db::load_track_gain(db_path_, loud), compute_target_gain_db(-13.46f, -5.0f));
  // The failed and the fresh track keep what they had.
  EXPECT_EQ(scalar("SELECT file_size || ' ' || analyzed_at FROM track_loudness WHERE track_path = '" + broken + "'"),
            "1 earlier");
  EXPECT_EQ(scalar("SELECT analyzed_at FROM track_loudness WHERE track_path = '" + fresh + "'"), "earlier");
  EXPECT_EQ(scalar("SELECT analysis_version FROM track_loudness WHERE track_path = '" + old + "'"), "2");
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_loudness"), "4");

  // A second run finds every measured file fresh.
  events_.clear();
  auto again = run();
  ASSERT_TRUE(again.ok());
  // Fresh are now a-loud, d-fresh and e-old. The broken track is tried again because its failure
  // left the outdated row in place.
  EXPECT_EQ(*again, (LoudnessAnalysisSummary{0, 3, 1, 1}));
}

TEST_F(LoudnessJobTest, UpToDateLibraryRunsNoFfmpegAndCountsFreshEvery250) {
  // One transaction for all 1000 inserts; outside of one, SQLite would commit each insert
  // separately.
  std::string statements = "BEGIN;";
  for (int i = 0; i < 500; ++i) {
    const fs::path path = dir_.path() / "music" / ("t" + std::to_string(1000 + i) + ".flac");
    write_file(path, "audio");
    set_mtime(path, 1700000000);
    statements += "INSERT INTO tracks (path, title) VALUES ('" + path.string() + "', 't');";
    statements += "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, "
                  "file_size, file_modified_at, analysis_version, analyzed_at) VALUES ('" +
                  path.string() + "', -20, -3, 0, 5, 1700000000, 2, 'earlier');";
  }
  sql(statements + "COMMIT;");

  auto summary = run();
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  EXPECT_EQ(*summary, (LoudnessAnalysisSummary{0, 500, 0, 0}));
  EXPECT_EQ(fake_runs(dir_.path()).all_runs, 0);
  EXPECT_EQ(lines(), (std::vector<std::string>{
                         "Starting loudness analysis for 500 tracks using " + program_ + " with 2 workers.",
                         "Checked 250/500 tracks. 250 already had fresh loudness data.",
                         "Checked 500/500 tracks. 500 already had fresh loudness data.",
                         "Loudness analysis finished. 0 analyzed, 500 already fresh, 0 missing, 0 failed."}));
  // 500 track events plus the opening and closing ones: progress is sent for each track, log lines
  // only for every 250th fresh one.
  EXPECT_EQ(progress().size(), 502u);
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_loudness WHERE analyzed_at <> 'earlier'"), "0");
  EXPECT_NE(scalar("SELECT value FROM settings WHERE key = 'last_loudness_analysis_at'"), "<none>");
}

TEST_F(LoudnessJobTest, AtMostTwoFfmpegRunsAtOnce) {
  // The pause set below makes the runs overlap; without it one could end before the next starts
  // and the peak would prove nothing. Six tracks give two workers enough to do for several rounds.
  for (int i = 0; i < 6; ++i) add_track("p" + std::to_string(i) + ".flac");
  ::setenv("FAKE_FFMPEG_SLEEP", "0.2", 1);
  auto summary = run();
  ASSERT_TRUE(summary.ok()) << summary.error().message();
  EXPECT_EQ(summary->analyzed, 6u);
  const FakeRuns runs = fake_runs(dir_.path());
  EXPECT_EQ(runs.measurements, 6);
  // Equality checks both sides: two runs did overlap, and a third never joined them.
  EXPECT_EQ(runs.max_parallel, 2);
}

TEST_F(LoudnessJobTest, FailedStoreKeepsTheTableAndSkipsStampAndFinalEvents) {
  add_track("x.flac");
  add_track("y.flac");
  // The trigger lets measuring succeed and refuses the write, and its text must come back as the
  // job's error message.
  sql("CREATE TRIGGER refuse BEFORE INSERT ON track_loudness BEGIN SELECT RAISE(ABORT, 'disk says no'); END;");
  auto summary = run();
  ASSERT_FALSE(summary.ok());
  EXPECT_EQ(summary.error().message(), "disk says no");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_loudness_analysis_at'"), "<none>");
  // A starts-with test, because the track named at the end depends on which worker finished last.
  // That this is the last line also shows the closing line was not sent.
  EXPECT_EQ(lines().back().rfind("Analyzed 2 tracks so far.", 0), 0u);
  EXPECT_EQ(progress().back()["processed_tracks"], 2);
  // The opening event and two track events, without a closing one.
  EXPECT_EQ(progress().size(), 3u);
}

TEST_F(LoudnessJobTest, WorkerThatDiesEndsTheJobWithNothingStored) {
  add_track("ok.flac");
  const std::string bad = add_track("throws.flac");
  // Replaces the measuring step so that one worker throws while other tracks take the normal way.
  // The path is captured by copy because options_ outlives this local variable.
  options_.measure = [bad](const FfmpegProgram& ffmpeg, const db::LoudnessFreshnessRow& job) {
    if (job.track_path == bad) throw std::runtime_error("boom");
    return analyze_track_loudness(ffmpeg, job);
  };
  auto summary = run();
  ASSERT_FALSE(summary.ok());
  // Whether ok.flac was measured before the throw is left open; in neither case may a row appear.
  EXPECT_EQ(scalar("SELECT COUNT(*) FROM track_loudness"), "0");
  EXPECT_EQ(scalar("SELECT value FROM settings WHERE key = 'last_loudness_analysis_at'"), "<none>");
}

TEST_F(LoudnessJobTest, GainTextIgnoresADecimalCommaLocale) {
  // Generate de_DE into our own folder when the system has none.
  const char* locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
  if (locale == nullptr) {
    const fs::path locales = dir_.path() / "locale";
    fs::create_directories(locales);
    // localedef compiles the locale into the temporary folder, and LOCPATH then tells the C
    // library to look there.
    auto made = platform::run_captured({"localedef", "-i", "de_DE", "-f", "UTF-8",
                                        (locales / "de_DE.UTF-8").string()});
    if (made.ok()) {
      ::setenv("LOCPATH", locales.c_str(), 1);
      locale = std::setlocale(LC_ALL, "de_DE.UTF-8");
    }
  }
  if (locale == nullptr) GTEST_SKIP() << "no decimal-comma locale available";
  // Makes sure the locale really uses a comma, otherwise the checks below would pass without
  // testing anything.
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");
  // A comma number must fail even in this locale, and the point number must parse in full: -20 +
  // 16.7 = -3.3, printed with a point.
  add_track("komma.flac", "-21,5", "-3");
  add_track("punkt.flac", "-16.7", "-9");
  auto summary = run();
  // Reset before the first ASSERT, since a failed one returns at once and would leave the comma
  // locale to later tests.
  std::setlocale(LC_ALL, "C");
  ::unsetenv("LOCPATH");
  ASSERT_TRUE(summary.ok());
  EXPECT_EQ(*summary, (LoudnessAnalysisSummary{1, 0, 0, 1}));
  // The two tracks finish in either order, so the line is searched for, not read by index. Its
  // count is still fixed at 1, as the other track fails.
  bool seen = false;
  for (const auto& line : lines()) seen = seen || line == "Analyzed 1 track so far. Last: punkt.flac (-3.3 dB).";
  EXPECT_TRUE(seen);
}

}  // namespace
}  // namespace tamber::loudness
