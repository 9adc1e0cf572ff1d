// Launch of a real mpv to its first ready connection, and the round trip of
// one property request. mpv runs with ao=null from a private configuration, so
// no sound device and no home folder are involved.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "mpv/mpv_controller.h"
#include "mpv/mpv_ipc.h"
#include "platform/child_process.h"
#include "shared/runtime.h"

namespace {

std::filesystem::path bench_root() {
  static const std::filesystem::path root = [] {
    std::string tmpl = (std::filesystem::temp_directory_path() / "tamber-mpv-bench-XXXXXX").string();
    if (mkdtemp(tmpl.data()) == nullptr) std::abort();
    std::filesystem::path r = tmpl;
    std::filesystem::create_directories(r / "config/mpv");
    std::filesystem::create_directories(r / "run");
    std::filesystem::create_directories(r / "data");
    std::ofstream(r / "config/mpv/mpv.conf") << "ao=null\n";
    setenv("XDG_CONFIG_HOME", (r / "config").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (r / "run").c_str(), 1);
    return r;
  }();
  return root;
}

// With an mpv path the launch skips the `mpv --version` probe of the PATH search.
tamber::mpv::MpvController make_controller(bool bundled = true) {
  std::optional<std::filesystem::path> path;
  if (bundled) path = tamber::platform::find_on_path("mpv");
  return tamber::mpv::new_mpv_controller(bench_root() / "data/mpv.sock", tamber::EqualizerPreset::flat, {}, path);
}

void BM_LaunchToReadyConnection(benchmark::State& state) {
  const bool bundled = state.range(0) == 1;
  state.SetLabel(bundled ? "mpv path known" : "found on PATH, probed");
  for (auto _ : state) {
    auto controller = make_controller(bundled);
    auto connection = tamber::mpv::ensure_mpv_connection(controller);
    if (!connection.ok()) {
      state.SkipWithError(connection.error().full_text().c_str());
      break;
    }
    state.PauseTiming();
    connection->close();
    tamber::mpv::shutdown_mpv(controller);
    state.ResumeTiming();
  }
}
BENCHMARK(BM_LaunchToReadyConnection)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->Iterations(10);

void BM_PropertyRoundTrip(benchmark::State& state) {
  auto controller = make_controller();
  auto connection = tamber::mpv::ensure_mpv_connection(controller);
  if (!connection.ok()) {
    state.SkipWithError(connection.error().full_text().c_str());
    return;
  }
  for (auto _ : state) {
    auto volume = tamber::mpv::get_f64_property(*connection, "volume");
    benchmark::DoNotOptimize(volume);
  }
  connection->close();
  tamber::mpv::shutdown_mpv(controller);
}
BENCHMARK(BM_PropertyRoundTrip)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  tamber::mpv::kill_registered_mpv_processes();
  std::error_code ec;
  std::filesystem::remove_all(bench_root(), ec);
  return 0;
}
