// Probe for the console-exit test: sets the app up in the folders of its
// environment, starts mpv through the player controller, installs the console
// handler the program uses and prints mpv's pid; then waits for a signal.
// Given a track path, it also measures that track's loudness meanwhile (an
// FFmpeg that may hang on it).

#include <chrono>
#include <iostream>
#include <thread>

#include "app/run.h"
#include "loudness/loudness_measurement.h"
#include "app/setup.h"
#include "app/app_test_support.h"
#include "platform/signals.h"
#include "support/mpv_waits.h"
#include "shared/runtime.h"

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  (void)tamber::platform::block_console_signals();
  tamber::app::install_console_exit();
  tamber::testing::widen_mpv_waits();
  tamber::app::testing::MemoryHost host;
  auto state = tamber::app::build_app_state(host, std::make_shared<tamber::platform::MemorySecretStore>());
  if (!state.ok()) {
    std::cerr << state.error().full_text() << std::endl;
    return 3;
  }
  {
    auto player = (*state)->player.lock();
    auto connection = tamber::mpv::ensure_mpv_connection(player->get());
    if (!connection.ok()) {
      std::cerr << connection.error().full_text() << std::endl;
      return 4;
    }
    std::cout << "mpv " << *player->get().child << std::endl;
  }
  if (argc > 1) {
    std::thread([track = std::string(argv[1])] {
      const tamber::loudness::FfmpegProgram ffmpeg("ffmpeg");
      tamber::db::LoudnessFreshnessRow job;
      job.track_path = track;
      (void)tamber::loudness::analyze_track_loudness(ffmpeg, job);
    }).detach();
  }
  // Holds the player lock while the signal arrives: the waiter must not need it.
  auto player = (*state)->player.lock();
  while (true) std::this_thread::sleep_for(std::chrono::seconds(1));
}
