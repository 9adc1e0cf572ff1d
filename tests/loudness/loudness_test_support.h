#pragma once
// Shared pieces of the loudness suites: a private temporary folder, the fake
// ffmpeg copied into it, and audio generated with the real ffmpeg.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "loudness/loudness_measurement.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"

namespace tamber::loudness::testing {

namespace fs = std::filesystem;

using tamber::testing::TempDir;

inline void write_file(const fs::path& path, const std::string& content) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << content;
}

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::vector<std::string> read_lines(const fs::path& path) {
  std::vector<std::string> lines;
  std::ifstream in(path);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Sets the modification time to whole seconds plus nanoseconds.
inline void set_mtime(const fs::path& path, int64_t seconds, long nanoseconds = 0) {
  timespec times[2] = {{static_cast<time_t>(seconds), nanoseconds},
                       {static_cast<time_t>(seconds), nanoseconds}};
  ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A copy of the fake ffmpeg in `dir` (so its mode never depends on the
// checkout), logging its runs to <dir>/ffmpeg.log.
inline fs::path install_fake_ffmpeg(const fs::path& dir, const std::string& name = "ffmpeg") {
  const fs::path source = fs::path(TAMBER_SOURCE_DIR) / "tests/loudness/fixtures/fake_ffmpeg";
  const fs::path target = dir / name;
  fs::copy_file(source, target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_all);
  ::setenv("FAKE_FFMPEG_LOG", (dir / "ffmpeg.log").c_str(), 1);
  return target;
}

// The number of measurements the fake ran, and the most that ran at once.
struct FakeRuns {
  int measurements = 0;
  int max_parallel = 0;
  int all_runs = 0;
};
inline FakeRuns fake_runs(const fs::path& dir) {
  FakeRuns runs;
  int running = 0;
  for (const auto& line : read_lines(dir / "ffmpeg.log")) {
    if (line.rfind("start ", 0) == 0) {
      ++runs.all_runs;
      if (line.size() > 8 && line.substr(line.size() - 8) == " measure") ++runs.measurements;
      ++running;
      runs.max_parallel = std::max(runs.max_parallel, running);
    } else if (line.rfind("end ", 0) == 0) {
      --running;
    }
  }
  return runs;
}

// loudnorm's statistics as FFmpeg 5.1 logs them with "-v level+info", after
// info lines whose text must neither end up in a reason nor be taken as JSON.
inline std::string loudnorm_log(const std::string& input_i, const std::string& input_tp) {
  return "[info] Input #0, flac, from 'x.flac':\n"
         "[info]   Metadata:\n"
         "[info]     comment         : {end of file}\n"
         "[flac @ 0x55aa] [warning] odd but harmless\n"
         "[Parsed_loudnorm_0 @ 0x55fda8f5f9c0] [info] \n"
         "{\n"
         "\t\"input_i\" : \"" + input_i + "\",\n"
         "\t\"input_tp\" : \"" + input_tp + "\",\n"
         "\t\"input_lra\" : \"0.00\"\n"
         "}\n";
}

// Generates audio with the real ffmpeg (a lavfi source such as
// "sine=frequency=440:duration=2").
inline void generate_audio(const fs::path& target, const std::string& source) {
  auto run = platform::run_captured({"ffmpeg", "-hide_banner", "-v", "error", "-f", "lavfi", "-i",
                                     source, "-y", target.string()});
  ASSERT_TRUE(run.ok()) << run.error().full_text();
  ASSERT_EQ(run->exit_code, 0) << run->stderr_text;
}

}  // namespace tamber::loudness::testing
