// Probe: measures the files named on the command line the way the analysis job
// does and prints each outcome, to look at real FFmpeg behaviour by hand.
//
//   measure_loudness FILE...

#include <cstdio>
#include <string>
#include <variant>

#include <fmt/format.h>

#include "loudness/loudness_measurement.h"
#include "shared/runtime.h"

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  using namespace tamber::loudness;
  if (argc < 2) {
    std::fprintf(stderr, "usage: measure_loudness FILE...\n");
    return 2;
  }
  auto program = find_ffmpeg();
  if (!program) {
    std::fprintf(stderr, "%s\n", std::string(FFMPEG_NOT_FOUND).c_str());
    return 1;
  }
  FfmpegProgram ffmpeg(*program);
  fmt::print("ffmpeg: {} (loudnorm stats_file: {})\n", *program, ffmpeg.has_stats_file() ? "yes" : "no");
  for (int i = 1; i < argc; ++i) {
    const auto outcome = analyze_track_loudness(ffmpeg, {argv[i], {}, {}, {}});
    if (const auto* a = std::get_if<Analyzed>(&outcome)) {
      fmt::print("{}: analyzed, {} LUFS, {} dBTP, gain {:+.2f} dB, {} bytes, mtime {}\n", argv[i],
                 a->row.integrated_lufs, a->row.true_peak_db, a->row.target_gain_db, a->row.file_size,
                 a->row.file_modified_at);
    } else if (const auto* f = std::get_if<Failed>(&outcome)) {
      fmt::print("{}: failed: {}\n", argv[i], f->reason);
    } else {
      fmt::print("{}: missing\n", argv[i]);
    }
  }
  return 0;
}
