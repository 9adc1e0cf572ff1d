// Large libraries through the real program: tamber-http-shell over loopback
// HTTP on generated libraries of 10,000 and 100,000 tracks (overrides on a
// tenth, twelve playlists, two of them smart). Each measure is printed beside
// its goal and its reference, measured in the same run:
//   - an edit that answers the library, and bootstrap_app_state after start;
//   - start-up to the "listening" line against load_bootstrap_payload alone;
//   - resident memory after start, after 20 edits and after 50 more;
//   - play_track on a cold shell against mpv started by hand until its
//     socket answers.
//
//   large_library_bench [runs] [playback|startup|cost|scan [before-binary]]
//   large_library_bench tracks compare before-binary
//   large_library_bench tracks make library.sqlite
//     runs: default 5; medians are shown, and the range for play_track.
//     Wall times come with CPU times (user + system of the measured process,
//     every thread), which a loaded machine disturbs less.
//     playback: only the play_track row, with every run's figures (given
//       another build, play_track on it takes its turn).
//     startup: only the start-up row at 100k and the first
//       bootstrap_app_state, load_bootstrap_payload and a start taking turns
//       (given another build, a start of it too), with every run's figures
//       and the ranges.
//     cost [before-binary|-] [100k|300k|100k+loudness]: at 100k, 300k and
//       100k with a loudness row per track (or the one named), `runs`
//       rounds of an edit that answers the library, a bare server sending the
//       same bytes (read by this client and by curl), the sqlite3 shell
//       running the library query and (given another build of the shell) the
//       same edit on that build over a copy of the library, taking turns;
//       medians, the answers compared byte for byte, and resident memory
//       after 20 edits and 100 more.
//     scan: `runs` interleaved rounds of a first scan_library of 100,000
//       files against a bare TagLib loop over them on 6 threads, and an
//       unchanged rescan of 30,000 against `find -printf` walking them
//       (given another build, the same on it, answers and rows compared);
//       then resident memory of a shell just after its first scan of the
//       100,000, after 20 edits and after 100 more.
//     make: only writes the generated library of `tracks` to the file, for
//       a shell started by hand (a profiler's, say).
//     compare: a run of library commands on this build and on another,
//       each over a copy of one library of `tracks`, answer by answer, and
//       the rows they leave in the file.

#include <fcntl.h>
#include <spawn.h>
#include <sys/resource.h>
#include <time.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <netinet/in.h>
#include <arpa/inet.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "bare_tag_reads.h"
#include "db/library_query.h"
#include "db/settings_store.h"
#include "bench_stats.h"
#include "generated_library.h"
#include "platform/child_process.h"
#include "platform/process_info.h"
#include "shared/model/bootstrap.h"
#include "shared/runtime.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tamber::bench::load_average;
using tamber::bench::median;

double ms_since(Clock::time_point start) {
  return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Milliseconds of CPU time on `clock` (a process's or a thread's).
double cpu_ms(clockid_t clock) {
  timespec t{};
  if (::clock_gettime(clock, &t) != 0) return 0;
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

// Times of day written by the database differ between two runs a second
// apart; everything else must match byte for byte.
std::string without_times(const std::string& s) {
  static const std::regex stamp(R"(\d{4}-\d\d-\d\d[ T]\d\d:\d\d:\d\d)");
  return std::regex_replace(s, stamp, "<time>");
}

// A measure's wall and CPU milliseconds, one pair per round.
struct Timed {
  std::vector<double> wall, cpu;
  void add(double w, double c) {
    wall.push_back(w);
    cpu.push_back(c);
  }
  double ms() const { return median(wall); }
  double cpu_ms() const { return median(cpu); }
};

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "large_library_bench: %s\n", what.c_str());
  std::exit(1);
}

// A private tree: share/ (XDG_DATA_HOME), run/, config/ with an mpv.conf that
// needs no sound device.
struct Tree {
  fs::path root;
  Tree() {
    std::string tmpl = (fs::temp_directory_path() / "tamber-large-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("mkdtemp");
    root = tmpl;
    fs::create_directories(data_dir());
    fs::create_directories(root / "run");
    fs::permissions(root / "run", fs::perms::owner_all);
    fs::create_directories(root / "config/mpv");
    std::ofstream(root / "config/mpv/mpv.conf") << "ao=null\nvo=null\n";
  }
  ~Tree() {
    std::error_code ec;
    fs::remove_all(root, ec);
  }
  fs::path data_dir() const { return root / "share/com.corvinhatch.tamber"; }
  std::vector<std::string> env() const {
    return {"XDG_DATA_HOME=" + (root / "share").string(), "XDG_RUNTIME_DIR=" + (root / "run").string(),
            "XDG_CONFIG_HOME=" + (root / "config").string(), "HOME=" + root.string(),
            std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
  }
};

// Children are started with posix_spawn, never fork: a fork marks every
// page of this process copy-on-write, and the next answer read into the
// client's buffer then takes a fault per page (on a virtual machine that is
// hundreds of milliseconds per answer), which would be counted as the
// server's time.
pid_t spawn(const std::vector<std::string>& argv, const std::vector<std::string>& env, int* stdout_fd,
            bool quiet = false) {
  int out[2] = {-1, -1};
  if (!quiet && ::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
  std::vector<char*> args, envp;
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  } else {
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
  }
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t none;
  sigemptyset(&none);
  posix_spawnattr_setsigmask(&attr, &none);
  posix_spawnattr_setpgroup(&attr, 0);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETPGROUP);
  pid_t pid = -1;
  const int failed = ::posix_spawnp(&pid, args[0], &actions, &attr, args.data(), envp.data());
  posix_spawnattr_destroy(&attr);
  posix_spawn_file_actions_destroy(&actions);
  if (failed != 0) fail("could not start " + argv[0]);
  if (!quiet) ::close(out[1]);
  if (stdout_fd) {
    *stdout_fd = out[0];
  } else if (!quiet) {
    ::close(out[0]);
  }
  return pid;
}

void end_group(pid_t pid) {
  ::kill(-pid, SIGKILL);
  int status = 0;
  ::waitpid(pid, &status, 0);
}

std::size_t rss_kib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::strtoull(line.c_str() + 6, nullptr, 10);
  return 0;
}

class Shell {
 public:
  explicit Shell(const Tree& tree, const std::string& binary = TAMBER_HTTP_SHELL) {
    const auto start = Clock::now();
    pid_ = spawn({binary, "--port", "0", "--secret-store", "memory"}, tree.env(), &out_);
    std::string line;
    for (char c; ::read(out_, &c, 1) == 1 && c != '\n';) line += c;
    ready_ms = ms_since(start);
    static const std::regex pattern(R"(^listening on http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)$)");
    std::smatch m;
    if (!std::regex_match(line, m, pattern)) fail("the shell did not start: " + line);
    port_ = std::stoi(m[1]);
    token_ = m[2];
    if (::clock_getcpuclockid(pid_, &cpu_clock_) != 0) fail("no CPU clock of the shell");
  }
  // A client of another server on loopback, whose CPU time `cpu_clock`
  // counts.
  Shell(int port, clockid_t cpu_clock) : port_(port), cpu_clock_(cpu_clock) {}
  ~Shell() {
    if (pid_ < 0) return;
    end_group(pid_);
    ::close(out_);
  }

  // Milliseconds of one call; the answer must be 200. The answer is read
  // into a buffer kept across calls and mapped before any call is timed, so
  // that the client's own first touch of tens of megabytes is not counted as
  // the shell's time.
  // The server's CPU time (user + system, every thread of it) and this
  // client's during the call are kept as last_cpu_ms and last_client_cpu_ms.
  double invoke(const std::string& command, const std::string& args, std::size_t* bytes = nullptr) {
    const double cpu_before = cpu_ms(cpu_clock_), client_before = cpu_ms(CLOCK_THREAD_CPUTIME_ID);
    const auto start = Clock::now();
    const int status = post("/invoke/" + command, args);
    const double ms = ms_since(start);
    last_cpu_ms = cpu_ms(cpu_clock_) - cpu_before;
    last_client_cpu_ms = cpu_ms(CLOCK_THREAD_CPUTIME_ID) - client_before;
    if (status != 200) fail(command + " failed: " + std::to_string(status) + " " + body().substr(0, 300));
    if (bytes) *bytes = length_;
    return ms;
  }
  // The status of one call, whatever it is.
  int call(const std::string& command, const std::string& args) { return post("/invoke/" + command, args); }
  std::size_t rss() const { return rss_kib(pid_); }
  // The shell's CPU time since it started.
  double cpu_ms_so_far() const { return cpu_ms(cpu_clock_); }
  // The last answer's body.
  std::string body() const { return std::string(body_view()); }
  std::string_view body_view() const { return {buffer_.get(), length_}; }

  double ready_ms = 0;
  double last_cpu_ms = 0, last_client_cpu_ms = 0;

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int port_ = 0;
  std::string token_;
  clockid_t cpu_clock_ = CLOCK_PROCESS_CPUTIME_ID;
  // The answer's bytes, read straight into a buffer that holds the largest
  // answer, as a client that knows the length reads them: one copy out of
  // the kernel, no piece moved again. Huge pages, written once here: on a
  // virtual machine the first write to each small page, and again the
  // kernel's first write to it, costs microseconds.
  static constexpr std::size_t kBufferBytes = 256u << 20;
  struct FreeLarge {
    void operator()(char* p) const { tamber::platform::free_large(p, kBufferBytes); }
  };
  std::unique_ptr<char[], FreeLarge> buffer_ = [] {
    std::unique_ptr<char[], FreeLarge> b(static_cast<char*>(tamber::platform::allocate_large(kBufferBytes)));
    std::memset(b.get(), 0, kBufferBytes);
    return b;
  }();
  std::size_t length_ = 0;

  // One HTTP/1.1 request on a fresh loopback connection; answers the status
  // and leaves the body in buffer_.
  int post(const std::string& target, const std::string& args) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
    const std::string request = fmt::format(
        "POST {} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tamber-Token: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n{}",
        target, port_, token_, args.size(), args);
    for (std::size_t sent = 0; sent < request.size();) {
      const ssize_t n = ::send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) fail("send");
      sent += static_cast<std::size_t>(n);
    }
    // The head, and whatever of the body came with it, into the buffer.
    length_ = 0;
    std::size_t have = 0, head_end = std::string::npos;
    while (head_end == std::string::npos) {
      const ssize_t n = ::recv(fd, buffer_.get() + have, std::min<std::size_t>(1 << 16, kBufferBytes - have), 0);
      if (n <= 0) break;
      have += static_cast<std::size_t>(n);
      const auto end = std::string_view(buffer_.get(), have).find("\r\n\r\n");
      if (end != std::string_view::npos) head_end = end + 4;
    }
    if (head_end == std::string::npos) {
      ::close(fd);
      return 0;
    }
    const std::string head(buffer_.get(), head_end);
    status_line_ = head.substr(0, head.find("\r\n"));
    static const std::regex content_length(R"(\r\nContent-Length: ([0-9]+)\r\n)", std::regex::icase);
    std::smatch m;
    const std::size_t length = std::regex_search(head, m, content_length) ? std::stoull(m[1]) : 0;
    if (length > kBufferBytes) fail("an answer larger than the client's buffer");
    length_ = have - head_end;
    std::memmove(buffer_.get(), buffer_.get() + head_end, length_);
    // The rest straight into place, in calls of a few megabytes: one call
    // waiting for the whole body (MSG_WAITALL) would leave the receive window
    // at its first size, as the kernel grows it only between calls.
    while (length_ < length) {
      const ssize_t n = ::recv(fd, buffer_.get() + length_, std::min<std::size_t>(length - length_, 4u << 20), 0);
      if (n <= 0) break;
      length_ += static_cast<std::size_t>(n);
    }
    ::close(fd);
    int status = 0;
    std::sscanf(status_line_.c_str(), "HTTP/1.%*d %d", &status);
    if (length_ != length) return 0;
    return status;
  }
  std::string status_line_;
};

std::string quoted(const std::string& s) { return "\"" + s + "\""; }

struct SizeFigures {
  double load_alone = 0, uncached_answer = 0, startup = 0, first_bootstrap = 0;
  std::size_t answer_bytes = 0;
  std::map<std::string, double> edits;
  double edit_worst = 0;
  std::size_t rss_start = 0, rss_20 = 0, rss_70 = 0;
};

SizeFigures measure_size(int tracks, int runs) {
  SizeFigures f;
  Tree tree;
  const fs::path db = tree.data_dir() / "library.sqlite";
  tamber::bench::build_library(db, tracks);

  std::vector<double> load, answer;
  for (int r = 0; r < runs; ++r) {
    auto start = Clock::now();
    auto payload = tamber::db::load_bootstrap_payload(db, tamber::db::load_settings(db).value());
    load.push_back(ms_since(start));
    if (!payload.ok()) fail(payload.error().message());
    const std::string json = tamber::bootstrap_payload_response(*payload);
    answer.push_back(ms_since(start));
    f.answer_bytes = json.size();
  }
  f.load_alone = median(load);
  f.uncached_answer = median(answer);

  std::vector<double> startups, firsts;
  for (int r = 0; r < std::max(1, runs / 2); ++r) {
    Shell shell(tree);
    startups.push_back(shell.ready_ms);
    firsts.push_back(shell.invoke("bootstrap_app_state", "{}"));
  }
  f.startup = median(startups);
  f.first_bootstrap = median(firsts);

  Shell shell(tree);
  f.rss_start = shell.rss();
  const auto path = [&](int i) { return quoted(tamber::bench::generated_track_path((i * 7919) % tracks)); };
  std::vector<double> ratings;
  for (int i = 0; i < 20; ++i) {
    const double ms = shell.invoke("set_track_rating", fmt::format(R"({{"path":{},"rating":{}}})", path(i), i % 5 + 1));
    ratings.push_back(ms);
    f.edit_worst = std::max(f.edit_worst, ms);
  }
  f.edits["set_track_rating"] = median(ratings);
  f.rss_20 = shell.rss();

  std::map<std::string, std::vector<double>> timed;
  for (int i = 20; i < 70; ++i) {
    std::string command, args;
    switch (i % 5) {
      case 0:
        command = "set_track_favorite";
        args = fmt::format(R"({{"path":{},"favorite":{}}})", path(i), i % 2 ? "true" : "false");
        break;
      case 1:
        command = "save_track_bpm";
        args = fmt::format(R"({{"path":{},"bpm":{},"mode":"tamber_only"}})", path(i), 100 + i);
        break;
      case 2:
        command = "append_tracks_to_playlist";
        args = fmt::format(R"({{"playlistId":"1","trackPaths":[{}]}})", path(i));
        break;
      case 3:
        command = "set_album_primary_genre";
        args = fmt::format(R"({{"album":"Album {:05}","albumArtist":"Artist {:04}","primaryGenre":"Dub"}})",
                           (i * 7919 % tracks) / 12, (i * 7919 % tracks) / 120);
        break;
      default:
        command = "save_album_genre";
        args = fmt::format(R"({{"album":"Album {:05}","albumArtist":null,"trackPaths":[{}],"genre":"Ska",)"
                           R"("mode":"tamber_only"}})",
                           (i * 7919 % tracks) / 12, path(i));
        break;
    }
    const double ms = shell.invoke(command, args);
    timed[command].push_back(ms);
    f.edit_worst = std::max(f.edit_worst, ms);
  }
  for (auto& [command, v] : timed) f.edits[command] = median(v);
  f.rss_70 = shell.rss();
  return f;
}

// Start-up against load_bootstrap_payload alone, taking turns so that both
// see the same load on the machine; then the first bootstrap_app_state of
// the started shell. Given another build, a start of it takes its turn too.
void measure_startup(int tracks, int runs, const std::string& before_binary) {
  Tree tree, before_tree;
  const fs::path db = tree.data_dir() / "library.sqlite";
  tamber::bench::build_library(db, tracks);
  const bool before = !before_binary.empty();
  if (before) fs::copy_file(db, before_tree.data_dir() / "library.sqlite");
  fmt::print("{} rounds; load average before: {}\n", runs, load_average());
  std::vector<double> load;
  Timed startup, bootstrap, startup_before, bootstrap_before;
  bool same = true;
  // A start and its first bootstrap_app_state; the CPU of the start is the
  // shell's until it is ready.
  const auto start = [](const Tree& t, const std::string& binary, Timed& ready, Timed& first) {
    Shell shell(t, binary);
    ready.add(shell.ready_ms, shell.cpu_ms_so_far());
    first.add(shell.invoke("bootstrap_app_state", "{}"), shell.last_cpu_ms);
    return without_times(shell.body());
  };
  for (int r = 0; r < runs; ++r) {
    std::string now_answer, before_answer;
    for (int k = 0; k < 3; ++k) {
      switch ((r + k) % 3) {
        case 0: {
          const auto begin = Clock::now();
          auto payload = tamber::db::load_bootstrap_payload(db, tamber::db::load_settings(db).value());
          load.push_back(ms_since(begin));
          if (!payload.ok()) fail(payload.error().message());
          break;
        }
        case 1:
          now_answer = start(tree, TAMBER_HTTP_SHELL, startup, bootstrap);
          break;
        default:
          if (before) before_answer = start(before_tree, before_binary, startup_before, bootstrap_before);
          break;
      }
    }
    if (before) same = same && now_answer == before_answer;
    fmt::print("run {}: start-up {:.1f} ms (CPU {:.1f}), first bootstrap_app_state {:.1f} ms (CPU {:.1f}){}; "
               "load_bootstrap_payload {:.1f} ms; load {}\n",
               r + 1, startup.wall.back(), startup.cpu.back(), bootstrap.wall.back(), bootstrap.cpu.back(),
               before ? fmt::format("; before: start-up {:.1f} ms (CPU {:.1f}), bootstrap {:.1f} ms (CPU {:.1f})",
                                    startup_before.wall.back(), startup_before.cpu.back(),
                                    bootstrap_before.wall.back(), bootstrap_before.cpu.back())
                      : "",
               load.back(), load_average());
  }
  const auto range = [](const std::vector<double>& v) {
    const auto [lo, hi] = std::minmax_element(v.begin(), v.end());
    return fmt::format("{:.0f}-{:.0f}", *lo, *hi);
  };
  fmt::print("start-up to ready, {}: median {:.1f} ms ({}; CPU {:.1f} ms), load_bootstrap_payload {:.1f} ms ({}): "
             "{:.2f}x (goal <= 1.2x)\n",
             tracks, startup.ms(), range(startup.wall), startup.cpu_ms(), median(load), range(load),
             startup.ms() / median(load));
  fmt::print("first bootstrap_app_state: median {:.1f} ms ({}; CPU {:.1f} ms)\n", bootstrap.ms(),
             range(bootstrap.wall), bootstrap.cpu_ms());
  if (before) {
    fmt::print("  the build before: start-up {:.1f} ms ({}; CPU {:.1f} ms, {:.2f}x the load), first "
               "bootstrap_app_state {:.1f} ms ({}; CPU {:.1f} ms)\n",
               startup_before.ms(), range(startup_before.wall), startup_before.cpu_ms(),
               startup_before.ms() / median(load), bootstrap_before.ms(), range(bootstrap_before.wall),
               bootstrap_before.cpu_ms());
    fmt::print("  answers identical to the build before: {}\n", same ? "yes" : "NO");
  }
  fmt::print("load average after: {}\n", load_average());
}

// Until a fresh connection to the socket answers a request.
bool socket_answers(const std::string& socket_path) {
  const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_un addr{};
  addr.sun_family = AF_UNIX;
  std::snprintf(addr.sun_path, sizeof addr.sun_path, "%s", socket_path.c_str());
  bool ok = false;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0) {
    const std::string request = "{\"command\":[\"get_property\",\"idle-active\"]}\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      std::string reply;
      char buf[512];
      while (reply.find("\"error\"") == std::string::npos) {
        const ssize_t n = ::read(fd, buf, sizeof buf);
        if (n <= 0) break;
        reply.append(buf, static_cast<std::size_t>(n));
      }
      ok = reply.find("\"error\"") != std::string::npos;
    }
  }
  ::close(fd);
  return ok;
}

// Waits until no `mpv --version` of this session runs: the shell's version
// probe outlives a shell that is ended at once, and would otherwise run beside
// the next measure.
void wait_for_version_probes() {
  const pid_t session = ::getsid(0);
  const auto start = Clock::now();
  for (;;) {
    bool found = false;
    for (const auto& entry : fs::directory_iterator("/proc")) {
      const std::string name = entry.path().filename().string();
      if (name.find_first_not_of("0123456789") != std::string::npos) continue;
      const pid_t pid = std::atoi(name.c_str());
      if (::getsid(pid) != session) continue;
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmdline.ends_with(std::string("mpv\0--version\0", 14))) found = true;
    }
    if (!found || ms_since(start) > 5000) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

struct PlaybackFigures {
  double play_track = 0, by_hand = 0, before = 0;
  double play_lo = 0, play_hi = 0, hand_lo = 0, hand_hi = 0;
};

// play_track on a cold shell against mpv started by hand until its socket
// answers (and, given another build, play_track on a cold shell of it),
// taking turns.
PlaybackFigures measure_playback(int runs, bool each = false, const std::string& before_binary = "") {
  PlaybackFigures f;
  Tree tree;
  const fs::path tone = tree.root / "tone.wav";
  auto made = tamber::platform::run_captured({"ffmpeg", "-hide_banner", "-loglevel", "error", "-f", "lavfi", "-i",
                                               "sine=frequency=440:duration=30", "-y", tone.string()});
  if (!made.ok() || made->exit_code != 0) fail("ffmpeg could not make the tone");
  tamber::bench::build_library(tree.data_dir() / "library.sqlite", 100);

  std::vector<double> shell_ms, hand_ms, before_ms;
  for (int r = 0; r < runs; ++r) {
    {
      Shell shell(tree);
      shell_ms.push_back(shell.invoke("play_track", fmt::format(R"({{"path":{}}})", quoted(tone.string()))));
    }
    wait_for_version_probes();
    if (!before_binary.empty()) {
      {
        Shell shell(tree, before_binary);
        before_ms.push_back(shell.invoke("play_track", fmt::format(R"({{"path":{}}})", quoted(tone.string()))));
      }
      wait_for_version_probes();
    }
    const std::string socket = (tree.root / "run" / fmt::format("by-hand-{}.sock", r)).string();
    const auto start = Clock::now();
    const pid_t mpv = spawn({"mpv", "--idle", "--input-ipc-server=" + socket}, tree.env(), nullptr);
    while (!socket_answers(socket)) {
      if (ms_since(start) > 10000) fail("mpv started by hand never answered");
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    hand_ms.push_back(ms_since(start));
    end_group(mpv);
    if (each)
      fmt::print("run {}: play_track {:.1f} ms{}, mpv by hand {:.1f} ms; load {}\n", r + 1, shell_ms.back(),
                 before_ms.empty() ? "" : fmt::format(" (the build before {:.1f} ms)", before_ms.back()),
                 hand_ms.back(), load_average());
  }
  f.play_track = median(shell_ms);
  f.before = median(before_ms);
  f.by_hand = median(hand_ms);
  std::tie(f.play_lo, f.play_hi) = std::pair(*std::min_element(shell_ms.begin(), shell_ms.end()),
                                             *std::max_element(shell_ms.begin(), shell_ms.end()));
  std::tie(f.hand_lo, f.hand_hi) = std::pair(*std::min_element(hand_ms.begin(), hand_ms.end()),
                                             *std::max_element(hand_ms.begin(), hand_ms.end()));
  return f;
}

void row(const std::string& measure, const std::string& small, const std::string& large, const std::string& goal,
         const std::string& reference) {
  fmt::print("{:<44} {:>12} {:>12}   {:<34} {}\n", measure, small, large, goal, reference);
}

std::string ms(double v) { return fmt::format("{:.1f} ms", v); }
void play_row(const PlaybackFigures& play) {
  row("play_track on a cold shell", "", ms(play.play_track), "<= 1.25x mpv by hand",
      fmt::format("mpv by hand {} ({:.2f}x); runs {:.0f}-{:.0f} ms against {:.0f}-{:.0f} ms", ms(play.by_hand),
                  play.play_track / play.by_hand, play.play_lo, play.play_hi, play.hand_lo, play.hand_hi));
}

std::string mib(std::size_t kib) { return fmt::format("{:.0f} MB", kib / 1024.0); }


// ---- compare: the same commands on two builds, answer by answer ----------


// The per-track rows of the file, for comparing what the commands left.
std::string stored_rows(const fs::path& db) {
  const std::string sql =
      "SELECT 'p', playlist_id, position, track_path FROM playlist_tracks UNION ALL "
      "SELECT 'o', track_path, bpm, genre FROM track_metadata_overrides UNION ALL "
      "SELECT 'l', track_path, integrated_lufs, NULL FROM track_loudness ORDER BY 1, 2, 3;";
  auto out = tamber::platform::run_captured({"sqlite3", "-batch", "-readonly", db.string(), sql});
  if (!out.ok() || out->exit_code != 0) fail("the sqlite3 shell failed");
  return out->stdout_text;
}

int compare_builds(int tracks, const std::string& before_binary) {
  Tree now_tree, before_tree;
  const fs::path db = now_tree.data_dir() / "library.sqlite";
  tamber::bench::build_library(db, tracks);
  // A loudness row for a track and one for a file the library does not hold.
  auto add = tamber::platform::run_captured(
      {"sqlite3", "-batch", db.string(),
       "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
       "file_modified_at) VALUES ('" + tamber::bench::generated_track_path(3) + "', -9, -1, -5, 1, 1), "
       "('/music/gone.flac', -9, -1, -5, 1, 1);"});
  if (!add.ok() || add->exit_code != 0) fail("the sqlite3 shell failed");
  fs::copy_file(db, before_tree.data_dir() / "library.sqlite");
  const auto path = [&](int i) { return quoted(tamber::bench::generated_track_path(i % tracks)); };
  const std::string gone = quoted("/music/not/in/the/library.flac");
  const std::vector<std::pair<std::string, std::string>> calls = {
      {"bootstrap_app", "{}"},
      {"bootstrap_app_state", "{}"},
      {"set_track_rating", fmt::format(R"({{"path":{},"rating":4}})", path(10))},
      {"set_track_rating", fmt::format(R"({{"path":{},"rating":null}})", path(10))},
      {"set_track_favorite", fmt::format(R"({{"path":{},"favorite":true}})", path(11))},
      {"record_play", fmt::format(R"({{"path":{}}})", path(12))},
      {"save_track_bpm", fmt::format(R"({{"path":{},"bpm":133,"mode":"tamber_only"}})", path(13))},
      {"save_track_bpm", fmt::format(R"({{"path":{},"bpm":99,"mode":"tamber_only"}})", gone)},
      {"set_track_rating", fmt::format(R"({{"path":{},"rating":2}})", path(14))},
      {"adjust_track_bpm", fmt::format(R"({{"path":{},"adjustment":"double"}})", path(15))},
      {"append_tracks_to_playlist", fmt::format(R"({{"playlistId":"1","trackPaths":[{},{}]}})", path(16), gone)},
      {"set_track_rating", fmt::format(R"({{"path":{},"rating":5}})", path(17))},
      {"create_playlist", fmt::format(R"({{"name":"New","trackPaths":[{},{}]}})", path(18), gone)},
      {"rename_playlist", R"({"playlistId":"2","name":"Renamed"})"},
      {"move_playlist_track", R"({"playlistId":"1","fromIndex":0,"toIndex":3})"},
      {"remove_playlist_track", R"({"playlistId":"1","index":1})"},
      {"set_album_primary_genre", R"({"album":"Album 00002","albumArtist":"Artist 0000","primaryGenre":"Dub"})"},
      {"save_album_genre", fmt::format(R"({{"album":"Album 00003","albumArtist":null,"trackPaths":[{},{}],)"
                                       R"("genre":"Ska","mode":"tamber_only"}})",
                                       path(36), gone)},
      {"set_track_favorite", fmt::format(R"({{"path":{},"favorite":false}})", path(11))},
      {"delete_playlist", R"({"playlistId":"3"})"},
      {"set_track_rating", fmt::format(R"({{"path":{},"rating":1}})", path(19))},
      {"bootstrap_app_state", "{}"},
  };
  int raw_same = 0, same_but_times = 0;
  {
    Shell now(now_tree);
    Shell before(before_tree, before_binary);
    for (const auto& [command, args] : calls) {
      const int a = now.call(command, args);
      const std::string answer = now.body();
      const int b = before.call(command, args);
      if (a == b && answer == before.body()) {
        ++raw_same;
      } else if (a == b && without_times(answer) == without_times(before.body())) {
        ++same_but_times;
      } else {
        std::size_t at = 0;
        const std::string& other = before.body();
        while (at < answer.size() && at < other.size() && answer[at] == other[at]) ++at;
        const std::size_t from = at > 120 ? at - 120 : 0;
        fmt::print("{} {}: {} against {}, apart at byte {}:\n  now:    {}\n  before: {}\n", command, args, a, b, at,
                   answer.substr(from, 240), other.substr(from, 240));
        return 1;
      }
    }
  }
  const bool rows_same = stored_rows(db) == stored_rows(before_tree.data_dir() / "library.sqlite");
  fmt::print("{} tracks: {} answers identical byte for byte, {} apart only in the time of day written; "
             "rows left in the file identical: {}\n",
             tracks, raw_same, same_but_times, rows_same ? "yes" : "NO");
  return rows_same ? 0 : 1;
}

// ---- cost: an edit beside the bare bytes and the sqlite3 shell ------------


// A server that only sends `body` as the answer to every request on
// loopback, framed as the shell frames it: the least any server can do. A
// process of its own, as the shell is (this program started again in
// `bare-server` mode), sending from memory of its own that it sent before,
// the whole answer in one call.
class BareServer {
 public:
  BareServer(const Tree& tree, std::string_view body) {
    const fs::path file = tree.root / "bare-answer";
    std::ofstream(file, std::ios::binary).write(body.data(), static_cast<std::streamsize>(body.size()));
    int out = -1;
    pid_ = spawn({"/proc/self/exe", "0", "bare-server", file.string()}, tree.env(), &out);
    std::string line;
    for (char c; ::read(out, &c, 1) == 1 && c != '\n';) line += c;
    ::close(out);
    if (line.rfind("port ", 0) != 0) fail("the bare server did not start: " + line);
    port = std::stoi(line.substr(5));
    if (::clock_getcpuclockid(pid_, &cpu_clock) != 0) fail("no CPU clock of the bare server");
  }
  ~BareServer() { end_group(pid_); }
  int port = 0;
  // The server's CPU time.
  clockid_t cpu_clock = CLOCK_PROCESS_CPUTIME_ID;

 private:
  pid_t pid_ = -1;
};

// The bare server's process: answers every request with the file's bytes.
[[noreturn]] void serve_bare(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  const std::string body((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const std::string head = fmt::format(
      "HTTP/1.1 200 OK\r\nConnection: close\r\nContent-Type: application/json\r\nContent-Length: {}\r\n\r\n",
      body.size());
  tamber::platform::LargeVector<char> answer;
  answer.reserve(head.size() + body.size());
  answer.insert(answer.end(), head.begin(), head.end());
  answer.insert(answer.end(), body.begin(), body.end());
  const int listen_fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::bind(listen_fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(listen_fd, 16) != 0)
    fail("bare server: bind");
  socklen_t len = sizeof addr;
  ::getsockname(listen_fd, reinterpret_cast<sockaddr*>(&addr), &len);
  fmt::print("port {}\n", ntohs(addr.sin_port));
  std::fflush(stdout);
  for (;;) {
    const int fd = ::accept4(listen_fd, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    std::string request;
    char buf[4096];
    std::size_t need = std::string::npos;
    while (need == std::string::npos || request.size() < need) {
      const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
      if (n <= 0) break;
      request.append(buf, static_cast<std::size_t>(n));
      const auto end = request.find("\r\n\r\n");
      if (need == std::string::npos && end != std::string::npos) {
        const auto at = request.find("Content-Length: ");
        need = end + 4 + (at == std::string::npos ? 0 : std::strtoull(request.c_str() + at + 16, nullptr, 10));
      }
    }
    for (std::size_t sent = 0; sent < answer.size();) {
      const ssize_t n = ::send(fd, answer.data() + sent, answer.size() - sent, MSG_NOSIGNAL);
      if (n <= 0) break;
      sent += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
}

// A program run to its end, its output thrown away: its milliseconds and
// its CPU time (user + system).
struct RunFigures {
  double ms = 0, cpu_ms = 0;
};
RunFigures quiet_run(const std::vector<std::string>& argv) {
  std::vector<std::string> env;
  for (char** e = environ; *e; ++e) env.emplace_back(*e);
  const auto start = Clock::now();
  const pid_t pid = spawn(argv, env, nullptr, /*quiet=*/true);
  int status = 0;
  rusage usage{};
  ::wait4(pid, &status, 0, &usage);
  RunFigures f;
  f.ms = ms_since(start);
  f.cpu_ms = (usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
             (usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) fail(argv[0] + " failed");
  return f;
}
double quiet_run_ms(const std::vector<std::string>& argv) { return quiet_run(argv).ms; }

// The sqlite3 shell running the library query over the file, its rows
// thrown away.
RunFigures sqlite_shell(const fs::path& db) {
  return quiet_run({"sqlite3", "-batch", "-readonly", db.string(), tamber::db::library_track_query() + ";"});
}


struct CostFigures {
  // The edit on this build and on the build before (the shell's CPU), the
  // bare server (its CPU; the client's CPU reading it beside), the sqlite3
  // shell and curl reading the bare server (their own CPU).
  Timed edit, before, bare, bare_client, sqlite, curl;
  std::size_t bytes = 0;
  std::size_t rss_20 = 0, rss_120 = 0, before_rss_20 = 0, before_rss_120 = 0;
  bool same = true;
};

std::string edit_args(int i, int tracks) {
  return fmt::format(R"({{"path":{},"rating":{}}})",
                     quoted(tamber::bench::generated_track_path((i * 7919) % tracks)), i % 5 + 1);
}

// `pairs` interleaved rounds of: the edit on this build, the same bytes from
// the bare server, the sqlite3 shell's query, curl reading the bare server,
// and the edit on the build before (when given, on a copy of the same
// library), in turns so that each sees the same load. Then 100 more edits
// for the memory.
CostFigures measure_cost(int tracks, int pairs, const std::string& before_binary, bool loudness = false) {
  CostFigures f;
  Tree tree, before_tree;
  const fs::path db = tree.data_dir() / "library.sqlite";
  tamber::bench::build_library(db, tracks);
  if (loudness) {
    // A measured loudness for every track, as after a whole analysis.
    auto add = tamber::platform::run_captured(
        {"sqlite3", "-batch", db.string(),
         "INSERT INTO track_loudness (track_path, integrated_lufs, true_peak_db, target_gain_db, file_size, "
         "file_modified_at) SELECT path, -9, -1, -5, 1, 1 FROM tracks;"});
    if (!add.ok() || add->exit_code != 0) fail("the sqlite3 shell failed");
  }
  fs::copy_file(db, before_tree.data_dir() / "library.sqlite");
  Shell shell(tree);
  std::optional<Shell> before;
  if (!before_binary.empty()) before.emplace(before_tree, before_binary);
  shell.invoke("bootstrap_app_state", "{}");
  if (before) before->invoke("bootstrap_app_state", "{}");

  // The bytes an edit answers, for the bare server.
  shell.invoke("set_track_rating", edit_args(0, tracks), &f.bytes);
  if (before) before->invoke("set_track_rating", edit_args(0, tracks));
  BareServer bare(tree, shell.body_view());
  Shell bare_client(bare.port, bare.cpu_clock);
  // Every party has moved these bytes once before the rounds.
  bare_client.invoke("set_track_rating", "{}");
  sqlite_shell(db);

  // curl reading the bare server: a client of its own, to tell whether this
  // one reads as fast as a good one (its process start included).
  const std::vector<std::string> curl_argv = {"curl", "-s", "-o", "/dev/null", "-X", "POST", "-d", "{}",
                                              fmt::format("http://127.0.0.1:{}/invoke/set_track_rating", bare.port)};
  quiet_run(curl_argv);
  int edit_no = 1;
  for (int p = 0; p < pairs; ++p) {
    // Each round starts with another of the five.
    for (int k = 0; k < 5; ++k) {
      switch ((p + k) % 5) {
        case 0:
          f.edit.add(shell.invoke("set_track_rating", edit_args(edit_no, tracks)), shell.last_cpu_ms);
          break;
        case 1: {
          const double ms = bare_client.invoke("set_track_rating", "{}");
          f.bare.add(ms, bare_client.last_cpu_ms);
          f.bare_client.add(ms, bare_client.last_client_cpu_ms);
          break;
        }
        case 2: {
          const RunFigures run = sqlite_shell(db);
          f.sqlite.add(run.ms, run.cpu_ms);
          break;
        }
        case 3: {
          const RunFigures run = quiet_run(curl_argv);
          f.curl.add(run.ms, run.cpu_ms);
          break;
        }
        default:
          if (before) f.before.add(before->invoke("set_track_rating", edit_args(edit_no, tracks)), before->last_cpu_ms);
          break;
      }
    }
    if (before) f.same = f.same && before->body_view() == shell.body_view();
    fmt::print("    round {}: edit {:.1f} ms (CPU {:.1f}){}, bare {:.1f} ms (CPU {:.1f} + client {:.1f}), "
               "sqlite3 {:.1f} ms (CPU {:.1f}), curl {:.1f} ms; load {}\n",
               p + 1, f.edit.wall.back(), f.edit.cpu.back(),
               before ? fmt::format(", before {:.1f} ms (CPU {:.1f})", f.before.wall.back(), f.before.cpu.back()) : "",
               f.bare.wall.back(), f.bare.cpu.back(), f.bare_client.cpu.back(), f.sqlite.wall.back(),
               f.sqlite.cpu.back(), f.curl.wall.back(), load_average());
    ++edit_no;
  }

  // Memory: after 20 edits, then after 100 more.
  for (; edit_no < 20; ++edit_no) {
    shell.invoke("set_track_rating", edit_args(edit_no, tracks));
    if (before) before->invoke("set_track_rating", edit_args(edit_no, tracks));
  }
  f.rss_20 = shell.rss();
  if (before) f.before_rss_20 = before->rss();
  for (; edit_no < 120; ++edit_no) {
    shell.invoke("set_track_rating", edit_args(edit_no, tracks));
    if (before) {
      before->invoke("set_track_rating", edit_args(edit_no, tracks));
      f.same = f.same && before->body_view() == shell.body_view();
    }
  }
  f.rss_120 = shell.rss();
  if (before) f.before_rss_120 = before->rss();
  return f;
}


// ---- scan: scan_library beside a bare read loop and the walk -------------

// The reference the first scan is held to: the bare TagLib loop on this many
// threads.
constexpr unsigned kBareThreads = 6;

// `count` files under `root`, copies of a few small ones made by ffmpeg,
// twenty to an album folder and a thousand to an artist folder.
std::vector<std::string> make_music(const fs::path& templates, const fs::path& root, int count) {
  static const std::vector<std::pair<std::string, std::string>> kinds = {
      {"flac", "flac"}, {"mp3", "libmp3lame"}, {"ogg", "libvorbis"}, {"opus", "libopus"}, {"m4a", "aac"}};
  fs::create_directories(templates);
  for (const auto& [ext, codec] : kinds) {
    const fs::path file = templates / ("template." + ext);
    if (fs::exists(file)) continue;
    auto made = tamber::platform::run_captured(
        {"ffmpeg", "-nostdin", "-hide_banner", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
         "sine=frequency=440:duration=0.5", "-c:a", codec, "-metadata", "title=Song", "-metadata", "artist=Artist",
         "-metadata", "album=Album", "-metadata", "genre=Rock", "-metadata", "date=2001", "-metadata", "track=1",
         file.string()});
    if (!made.ok() || made->exit_code != 0) fail("ffmpeg could not make " + file.string());
  }
  std::vector<std::string> files;
  files.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) {
    const auto& ext = kinds[static_cast<std::size_t>(i) % kinds.size()].first;
    const fs::path album = root / fmt::format("Artist {}", i / 1000) / fmt::format("Album {}", i / 20);
    fs::create_directories(album);
    const fs::path file = album / fmt::format("{} Track {}.{}", i % 20 + 1, i, ext);
    fs::copy_file(templates / ("template." + ext), file);
    files.push_back(file.string());
  }
  return files;
}

// What a scan left in the file: every track row and the id sequence, the
// times of day aside.
std::string scanned_rows(const fs::path& db) {
  auto out = tamber::platform::run_captured(
      {"sqlite3", "-batch", "-readonly", db.string(),
       "SELECT * FROM tracks ORDER BY id; SELECT * FROM sqlite_sequence ORDER BY name;"});
  if (!out.ok() || out->exit_code != 0) fail("the sqlite3 shell failed");
  return without_times(out->stdout_text);
}

std::string folder_args(const fs::path& folder) { return fmt::format(R"({{"folder":{}}})", quoted(folder.string())); }

// A first scan of `folder` through a fresh shell of `binary` over an empty
// data folder: the command's milliseconds, its answer and the rows it left.
struct FirstScan {
  double ms = 0;
  std::string answer, rows;
};
FirstScan first_scan(const std::string& binary, const fs::path& folder, bool keep) {
  Tree tree;
  Shell shell(tree, binary);
  FirstScan scan;
  scan.ms = shell.invoke("scan_library", folder_args(folder));
  if (keep) {
    scan.answer = without_times(shell.body());
    scan.rows = scanned_rows(tree.data_dir() / "library.sqlite");
  }
  return scan;
}

// `rounds` interleaved rounds, each starting with another of its measures:
// the bare loop over the 100,000 files, a first scan of them on this build
// (and on the build before, when given), the walk of the 30,000 files with
// find and an unchanged rescan of them on each build, each build keeping its
// own shell and data folder for the rescans. Medians, with the answers and
// rows of the two builds compared.
int measure_scan(int rounds, const std::string& before_binary) {
  Tree music;
  const fs::path big = music.root / "first", small = music.root / "again";
  fmt::print("making 100,000 and 30,000 files...\n");
  const std::vector<std::string> big_files = make_music(music.root / "templates", big, 100000);
  make_music(music.root / "templates", small, 30000);
  const bool before = !before_binary.empty();

  Tree now_tree, before_tree;
  Shell now_shell(now_tree);
  std::optional<Shell> before_shell;
  if (before) before_shell.emplace(before_tree, before_binary);
  // Warm: the page cache, the folders, and each build's scan cache of the
  // rescanned folder.
  std::size_t checksum = tamber::bench::bare_tag_reads(big_files, kBareThreads);
  now_shell.invoke("scan_library", folder_args(small));
  if (before) before_shell->invoke("scan_library", folder_args(small));

  fmt::print("{} interleaved rounds; load average before: {}\n", rounds, load_average());
  std::vector<double> bare, first, first_before, walk, rescan, rescan_before;
  bool same = true;
  std::string now_answer, before_answer;
  const std::vector<std::string> find_argv = {"find", small.string(), "-type", "f", "-printf", "%s %T@ %p\n"};
  for (int r = 0; r < rounds; ++r) {
    for (int k = 0; k < 6; ++k) {
      switch ((r + k) % 6) {
        case 0: {
          const auto start = Clock::now();
          checksum += tamber::bench::bare_tag_reads(big_files, kBareThreads);
          bare.push_back(ms_since(start));
          break;
        }
        case 1: {
          // Answers and rows are compared on the first round only: each is
          // over 50 MB.
          const FirstScan now = first_scan(TAMBER_HTTP_SHELL, big, before && r == 0);
          first.push_back(now.ms);
          if (before && r == 0) {
            const FirstScan then = first_scan(before_binary, big, true);
            same = same && now.answer == then.answer && now.rows == then.rows;
            if (now.answer != then.answer) fmt::print("  first scan: the answers differ\n");
            if (now.rows != then.rows) fmt::print("  first scan: the rows differ\n");
          }
          break;
        }
        case 2:
          if (before) first_before.push_back(first_scan(before_binary, big, false).ms);
          break;
        case 3:
          walk.push_back(quiet_run_ms(find_argv));
          break;
        case 4:
          rescan.push_back(now_shell.invoke("scan_library", folder_args(small)));
          now_answer = without_times(now_shell.body());
          break;
        default:
          if (before) {
            rescan_before.push_back(before_shell->invoke("scan_library", folder_args(small)));
            before_answer = without_times(before_shell->body());
          }
          break;
      }
    }
    if (before && now_answer != before_answer) {
      fmt::print("  rescan: the answers differ\n");
      same = false;
    }
    fmt::print("round {}: bare {:.0f} ms, first scan {:.0f} ms{}; walk {:.0f} ms, rescan {:.0f} ms{}; load {}\n",
               r + 1, bare.back(), first.back(), before ? fmt::format(" (before {:.0f} ms)", first_before.back()) : "",
               walk.back(), rescan.back(), before ? fmt::format(" (before {:.0f} ms)", rescan_before.back()) : "",
               load_average());
  }
  // Resident memory of a shell that has just made the library by a first
  // scan (not restarted over it), after 20 edits and after 100 more.
  const auto scanned_memory = [&](const std::string& binary) {
    Tree tree;
    Shell shell(tree, binary);
    shell.invoke("scan_library", folder_args(big));
    const std::size_t scanned = shell.rss();
    std::vector<std::size_t> after;
    for (int i = 0; i < 120; ++i) {
      const std::string& file = big_files[static_cast<std::size_t>(i) * 7919 % big_files.size()];
      shell.invoke("set_track_rating", fmt::format(R"({{"path":{},"rating":{}}})", quoted(file), i % 5 + 1));
      if (i == 19 || i == 119) after.push_back(shell.rss());
    }
    return fmt::format("just scanned {}, after 20 edits {}, after 100 more {} ({:+.0f} MB)", mib(scanned),
                       mib(after[0]), mib(after[1]), (static_cast<double>(after[1]) - after[0]) / 1024.0);
  };
  const std::string memory_now = scanned_memory(TAMBER_HTTP_SHELL);
  const std::string memory_before = before ? scanned_memory(before_binary) : "";

  if (before) {
    const bool rows = scanned_rows(now_tree.data_dir() / "library.sqlite") ==
                      scanned_rows(before_tree.data_dir() / "library.sqlite");
    if (!rows) fmt::print("  rescan: the rows differ\n");
    same = same && rows;
  }
  fmt::print("first scan, 100,000 files: {} = {:.2f}x the bare TagLib loop on {} threads ({}; goal <= 1.0x)\n",
             ms(median(first)), median(first) / median(bare), kBareThreads, ms(median(bare)));
  if (before)
    fmt::print("  the build before: {} = {:.2f}x the loop\n", ms(median(first_before)),
               median(first_before) / median(bare));
  fmt::print("unchanged rescan, 30,000 files: {} = {:.2f}x find -printf ({}; goal <= 1.2x)\n", ms(median(rescan)),
             median(rescan) / median(walk), ms(median(walk)));
  if (before)
    fmt::print("  the build before: {} = {:.2f}x the walk\n", ms(median(rescan_before)),
               median(rescan_before) / median(walk));
  fmt::print("RSS after a first scan of 100,000 files: {} (goal <= 160 MB, flat)\n", memory_now);
  if (before) fmt::print("  the build before: {}\n", memory_before);
  if (before) fmt::print("answers and rows identical to the build before: {}\n", same ? "yes" : "NO");
  fmt::print("load average after: {} (checksum {})\n", load_average(), checksum);
  return same ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
  if (argc > 2 && std::string(argv[2]) == "playback") {
    const std::string before = argc > 3 ? argv[3] : "";
    const PlaybackFigures play = measure_playback(runs, /*each=*/true, before);
    row("measure", "", "", "goal", "reference in this run");
    play_row(play);
    if (!before.empty())
      fmt::print("  the build before: play_track {} ({:.2f}x mpv by hand)\n", ms(play.before),
                 play.before / play.by_hand);
    return 0;
  }
  if (argc > 3 && std::string(argv[2]) == "compare") return compare_builds(runs, argv[3]);
  if (argc > 3 && std::string(argv[2]) == "bare-server") serve_bare(argv[3]);
  if (argc > 3 && std::string(argv[2]) == "make") {
    tamber::bench::build_library(argv[3], runs);
    return 0;
  }
  if (argc > 2 && std::string(argv[2]) == "cost") {
    // "-" for no other build; a last argument picks one size.
    const std::string before = argc > 3 && std::string(argv[3]) != "-" ? argv[3] : "";
    const std::string only = argc > 4 ? argv[4] : "";
    fmt::print("{} interleaved rounds per size; load average before: {}\n", runs, load_average());
    const std::vector<std::pair<int, bool>> sizes = {{100000, false}, {300000, false}, {100000, true}};
    for (const auto& [tracks, loudness] : sizes) {
      const std::string name = fmt::format("{}k{}", tracks / 1000, loudness ? "+loudness" : "");
      if (!only.empty() && only != name) continue;
      const CostFigures f = measure_cost(tracks, runs, before, loudness);
      fmt::print("{} tracks{}, answer {:.1f} MB; load average now {}\n", tracks,
                 loudness ? " with a loudness row each" : "", f.bytes / 1048576.0, load_average());
      fmt::print("  edit answering the library (set_track_rating): {} (the shell's CPU {})\n", ms(f.edit.ms()),
                 ms(f.edit.cpu_ms()));
      fmt::print("    vs the sqlite3 shell's library query {} (CPU {}): {:.3f}x, CPU {:.3f}x (goal <= 0.08x)\n",
                 ms(f.sqlite.ms()), ms(f.sqlite.cpu_ms()), f.edit.ms() / f.sqlite.ms(),
                 f.edit.cpu_ms() / f.sqlite.cpu_ms());
      fmt::print("    vs a bare server sending the same bytes {} (its CPU {}, the client's {}): {:.2f}x, CPU {:.2f}x "
                 "(goal <= 1.3x); curl reads them in {} (CPU {})\n",
                 ms(f.bare.ms()), ms(f.bare.cpu_ms()), ms(f.bare_client.cpu_ms()), f.edit.ms() / f.bare.ms(),
                 f.edit.cpu_ms() / f.bare.cpu_ms(), ms(f.curl.ms()), ms(f.curl.cpu_ms()));
      if (!before.empty())
        fmt::print("    the build before: {} (CPU {}): {:.3f}x the query, {:.2f}x the bytes; CPU {:.3f}x, {:.2f}x; "
                   "answers identical: {}\n",
                   ms(f.before.ms()), ms(f.before.cpu_ms()), f.before.ms() / f.sqlite.ms(), f.before.ms() / f.bare.ms(),
                   f.before.cpu_ms() / f.sqlite.cpu_ms(), f.before.cpu_ms() / f.bare.cpu_ms(), f.same ? "yes" : "NO");
      fmt::print("  RSS after 20 edits {}, after 100 more {} ({:+.0f} MB; goal <= 160 MB at 100k, flat)\n",
                 mib(f.rss_20), mib(f.rss_120), (static_cast<double>(f.rss_120) - f.rss_20) / 1024.0);
      if (!before.empty())
        fmt::print("    the build before: {}, then {}\n", mib(f.before_rss_20), mib(f.before_rss_120));
      if (!f.same) return 1;
    }
    return 0;
  }
  if (argc > 2 && std::string(argv[2]) == "scan") return measure_scan(runs, argc > 3 ? argv[3] : "");
  if (argc > 2 && std::string(argv[2]) == "startup") {
    measure_startup(100000, runs, argc > 3 ? argv[3] : "");
    return 0;
  }
  const SizeFigures small = measure_size(10000, runs);
  const SizeFigures large = measure_size(100000, runs);
  const PlaybackFigures play = measure_playback(runs);

  row("measure", "10k", "100k", "goal (100k)", "reference in this run (100k)");
  row("edit answering the library (median, rating)", ms(small.edits.at("set_track_rating")),
      ms(large.edits.at("set_track_rating")), "< 100 ms (was 1.43 s)",
      "uncached answer " + ms(large.uncached_answer));
  for (const auto& [command, value] : large.edits) {
    if (command == "set_track_rating") continue;
    row("  " + command, ms(small.edits.at(command)), ms(value), "< 100 ms", "");
  }
  row("  slowest of 70 edits", ms(small.edit_worst), ms(large.edit_worst), "", "");
  row("bootstrap_app_state after start", ms(small.first_bootstrap), ms(large.first_bootstrap),
      "< 150 ms (was 1.54 s)", fmt::format("answer {:.1f} MB", large.answer_bytes / 1048576.0));
  row("start-up to ready", ms(small.startup), ms(large.startup), "<= 1.2x load_bootstrap_payload",
      fmt::format("load_bootstrap_payload {} ({:.2f}x)", ms(large.load_alone), large.startup / large.load_alone));
  row("RSS after start", mib(small.rss_start), mib(large.rss_start), "", "");
  row("RSS after start and 20 edits", mib(small.rss_20), mib(large.rss_20), "< 250 MB", "");
  row("RSS after 50 more edits", mib(small.rss_70), mib(large.rss_70), "flat",
      fmt::format("{:+.0f} MB over the 50 edits", (static_cast<double>(large.rss_70) - large.rss_20) / 1024.0));
  play_row(play);
  return 0;
}
