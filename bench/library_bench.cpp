// The bootstrap payload is read on every start and after most edits: time
// load_bootstrap_payload plus writing its JSON over generated libraries of
// 10,000 and 100,000 tracks (overrides on a tenth, a dozen playlists, two of
// them smart), beside the sqlite3 shell running the same track query over
// the same file.
//
//   library_bench [runs]      (default 5 runs per size; the median is shown)

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "db/library_query.h"
#include "db/playlist_store.h"
#include "db/settings_store.h"
#include "generated_library.h"
#include "platform/child_process.h"
#include "shared/model/bootstrap.h"
#include "shared/runtime.h"

namespace {

using namespace tamber;
using Clock = std::chrono::steady_clock;
using bench::build_library;

double median_ms(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v[v.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("tamber-library-bench-{}", ::getpid());
  std::filesystem::create_directories(dir);
  const bool have_shell = platform::find_on_path("sqlite3").has_value();

  fmt::print("{:>8} {:>14} {:>12} {:>12} {:>14} {:>8}\n", "tracks", "payload+json", "of which db", "json bytes",
             "sqlite3 shell", "ratio");
  for (int size : {10000, 100000}) {
    const auto path = dir / fmt::format("library-{}.sqlite", size);
    build_library(path, size);
    std::vector<double> total, load, shell;
    size_t bytes = 0;
    for (int r = 0; r < runs; ++r) {
      const auto t0 = Clock::now();
      auto payload = db::load_bootstrap_payload(path, db::load_settings(path).value());
      const auto t1 = Clock::now();
      if (!payload.ok()) {
        std::fprintf(stderr, "load: %s\n", payload.error().message().c_str());
        return 1;
      }
      const std::string json = bootstrap_payload_response(*payload);
      const auto t2 = Clock::now();
      bytes = json.size();
      load.push_back(std::chrono::duration<double, std::milli>(t1 - t0).count());
      total.push_back(std::chrono::duration<double, std::milli>(t2 - t0).count());
      if (have_shell) {
        const auto s0 = Clock::now();
        auto out = platform::run_captured({"sqlite3", "-batch", "-cmd", ".output /dev/null", path.string(),
                                           db::library_track_query()});
        const auto s1 = Clock::now();
        if (!out.ok() || out->exit_code != 0) {
          std::fprintf(stderr, "sqlite3 shell failed\n");
          return 1;
        }
        shell.push_back(std::chrono::duration<double, std::milli>(s1 - s0).count());
      }
    }
    const double t = median_ms(total);
    if (have_shell) {
      const double s = median_ms(shell);
      fmt::print("{:>8} {:>11.1f} ms {:>9.1f} ms {:>12} {:>11.1f} ms {:>7.2f}x\n", size, t, median_ms(load), bytes, s,
                 t / s);
    } else {
      fmt::print("{:>8} {:>11.1f} ms {:>9.1f} ms {:>12} {:>14} {:>8}\n", size, t, median_ms(load), bytes,
                 "(no sqlite3)", "-");
    }
  }
  if (std::getenv("TAMBER_BENCH_KEEP") == nullptr) {
    std::error_code ec;
    std::filesystem::remove_all(dir, ec);
  } else {
    fmt::print("kept {}\n", dir.string());
  }
  return 0;
}
