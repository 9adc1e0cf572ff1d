// Loudness analysis rate, in seconds of audio measured per second of wall time:
// the whole job (two workers) beside one plain ffmpeg loudnorm run at a time
// over the same files, plus a re-run over the then up-to-date library.
//
//   loudness_bench [files] [seconds per file] [passes]   (defaults: 8, 20, 3)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "loudness/loudness_job.h"
#include "platform/child_process.h"
#include "shared/runtime.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

int fail(const std::string& what) {
  std::fprintf(stderr, "loudness_bench: %s\n", what.c_str());
  return 1;
}

double seconds_since(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const int files = argc > 1 ? std::atoi(argv[1]) : 8;
  const int seconds = argc > 2 ? std::atoi(argv[2]) : 20;
  if (files < 1 || seconds < 1) return fail("usage: loudness_bench [files] [seconds per file]");

  auto ffmpeg = tamber::loudness::find_ffmpeg();
  if (!ffmpeg) return fail("ffmpeg not found");

  std::string tmpl = (fs::temp_directory_path() / "tamber-loudness-bench-XXXXXX").string();
  if (mkdtemp(tmpl.data()) == nullptr) return fail("no temporary folder");
  const fs::path dir = tmpl;
  const fs::path db_path = dir / "library.sqlite";
  if (!tamber::db::init_database(db_path).ok()) return fail("cannot create the database");

  // Stereo FLAC of pink noise with a tone, so decoding costs what music costs.
  std::vector<std::string> paths;
  std::string inserts = "BEGIN;";
  for (int i = 0; i < files; ++i) {
    const std::string path = (dir / fmt::format("track{:02}.flac", i)).string();
    auto made = tamber::platform::run_captured(
        {*ffmpeg, "-v", "error", "-f", "lavfi", "-i",
         fmt::format("anoisesrc=color=pink:amplitude=0.{}:duration={}:sample_rate=44100", 1 + i % 5,
                     seconds),
         "-f", "lavfi", "-i", fmt::format("sine=frequency={}:duration={}", 220 + 40 * i, seconds),
         "-filter_complex", "amix=inputs=2,aformat=channel_layouts=stereo", "-y", path});
    if (!made.ok() || made->exit_code != 0) return fail("cannot generate " + path);
    paths.push_back(path);
    inserts += fmt::format("INSERT INTO tracks (path, title) VALUES ('{}', 't{}');", path, i);
  }
  {
    auto db = tamber::db::open_database(db_path);
    if (!db.ok() || !db->execute_batch(inserts + "COMMIT;").ok()) return fail("cannot add tracks");
  }
  const double audio = static_cast<double>(files) * seconds;

  // One plain loudnorm run at a time, the way a user would measure by hand.
  auto plain_pass = [&]() -> double {
    const auto start = Clock::now();
    for (const auto& path : paths) {
      auto run = tamber::platform::run_captured(
          {*ffmpeg, "-hide_banner", "-nostats", "-i", path, "-af",
           "loudnorm=I=-20:TP=-1:LRA=11:print_format=json", "-f", "null", "-"});
      if (!run.ok() || run->exit_code != 0) return -1.0;
    }
    return seconds_since(start);
  };
  // The whole job over a library without stored results.
  auto job_pass = [&]() -> double {
    auto db = tamber::db::open_database(db_path);
    if (!db.ok() || !db->execute_batch("DELETE FROM track_loudness").ok()) return -1.0;
    const auto start = Clock::now();
    auto summary = tamber::loudness::analyze_library_loudness(db_path, nullptr);
    const double wall = seconds_since(start);
    if (!summary.ok() || summary->analyzed != static_cast<uint64_t>(files)) return -1.0;
    return wall;
  };

  // Interleaved passes, best of each: other work on the machine slows single
  // passes, never makes one faster.
  const int passes = argc > 3 ? std::atoi(argv[3]) : 3;
  double plain = 1e300, job = 1e300;
  for (int pass = 0; pass < passes; ++pass) {
    const double p = plain_pass();
    const double j = job_pass();
    if (p < 0) return fail("plain ffmpeg run failed");
    if (j < 0) return fail("analysis job failed");
    plain = std::min(plain, p);
    job = std::min(job, j);
  }

  const auto rerun_start = Clock::now();
  auto rerun = tamber::loudness::analyze_library_loudness(db_path, nullptr);
  const double fresh = seconds_since(rerun_start);
  if (!rerun.ok() || rerun->unchanged != static_cast<uint64_t>(files)) return fail("re-run failed");

  const double plain_rate = audio / plain;
  const double job_rate = audio / job;
  std::printf("audio: %d files x %d s = %.0f s, best of %d passes\n", files, seconds, audio, passes);
  std::printf("plain ffmpeg loudnorm, one at a time: %8.1f s audio / s wall  (%.3f s)\n", plain_rate, plain);
  std::printf("analysis job, two workers:            %8.1f s audio / s wall  (%.3f s)\n", job_rate, job);
  std::printf("job / (2 x plain):                    %8.3f  (goal: at least 0.90)\n",
              job_rate / (2.0 * plain_rate));
  std::printf("re-run over the up-to-date library:   %8.4f s for %d tracks\n", fresh, files);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return 0;
}
