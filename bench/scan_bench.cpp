// Folder-scan throughput over 10,000 small generated files (warm cache): a first
// import and a rescan of the unchanged folder with scan_folder, against a bare
// TagLib read loop over the same files in the same run.
//
//   scan_bench [file-count]     (default 10000)

#include <taglib/audioproperties.h>
#include <taglib/fileref.h>
#include <taglib/tag.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "library/folder_scan.h"
#include "library/tag_reader.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

bool generate(const std::string& path, const std::string& codec_args, const std::string& meta) {
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 " +
      codec_args + " " + meta + " '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  char templ[] = "/tmp/tamber-scan-bench-XXXXXX";
  if (::mkdtemp(templ) == nullptr) return 1;
  const fs::path dir = templ;
  const std::string meta =
      "-metadata title=Song -metadata artist=Artist -metadata album=Album -metadata genre=Rock "
      "-metadata date=2001 -metadata track=1 -metadata TAGS='CD; vinyl'";
  struct Template {
    std::string ext;
    std::string args;
  };
  const std::vector<Template> templates{{"flac", "-c:a flac"},
                                        {"mp3", "-c:a libmp3lame -b:a 64k"},
                                        {"ogg", "-c:a libvorbis"},
                                        {"opus", "-c:a libopus"},
                                        {"m4a", "-c:a aac -b:a 64k"}};
  for (const auto& t : templates) {
    if (!generate((dir / ("template." + t.ext)).string(), t.args, meta)) {
      std::fprintf(stderr, "ffmpeg failed for %s\n", t.ext.c_str());
      return 1;
    }
  }
  const fs::path root = dir / "library";
  std::vector<std::string> files;
  for (int i = 0; i < count; ++i) {
    const auto& t = templates[static_cast<std::size_t>(i) % templates.size()];
    const fs::path album = root / ("Artist " + std::to_string(i / 1000)) / ("Album " + std::to_string(i / 20));
    fs::create_directories(album);
    const fs::path file = album / (std::to_string(i % 20 + 1) + " Track " + std::to_string(i) + "." + t.ext);
    fs::copy_file(dir / ("template." + t.ext), file);
    files.push_back(file.string());
  }

  // Warm the page cache and the directory entries.
  (void)tamber::scan_folder(root.string());

  auto start = std::chrono::steady_clock::now();
  std::size_t checksum = 0;
  for (const auto& f : files) {
    TagLib::FileRef ref(f.c_str());
    if (!ref.isNull() && ref.tag() != nullptr) {
      checksum += ref.tag()->title().size() + ref.tag()->artist().size();
      if (ref.audioProperties() != nullptr) checksum += ref.audioProperties()->lengthInMilliseconds();
    }
  }
  const double bare = seconds_since(start);

  start = std::chrono::steady_clock::now();
  std::size_t sequential = 0;
  for (const auto& f : files) sequential += tamber::read_track_tags(f).title.size();
  const double reads = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto first = tamber::scan_folder(root.string());
  const double import_time = seconds_since(start);

  start = std::chrono::steady_clock::now();
  const auto again = tamber::scan_folder(root.string());
  const double rescan_time = seconds_since(start);

  const bool same = first == again && first.size() == files.size();
  std::printf("files: %d (flac, mp3, ogg, opus, m4a; 0.5 s each), threads available: %u\n", count,
              std::thread::hardware_concurrency());
  std::printf("bare TagLib read loop (1 thread): %8.3f s  %9.0f files/s\n", bare, count / bare);
  std::printf("read_track_tags loop (1 thread):  %8.3f s  %9.0f files/s  (%.2fx bare)\n", reads,
              count / reads, reads / bare);
  std::printf("scan_folder, first import:        %8.3f s  %9.0f files/s  (%.2fx bare)\n", import_time,
              count / import_time, import_time / bare);
  std::printf("scan_folder, rescan:              %8.3f s  %9.0f files/s  (%.2fx bare)\n", rescan_time,
              count / rescan_time, rescan_time / bare);
  std::printf("results identical: %s (checksums %zu %zu)\n", same ? "yes" : "NO", checksum, sequential);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return same ? 0 : 1;
}
