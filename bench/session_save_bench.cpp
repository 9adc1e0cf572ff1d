// The page's save of a whole-library playback session through the real
// program: tamber-http-shell over loopback HTTP, sent the text the page sends
// (100,000 queued paths and 100,000 base paths, about 16 MB), in interleaved
// rounds on this build and on the builds named after it:
//   - a save while playing (a new position each time), wall and CPU time of
//     the shell (all its threads) per save;
//   - the same save again, as while paused (the row is already that text);
//   - get_missing_library_roots and a favourite sent right behind a save (once the
//     save's request is out), against the same command alone;
// with the load average, medians, and every answer and the stored row
// compared byte for byte between the builds.
//
//   session_save_bench [rounds] [other-tamber-http-shell...]
//     rounds: default 7.

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "db/database.h"
#include "bench_stats.h"
#include "generated_library.h"
#include "shared/runtime.h"

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

using tamber::bench::load_average;
using tamber::bench::median;

constexpr int kLibraryTracks = 1000;
constexpr int kQueued = 100000;
// A save should cost about what moving its 18 MB costs, and a small command
// sent behind it should wait for little more than its own work.
constexpr double kGoalSaveMs = 150;
constexpr double kGoalBehindMs = 200;

[[noreturn]] void fail(const std::string& what) {
  std::fprintf(stderr, "session_save_bench: %s\n", what.c_str());
  std::exit(1);
}

// The page's text of a session (JSON.stringify of the seven fields).
std::string save_body(const std::string& queue, const std::string& base, int round) {
  return fmt::format(
      R"({{"session":{{"queue_paths":{},"base_queue_paths":{},"current_index":{},"position_seconds":{},)"
      R"("paused":false,"repeat_mode":"all","shuffle_enabled":true}}}})",
      queue, base, 4711 + round, 61.5 + 0.9 * round + 0.000123);
}

std::string path_list(bool reversed) {
  std::string out = "[";
  for (int k = 0; k < kQueued; ++k) {
    const int i = reversed ? kQueued - 1 - k : k;
    if (k) out += ',';
    out += fmt::format(R"("/home/listener/Music/Artist {:04}/Album {:05} – Ünïcödé/CD {}/{:02} Track \"{}\".flac")",
                       i / 120, i / 12, (i / 6) % 2 + 1, i % 6 + 1, i);
  }
  return out + "]";
}

// The CPU time of every thread of a process, in milliseconds.
double cpu_ms(pid_t pid) {
  double ns = 0;
  std::error_code ec;
  for (const auto& task : fs::directory_iterator(fmt::format("/proc/{}/task", pid), ec)) {
    std::ifstream in(task.path() / "schedstat");
    double on_cpu = 0;
    if (in >> on_cpu) ns += on_cpu;
  }
  return ns / 1e6;
}

struct Reply {
  int status = 0;
  std::string body;
};

// One shell over a private data folder holding a copy of the library.
class Shell {
 public:
  Shell(const std::string& binary, const fs::path& library) : binary_(binary) {
    std::string tmpl = (fs::temp_directory_path() / "tamber-session-bench-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) fail("mkdtemp");
    root_ = tmpl;
    fs::create_directories(data_dir());
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    fs::create_directories(root_ / "config/mpv");
    std::ofstream(root_ / "config/mpv/mpv.conf") << "ao=null\nvo=null\n";
    fs::copy_file(library, data_dir() / "library.sqlite");

    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) fail("pipe");
    const std::vector<std::string> env = {
        "XDG_DATA_HOME=" + (root_ / "share").string(), "XDG_RUNTIME_DIR=" + (root_ / "run").string(),
        "XDG_CONFIG_HOME=" + (root_ / "config").string(), "HOME=" + root_.string(),
        std::string("PATH=") + (std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin")};
    pid_ = ::fork();
    if (pid_ == 0) {
      ::setpgid(0, 0);
      ::dup2(out[1], 1);
      const int null_fd = ::open("/dev/null", O_WRONLY);
      ::dup2(null_fd, 2);
      std::vector<char*> argv = {binary_.data(), const_cast<char*>("--port"), const_cast<char*>("0"),
                                 const_cast<char*>("--secret-store"), const_cast<char*>("memory"), nullptr};
      std::vector<char*> envp;
      for (const auto& e : env) envp.push_back(const_cast<char*>(e.c_str()));
      envp.push_back(nullptr);
      ::execve(argv[0], argv.data(), envp.data());
      ::_exit(127);
    }
    ::close(out[1]);
    std::string line;
    for (char c; ::read(out[0], &c, 1) == 1 && c != '\n';) line += c;
    ::close(out[0]);
    static const std::regex ready(R"(^listening on http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]+)$)");
    std::smatch m;
    if (!std::regex_match(line, m, ready)) fail(binary_ + " did not start: " + line);
    port_ = std::stoi(m[1]);
    token_ = m[2];
  }
  ~Shell() {
    ::kill(-pid_, SIGKILL);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    std::error_code ec;
    fs::remove_all(root_, ec);
  }

  // One call on a fresh connection; `sent`, when given, is raised once the
  // whole request is out.
  Reply invoke(const std::string& command, const std::string& args, std::atomic<bool>* sent = nullptr) const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port_));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) fail("connect");
    const std::string head = fmt::format(
        "POST /invoke/{} HTTP/1.1\r\nHost: 127.0.0.1:{}\r\nX-Tamber-Token: {}\r\nContent-Type: application/json\r\n"
        "Content-Length: {}\r\nConnection: close\r\n\r\n",
        command, port_, token_, args.size());
    for (const std::string_view part : {std::string_view(head), std::string_view(args)}) {
      for (std::size_t done = 0; done < part.size();) {
        const ssize_t n = ::send(fd, part.data() + done, part.size() - done, MSG_NOSIGNAL);
        if (n <= 0) fail("send");
        done += static_cast<std::size_t>(n);
      }
    }
    if (sent) sent->store(true);
    std::string raw;
    raw.reserve(args.size() + 4096);
    char chunk[1 << 16];
    for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) raw.append(chunk, static_cast<std::size_t>(n));
    ::close(fd);
    Reply reply;
    const auto end = raw.find("\r\n\r\n");
    if (end == std::string::npos || std::sscanf(raw.c_str(), "HTTP/1.%*d %d", &reply.status) != 1)
      fail(command + ": no answer");
    reply.body = raw.substr(end + 4);
    return reply;
  }

  // Milliseconds of one call that must succeed; the answer is kept.
  double timed(const std::string& command, const std::string& args, std::string* answer = nullptr) const {
    const auto start = Clock::now();
    Reply r = invoke(command, args);
    const double ms = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    if (r.status != 200) fail(command + " answered " + std::to_string(r.status) + ": " + r.body.substr(0, 300));
    if (answer) *answer = std::move(r.body);
    return ms;
  }

  // The small command's time while a save runs ahead of it.
  double behind_save(const std::string& save, const std::string& command, const std::string& args) const {
    std::atomic<bool> sent{false};
    std::thread saving([&] {
      if (invoke("save_playback_session", save, &sent).status != 200) fail("save behind failed");
    });
    while (!sent.load()) std::this_thread::sleep_for(std::chrono::microseconds(200));
    const double ms = timed(command, args);
    saving.join();
    return ms;
  }

  double cpu() const { return cpu_ms(pid_); }

  std::string stored_session() const {
    auto db = tamber::db::open_database(data_dir() / "library.sqlite");
    if (!db.ok()) fail(db.error().message());
    auto stmt = db->query("SELECT value FROM settings WHERE key = 'playback_session'");
    if (!stmt.ok()) fail(stmt.error().message());
    auto text = stmt->single([](const tamber::db::Row& r) { return r.get<std::string>(0); });
    if (!text.ok()) fail(text.error().message());
    return *text;
  }

  const std::string& binary() const { return binary_; }

 private:
  fs::path data_dir() const { return root_ / "share/com.corvinhatch.tamber"; }

  std::string binary_;
  fs::path root_;
  pid_t pid_ = -1;
  int port_ = 0;
  std::string token_;
};

struct Figures {
  std::vector<double> save_ms, save_cpu, again_ms, again_cpu, roots_alone, roots_behind, favourite_alone,
      favourite_behind;
};

}  // namespace

int main(int argc, char** argv) {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const int rounds = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  std::vector<std::string> binaries = {TAMBER_HTTP_SHELL};
  for (int i = 2; i < argc; ++i) binaries.emplace_back(argv[i]);

  const fs::path work = fs::temp_directory_path() / fmt::format("tamber-session-bench-lib-{}", ::getpid());
  fs::create_directories(work);
  const fs::path library = work / "library.sqlite";
  tamber::bench::build_library(library, kLibraryTracks);
  const std::string queue = path_list(false), base = path_list(true);
  const std::string favourite_path = tamber::bench::generated_track_path(7);

  const std::string load_before = load_average();
  std::vector<std::unique_ptr<Shell>> shells;
  for (const auto& b : binaries) shells.push_back(std::make_unique<Shell>(b, library));
  std::vector<Figures> figures(shells.size());
  std::size_t body_bytes = 0;
  int mismatches = 0;

  for (int round = 0; round < rounds; ++round) {
    const std::string save = save_body(queue, base, round);
    const std::string behind = save_body(queue, base, round + 1000);
    body_bytes = save.size();
    std::vector<std::string> answers(shells.size());
    // Taking turns, the first build first in every other round.
    for (std::size_t k = 0; k < shells.size(); ++k) {
      const std::size_t s = round % 2 ? shells.size() - 1 - k : k;
      const Shell& shell = *shells[s];
      Figures& f = figures[s];
      double cpu = shell.cpu();
      f.save_ms.push_back(shell.timed("save_playback_session", save, &answers[s]));
      f.save_cpu.push_back(shell.cpu() - cpu);
      cpu = shell.cpu();
      std::string again;
      f.again_ms.push_back(shell.timed("save_playback_session", save, &again));
      f.again_cpu.push_back(shell.cpu() - cpu);
      if (again != answers[s]) {
        ++mismatches;
        std::printf("round %d: %s answered the same save differently the second time\n", round,
                    shell.binary().c_str());
      }
      f.roots_alone.push_back(shell.timed("get_missing_library_roots", "{}"));
      f.roots_behind.push_back(shell.behind_save(behind, "get_missing_library_roots", "{}"));
      const std::string fav = fmt::format(R"({{"path":"{}","favorite":{}}})", favourite_path, round % 2 ? "true" : "false");
      f.favourite_alone.push_back(shell.timed("set_track_favorite", fav));
      f.favourite_behind.push_back(shell.behind_save(behind, "set_track_favorite", fav));
      // The round ends with its own save stored again, for the row check.
      shell.timed("save_playback_session", save);
    }
    for (std::size_t s = 1; s < shells.size(); ++s) {
      if (answers[s] != answers[0]) {
        ++mismatches;
        std::printf("round %d: %s answered the save otherwise than %s\n", round, shells[s]->binary().c_str(),
                    shells[0]->binary().c_str());
      }
      if (shells[s]->stored_session() != shells[0]->stored_session()) {
        ++mismatches;
        std::printf("round %d: %s stored another row than %s\n", round, shells[s]->binary().c_str(),
                    shells[0]->binary().c_str());
      }
    }
    if (answers[0] != shells[0]->stored_session()) {
      ++mismatches;
      std::printf("round %d: the answer is not the stored row\n", round);
    }
  }
  const std::string load_after = load_average();

  std::printf("save_playback_session of %d queued and %d base paths (%.1f MB), %d rounds, medians\n", kQueued,
              kQueued, body_bytes / 1e6, rounds);
  std::printf("load average before %s, after %s\n", load_before.c_str(), load_after.c_str());
  std::printf("%-58s %9s %9s %9s %9s %9s %9s %9s %9s\n", "build", "save ms", "save cpu", "again ms", "again cpu",
              "roots", "behind", "favourite", "behind");
  for (std::size_t s = 0; s < shells.size(); ++s) {
    const Figures& f = figures[s];
    std::printf("%-58s %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f %9.1f\n", shells[s]->binary().c_str(),
                median(f.save_ms), median(f.save_cpu), median(f.again_ms), median(f.again_cpu), median(f.roots_alone),
                median(f.roots_behind), median(f.favourite_alone), median(f.favourite_behind));
  }
  const Figures& mine = figures[0];
  std::printf("goal: a save at most %.0f ms (%.1f), a small command behind one at most %.0f ms (%.1f, %.1f)\n",
              kGoalSaveMs, median(mine.save_ms), kGoalBehindMs, median(mine.roots_behind),
              median(mine.favourite_behind));
  std::printf("answers and rows: %s\n", mismatches ? fmt::format("{} differences", mismatches).c_str() : "the same");
  std::error_code ec;
  fs::remove_all(work, ec);
  return mismatches ? 1 : 0;
}
