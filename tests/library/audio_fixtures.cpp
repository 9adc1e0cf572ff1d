/*
 * Makes the audio files for the tests by running ffmpeg, which must be on the search path, and
 * offers plain byte-for-byte file helpers. std::system hands one string to a shell, so
 * caller-supplied arguments pass through quote() first.
 */
#include "library/audio_fixtures.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace tamber::testing {
namespace {

// Wraps text in single quotes for the shell. A quote inside closes the string, adds an escaped
// quote and opens it again, so it's becomes 'it'\''s'.
std::string quote(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

}  // namespace

const std::map<std::string, FixtureFormat>& fixture_formats() {
  // The two m4a entries share an extension, which is why the key is a separate name. WAV, AIFF and
  // AAC get an ID3v2 tag only because -write_id3v2 asks for it.
  static const std::map<std::string, FixtureFormat> formats{
      {"flac", {"flac", {"-c:a", "flac", "-sample_fmt", "s32", "-bits_per_raw_sample", "24"}}},
      {"mp3", {"mp3", {"-c:a", "libmp3lame", "-b:a", "64k"}}},
      {"opus", {"opus", {"-c:a", "libopus", "-b:a", "32k"}}},
      {"ogg", {"ogg", {"-c:a", "libvorbis", "-q:a", "0"}}},
      {"m4a-aac", {"m4a", {"-c:a", "aac", "-b:a", "64k"}}},
      {"m4a-alac", {"m4a", {"-c:a", "alac", "-sample_fmt", "s16p"}}},
      {"wav", {"wav", {"-c:a", "pcm_s16le", "-write_id3v2", "1"}}},
      {"aiff", {"aiff", {"-c:a", "pcm_s16be", "-write_id3v2", "1", "-id3v2_version", "4"}}},
      {"aac", {"aac", {"-c:a", "aac", "-b:a", "64k", "-write_id3v2", "1"}}},
  };
  return formats;
}

void make_audio(const std::string& path, const FixtureFormat& format,
                const std::vector<std::pair<std::string, std::string>>& metadata,
                const std::vector<std::string>& extra) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1.5";
  for (const auto& o : format.options) cmd += " " + quote(o);
  for (const auto& o : extra) cmd += " " + quote(o);
  for (const auto& [k, v] : metadata) cmd += " -metadata " + quote(k + "=" + v);
  // ffmpeg calls the container "ipod" for m4a and "adts" for aac; the other extensions are also
  // its format names.
  cmd += " -f " + quote(format.extension == "m4a" ? "ipod" : format.extension == "aac" ? "adts" : format.extension);
  cmd += " " + quote(path);
  // A failed assertion leaves only this function, so the caller runs on without the file.
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void run_ffmpeg(const std::vector<std::string>& args) {
  std::string cmd = "ffmpeg -nostdin -hide_banner -loglevel error -y";
  for (const auto& a : args) cmd += " " + quote(a);
  ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
}

void write_file(const std::string& path, const std::string& contents) {
  std::filesystem::create_directories(std::filesystem::path(path).parent_path());
  std::ofstream out(path, std::ios::binary);
  out << contents;
}

std::string read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  // A file that cannot be opened reads as empty text.
  ss << in.rdbuf();
  return ss.str();
}

}  // namespace tamber::testing
