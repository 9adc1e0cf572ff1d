#pragma once
// Test fixtures: a temporary folder per test and short audio files generated
// with ffmpeg at test time (no audio is committed).

#include <map>
#include <string>
#include <vector>

#include "support/temp_dir.h"

namespace tamber::testing {

// One generated file per format: container/codec options by file extension.
struct FixtureFormat {
  std::string extension;            // "flac", "mp3", "m4a", ...
  std::vector<std::string> options; // codec and muxer options for ffmpeg
};
// The formats the library reads, keyed by a short name ("flac", "m4a-alac", ...).
const std::map<std::string, FixtureFormat>& fixture_formats();

// Generates `path` (1.5 s of a sine tone) with the given -metadata pairs; the
// container comes from the format. Fails the current test on error.
void make_audio(const std::string& path, const FixtureFormat& format,
                const std::vector<std::pair<std::string, std::string>>& metadata = {},
                const std::vector<std::string>& extra = {});

// Runs ffmpeg quietly with the given arguments; fails the current test on error.
void run_ffmpeg(const std::vector<std::string>& args);

// Writes `contents` to `path`, creating folders on the way.
void write_file(const std::string& path, const std::string& contents);
std::string read_file(const std::string& path);

}  // namespace tamber::testing
