// Folder-scan throughput over 10,000 small generated files (warm page cache): a
// first import and a rescan of the unchanged folder, each the folder scan with
// the scan cache followed by the upsert into a fresh library.sqlite (as the
// scan_library command does), against a bare TagLib read loop over the same
// files on as many threads as the scan uses (8 where there are 8) in the same
// run. The three are measured side by side in several rounds (the machine may
// be shared), and the ratios are reported per round with their range, in wall
// time and in the processor time of all threads, which a busy machine
// disturbs less; the load average is printed before and after.
//
//   scan_bench [file-count] [rounds]     (defaults 10000, 5)

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <algorithm>
#include <optional>

#include <sys/resource.h>

#include <fmt/format.h>

#include "bare_tag_reads.h"
#include "db/database.h"
#include "db/scan_sync.h"
#include "library/folder_scan.h"
#include "library/scan_cache.h"
#include "library/tag_reader.h"
#include "shared/runtime.h"

namespace fs = std::filesystem;

namespace {

double seconds_since(std::chrono::steady_clock::time_point start) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Processor time of the whole process so far, user and system.
double cpu_seconds() {
  struct rusage u;
  ::getrusage(RUSAGE_SELF, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

std::string load_average() {
  std::FILE* f = std::fopen("/proc/loadavg", "r");
  if (f == nullptr) return "?";
  char line[128] = {};
  const bool ok = std::fgets(line, sizeof line, f) != nullptr;
  std::fclose(f);
  std::string text = ok ? line : "?";
  // The three averages only.
  std::size_t end = 0;
  for (int fields = 0; fields < 3 && end != std::string::npos; ++fields) end = text.find(' ', end + 1);
  return text.substr(0, end);
}

bool generate(const std::string& path, const std::string& codec_args, const std::string& meta) {
  const std::string cmd =
      "ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=0.5 " +
      codec_args + " " + meta + " '" + path + "'";
  return std::system(cmd.c_str()) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const int count = argc > 1 ? std::atoi(argv[1]) : 10000;
  const int rounds = std::max(1, argc > 2 ? std::atoi(argv[2]) : 5);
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
  for (const auto& f : files) checksum += tamber::bench::bare_tag_read(f);
  const double bare = seconds_since(start);

  // The scan's own thread count.
  const unsigned thread_count = std::clamp(std::thread::hardware_concurrency(), 1u, 8u);
  struct Cost {
    double wall = 0, cpu = 0;
  };
  auto bare_on_threads = [&] {
    const double c0 = cpu_seconds();
    const auto t0 = std::chrono::steady_clock::now();
    (void)tamber::bench::bare_tag_reads(files, thread_count);
    return Cost{seconds_since(t0), cpu_seconds() - c0};
  };

  start = std::chrono::steady_clock::now();
  std::size_t sequential = 0;
  for (const auto& f : files) sequential += tamber::read_track_tags(f).title.size();
  const double reads = seconds_since(start);

  const fs::path db_path = dir / "library.sqlite";
  const fs::path cache_path = dir / std::string(tamber::library::kScanCacheFileName);
  struct Timed {
    double scan = 0, sync = 0, cpu = 0;
    double total() const { return scan + sync; }
  };
  // One scan_library: the folder scan with the cache, then the upsert. The
  // cache lives for the call, as in the command.
  auto import = [&](bool with_cache, std::vector<tamber::Track>& out) {
    Timed t;
    const double c0 = cpu_seconds();
    auto s0 = std::chrono::steady_clock::now();
    {
      std::optional<tamber::library::ScanCache> cache;
      if (with_cache) cache.emplace(cache_path);
      out = tamber::scan_folder(root.string(), cache ? &*cache : nullptr);
    }
    t.scan = seconds_since(s0);
    s0 = std::chrono::steady_clock::now();
    if (!tamber::db::insert_library_root(db_path, root.string()).ok() ||
        !tamber::db::sync_scanned_tracks(db_path, root.string(), out).ok())
      std::exit(1);
    t.sync = seconds_since(s0);
    t.cpu = cpu_seconds() - c0;
    return t;
  };
  auto fresh_library = [&] {
    std::error_code ec;
    fs::remove(db_path, ec);
    fs::remove(cache_path, ec);
    if (!tamber::db::init_database(db_path).ok()) std::exit(1);
  };

  fresh_library();
  std::vector<tamber::Track> uncached, first, again;
  const Timed plain = import(false, uncached);

  std::printf("files: %d (flac, mp3, ogg, opus, m4a; 0.5 s each), threads available: %u, used: %u\n", count,
              std::thread::hardware_concurrency(), thread_count);
  std::printf("load average before: %s\n", load_average().c_str());
  std::printf("bare TagLib read loop, 1 thread:   %8.3f s\n", bare);
  std::printf("read_track_tags loop, 1 thread:    %8.3f s   (%.2fx bare)\n", reads, reads / bare);
  std::printf("scan without the cache:            %8.3f s   (folder scan %.3f s, upsert %.3f s)\n", plain.total(),
              plain.scan, plain.sync);
  std::printf("round  bare (cpu)                first scan = scan + upsert (cpu)   rescan = scan + upsert (cpu)     "
              "first/bare  rescan/first\n");
  bool same = true;
  std::vector<double> first_ratios, rescan_ratios, first_cpu_ratios, rescan_cpu_ratios;
  for (int r = 0; r < rounds; ++r) {
    const Cost bare = bare_on_threads();
    fresh_library();
    const Timed import_time = import(true, first);
    const Timed rescan_time = import(true, again);
    same = same && first == again && first == uncached && first.size() == files.size();
    first_ratios.push_back(import_time.total() / bare.wall);
    rescan_ratios.push_back(rescan_time.total() / import_time.total());
    first_cpu_ratios.push_back(import_time.cpu / bare.cpu);
    rescan_cpu_ratios.push_back(rescan_time.cpu / import_time.cpu);
    std::printf("%5d  %6.3f s (%6.3f s)      %6.3f s = %.3f + %.3f (%6.3f s)   %6.3f s = %.3f + %.3f (%6.3f s)    "
                "%5.2fx      %5.2fx\n",
                r + 1, bare.wall, bare.cpu, import_time.total(), import_time.scan, import_time.sync, import_time.cpu,
                rescan_time.total(), rescan_time.scan, rescan_time.sync, rescan_time.cpu, first_ratios.back(),
                rescan_ratios.back());
  }
  auto range = [](std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return fmt::format("{:.2f}x .. {:.2f}x (median {:.2f}x)", v.front(), v.back(), v[v.size() / 2]);
  };
  std::printf("first scan / bare TagLib on %u threads: %s; goal <= 1.3x (was 2.6x)\n", thread_count,
              range(first_ratios).c_str());
  std::printf("rescan / first scan:                   %s; goal <= 0.25x (was 1x)\n", range(rescan_ratios).c_str());
  std::printf("in processor time: first / bare %s, rescan / first %s\n", range(first_cpu_ratios).c_str(),
              range(rescan_cpu_ratios).c_str());
  std::printf("load average after: %s\n", load_average().c_str());
  std::printf("results identical: %s (checksums %zu %zu)\n", same ? "yes" : "NO", checksum, sequential);

  std::error_code ec;
  fs::remove_all(dir, ec);
  return same ? 0 : 1;
}
