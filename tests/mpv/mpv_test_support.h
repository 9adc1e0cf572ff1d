#pragma once
// Shared set-up of the mpv suites: a private temporary tree for the data folder,
// the IPC socket and mpv's configuration (ao=null, so no sound device is
// needed), short tones made with ffmpeg, and the fake mpv script.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "mpv/mpv_controller.h"
#include "platform/child_process.h"
#include "support/temp_dir.h"
#include "support/ceiling.h"
#include "support/mpv_waits.h"

namespace tamber::mpv::testing {

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

// The value of a result, or a test failure and an empty value (never an abort,
// which would leave the test's mpv running).
template <class T>
T ok_or_fail(Result<T> result) {
  if (!result.ok()) {
    ADD_FAILURE() << result.error().full_text();
    return T{};
  }
  return std::move(result).value();
}

// Polls `done` for up to `timeout`.
inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = tamber::testing::kWaitCeiling) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

class MpvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* sub : {"data", "run", "config/mpv", "cache", "share", "fake"})
      std::filesystem::create_directories(root_ / sub);
    std::filesystem::permissions(root_ / "run", std::filesystem::perms::owner_all);
    write_file(root_ / "config/mpv/mpv.conf", "ao=null\nspeed=4\n");
    setenv("XDG_RUNTIME_DIR", (root_ / "run").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (root_ / "config").c_str(), 1);
    setenv("XDG_CACHE_HOME", (root_ / "cache").c_str(), 1);
    setenv("XDG_DATA_HOME", (root_ / "share").c_str(), 1);
    setenv("FAKE_MPV_DIR", fake_dir().c_str(), 1);
    unsetenv("FAKE_MPV_MODE");
    unsetenv("FAKE_MPV_INTERLEAVE");
    tamber::testing::widen_mpv_waits();
  }

  void TearDown() override {
    // mpv goes before its folder, which the fixture removes after this.
    kill_registered_mpv_processes();
    tamber::testing::restore_mpv_waits();
  }

  std::filesystem::path data_dir() const { return root_ / "data"; }
  std::filesystem::path fake_dir() const { return root_ / "fake"; }
  std::filesystem::path root() const { return root_; }

  static std::filesystem::path fake_mpv() {
    return std::filesystem::path(TAMBER_SOURCE_DIR) / "tests/mpv/fixtures/fake_mpv.py";
  }

  MpvController controller_with(std::optional<std::filesystem::path> mpv_path,
                                EqualizerPreset preset = EqualizerPreset::flat, EqualizerBands bands = {}) {
    return new_mpv_controller(data_dir() / "mpv.sock", preset, bands, std::move(mpv_path));
  }
  // Real mpv from PATH (no bundled copy).
  MpvController real_controller(EqualizerPreset preset = EqualizerPreset::flat) {
    return controller_with(std::nullopt, preset);
  }
  MpvController fake_controller(EqualizerPreset preset = EqualizerPreset::flat) {
    return controller_with(fake_mpv(), preset);
  }

  // The lines the fake received, parsed, in arrival order.
  std::vector<std::string> fake_lines() const {
    std::vector<std::string> lines;
    std::istringstream in(read_file(fake_dir() / "lines.log"));
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  void clear_fake_lines() const { std::filesystem::remove(fake_dir() / "lines.log"); }
  void set_fake_replies(const nlohmann::json& table) const { write_file(fake_dir() / "replies.json", table.dump()); }

  // A short tone (1 s by default) made with ffmpeg.
  std::filesystem::path make_tone(const std::string& name, int seconds = 1, int frequency = 440) const {
    auto path = root_ / name;
    auto out = platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                       "sine=frequency=" + std::to_string(frequency) + ":duration=" +
                                           std::to_string(seconds),
                                       "-y", path.string()});
    EXPECT_TRUE(out.ok() && out->exit_code == 0) << (out.ok() ? out->stderr_text : out.error().full_text());
    return path;
  }

 private:
  tamber::testing::TempDir temp_;
  const std::filesystem::path& root_ = temp_.path();
};

}  // namespace tamber::mpv::testing
