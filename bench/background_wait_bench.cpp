// Many background requests waiting at once, through the real command table.
//
// First, 200 get_cover_art calls held by a backend that reads requests and
// never answers, and 200 get_artist_image calls waiting at a MusicBrainz
// search that is never answered; meanwhile a local get_cover_art,
// peek_artist_image and a cached get_album_info are timed, and the process's
// threads counted. Then 64 concurrent get_cover_art calls whose route
// answers a 30 MiB image; each answer is checked and peak RSS reported.
//
// The fake servers run in child processes, so their threads and buffers are
// not counted here.
//
//   build/release/bench/background_wait_bench

#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "album_metadata/request_gates.h"
#include "app/app_state.h"
#include "app/dispatch.h"
#include "bench_host.h"
#include "db/database.h"
#include "mpv/mpv_controller.h"
#include "platform/http_client.h"
#include "platform/secret_store.h"
#include "platform/service_overrides.h"
#include "platform/shell_host.h"
#include "shared/base64.h"
#include "shared/event_sink.h"
#include "shared/runtime.h"

namespace fs = std::filesystem;
using namespace tamber;
using Clock = std::chrono::steady_clock;

namespace {

// Runs commands through app::dispatch_command against servers in two forked processes and prints
// what it measures. main forks them first because their ports go into the settings and the service
// override. It then piles up held calls, times small probes beside them, kills the holder so the
// held calls end, and sends the large covers to the second server. call hands the dispatcher a
// callback; Answers counts the callbacks of a whole batch, while timed_call blocks on a single
// one. save_settings switches the library source between batches, so it has to run before the
// calls that depend on it.
constexpr int kHeldCovers = 200;
constexpr int kHeldImages = 200;
constexpr int kLargeCovers = 64;
// 30 << 20 is 31,457,280 bytes. Sixty-four such images are 1,920 MiB before any encoding, so the
// 600 MiB goal printed at the end can be met only if they are not all in memory together.
constexpr std::size_t kLargeBytes = 30u << 20;

// Ends the whole benchmark with status 1. The forked servers need no cleanup here, as each asked
// the kernel for SIGKILL on its parent's death.
[[noreturn]] void fail(const std::string& text) {
  std::fprintf(stderr, "background_wait_bench: %s\n", text.c_str());
  std::exit(1);
}

int listen_socket() {
  // The port stays 0 in the zeroed address, so the kernel picks a free one and port_of reads it
  // back afterwards.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 || ::listen(fd, 1024) != 0)
    fail("cannot listen on loopback");
  return fd;
}

int port_of(int fd) {
  // getsockname fills in the port in network byte order, hence the ntohs.
  sockaddr_in addr{};
  socklen_t len = sizeof addr;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

// The image the large-cover route answers: the same bytes every time.
std::string large_image() {
  std::string bytes(kLargeBytes, '\0');
  // A xorshift generator: the start value must not be zero, as zero would stay zero for ever. It
  // is fixed because the cover server and the parent each build the image for themselves, and the
  // parent's comparison needs both copies to be identical.
  std::uint32_t x = 2463534242u;
  for (auto& c : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    c = static_cast<char>(x);
  }
  return bytes;
}

struct Children {
  pid_t holder = -1;
  pid_t covers = -1;
  int backend_port = 0;
  int musicbrainz_port = 0;
  int covers_port = 0;
};

// Accepts and reads on both sockets and never answers.
[[noreturn]] void run_holder(int backend, int musicbrainz) {
  // Entries 0 and 1 are the two listeners and those after them are accepted connections. The test
  // i < 2 below rests on this order, so entries are switched off in place and not erased.
  std::vector<pollfd> fds{{backend, POLLIN, 0}, {musicbrainz, POLLIN, 0}};
  char buffer[65536];
  while (true) {
    ::poll(fds.data(), fds.size(), -1);
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (!(fds[i].revents & POLLIN)) continue;
      if (i < 2) {
        int c = ::accept4(fds[i].fd, nullptr, nullptr, SOCK_CLOEXEC);
        // push_back may move the array, which is why the loop goes by index and holds no
        // reference. The new entry has revents 0, so this pass skips it and the next poll fills it
        // in.
        if (c >= 0) fds.push_back({c, POLLIN, 0});
      } else if (::read(fds[i].fd, buffer, sizeof buffer) <= 0) {
        fds[i].events = 0;  // closed by the client: keep nothing to read
      }
    }
  }
}

Children start_children() {
  Children c;
  int backend = listen_socket(), musicbrainz = listen_socket();
  c.backend_port = port_of(backend);
  c.musicbrainz_port = port_of(musicbrainz);
  // Both sockets already listen at the fork, so a client that connects before the child's first
  // poll waits in the backlog. The parent closes its copies before the second fork; otherwise the
  // ports would stay open after the holder is killed and the held calls would not be refused.
  c.holder = ::fork();
  if (c.holder == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    run_holder(backend, musicbrainz);
  }
  ::close(backend);
  ::close(musicbrainz);

  int pipe_fds[2];
  if (::pipe(pipe_fds) != 0) fail("pipe failed");
  c.covers = ::fork();
  if (c.covers == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    const std::string image = large_image();
    httplib::Server server;
    // httplib keeps a worker busy for as long as a connection lasts, so 68 threads let all 64
    // large covers be served at the same time.
    server.new_task_queue = [] { return new httplib::ThreadPool(kLargeCovers + 4); };
    server.Get(R"(/api/cover-art/.*)", [&image](const httplib::Request&, httplib::Response& res) {
      res.set_content(image, "image/png");
    });
    int port = server.bind_to_any_port("127.0.0.1");
    // The port goes to the parent before listen_after_bind, since that call blocks while the
    // server runs. _exit leaves out the exit handlers and stdio buffers the child copied from its
    // parent.
    if (::write(pipe_fds[1], &port, sizeof port) != sizeof port) _exit(1);
    server.listen_after_bind();
    _exit(0);
  }
  // Blocks until the child has built its image and bound its port, so the server can be reached
  // when start_children returns.
  if (::read(pipe_fds[0], &c.covers_port, sizeof c.covers_port) != sizeof c.covers_port) fail("cover server failed");
  return c;
}

using bench::BenchHost;

// Answers counted as they arrive; `check` sees each one on its worker.
struct Answers {
  // Guards both counters: callbacks write them on other threads while main's waiting conditions
  // read them.
  std::mutex mutex;
  std::condition_variable cv;
  int count = 0;
  int failed = 0;

  void add(bool ok) {
    std::lock_guard lock(mutex);
    ++count;
    if (!ok) ++failed;
    cv.notify_all();
  }
  void wait_for(int n) {
    std::unique_lock lock(mutex);
    // The condition is tested before sleeping, so answers that came earlier are not missed. The
    // count is never reset, so each batch needs an Answers of its own.
    if (!cv.wait_for(lock, std::chrono::minutes(10), [&] { return count >= n; })) fail("answers never came");
  }
};

void call(BenchHost& host, const std::string& name, const nlohmann::json& args,
          std::function<void(CommandAnswer)> done) {
  // Returns once the command is dispatched, perhaps before it is answered. Whatever the callback
  // captures by reference must therefore live until the answer has come.
  CommandCall c{name, CommandPayload::json(args.dump()), std::make_shared<Responder>(std::move(done))};
  if (!app::dispatch_command(host, c)) fail(name + " is no command");
}

// One call waited for; its answer and how long it took.
std::pair<CommandAnswer, double> timed_call(BenchHost& host, const std::string& name, const nlohmann::json& args) {
  std::mutex m;
  std::condition_variable cv;
  std::optional<CommandAnswer> answer;
  // The clock starts before call, so the figure covers writing the arguments as JSON, the
  // dispatch, any queueing, the command itself and waking this thread.
  const auto start = Clock::now();
  call(host, name, args, [&](CommandAnswer a) {
    std::lock_guard lock(m);
    answer = std::move(a);
    // Notified with the lock still held: the waiter cannot return and destroy cv while notify_all
    // is using it.
    cv.notify_all();
  });
  // Locked only after call has returned, because the callback takes the same mutex and would
  // deadlock if it ran on this thread.
  std::unique_lock lock(m);
  if (!cv.wait_for(lock, std::chrono::minutes(5), [&] { return answer.has_value(); })) fail(name + " never answered");
  return {*answer, std::chrono::duration<double, std::milli>(Clock::now() - start).count()};
}

int thread_count() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("Threads:", 0) == 0) return std::atoi(line.c_str() + 8);
  return -1;
}

long peak_rss_mib() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  // Linux gives ru_maxrss in KiB, so this yields MiB. It is a high-water mark that does not fall,
  // which is why main prints an earlier reading beside the final one.
  return usage.ru_maxrss / 1024;
}

void wait_until(const std::function<bool()>& done, const char* what) {
  const auto deadline = Clock::now() + std::chrono::minutes(5);
  while (!done()) {
    if (Clock::now() > deadline) fail(std::string("gave up waiting for ") + what);
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

void save_settings(BenchHost& host, const std::string& url, bool backend) {
  auto [boot, ms] = timed_call(host, "bootstrap_app", nlohmann::json::object());
  (void)ms;
  // Starts from the settings the program reports and changes only the backend fields, so the
  // others are saved back as they were.
  nlohmann::json settings = nlohmann::json::parse(boot.json)["settings"];
  settings["tamber_backend_url"] = url;
  settings["tamber_backend_username"] = "bench";
  settings["tamber_backend_password"] = "pw";
  settings["library_source"] = backend ? "tamber_backend" : "local_folders";
  auto [saved, ms2] = timed_call(host, "save_settings", {{"settings", settings}});
  (void)ms2;
  if (!saved.ok) fail("save_settings failed: " + saved.json);
}

}  // namespace

int main() {
  // The program's runtime, never ended: the process's end takes its threads.
  static auto* runtime = new tamber::runtime::Runtime;
  (void)runtime;
  const Children children = start_children();
  const std::string loopback = "http://127.0.0.1:";

  // A writable array and not a literal, since mkdtemp replaces the six X characters in place.
  char root_template[] = "/tmp/tamber-wait-bench-XXXXXX";
  const fs::path root = ::mkdtemp(root_template);
  fs::create_directories(root / "share");
  fs::create_directories(root / "run");
  fs::permissions(root / "run", fs::perms::owner_all);
  ::setenv("XDG_DATA_HOME", (root / "share").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (root / "run").c_str(), 1);
  ::setenv("XDG_CONFIG_HOME", (root / "config").c_str(), 1);
  // Sends the artist searches to the holder's second port, so it has to be set before the first
  // get_artist_image call.
  platform::set_service_base_url("musicbrainz", loopback + std::to_string(children.musicbrainz_port));

  const fs::path data = root / "share" / "bench";
  fs::create_directories(data);
  const fs::path db_path = data / "library.sqlite";
  if (!db::init_database(db_path).ok()) fail("cannot create the database");
  {
    // The album key is the lower-case form of the names the get_album_info probe asks for, and the
    // artist row matches peek_artist_image. Both probes can then be answered from these rows. The
    // block closes the connection before the state is built.
    auto db = db::open_database(db_path);
    if (!db.ok() || !db->execute_batch("INSERT INTO album_info (key, description, source_url) VALUES "
                                       "('v2|night songs|aster lane', 'Cached.', 'https://example.org/a');"
                                       "INSERT INTO artist_images (name, url) VALUES "
                                       "('Aster Lane', 'https://example.org/a.jpg');")
                         .ok())
      fail("cannot seed the caches");
  }
  const fs::path local_track = root / "local.flac";
  if (std::system(("ffmpeg -nostdin -hide_banner -loglevel error -y -f lavfi -i sine=frequency=440:duration=1 '" +
                   local_track.string() + "'")
                      .c_str()) != 0)
    fail("ffmpeg failed");

  auto controller = mpv::new_mpv_controller(data / "mpv.sock", EqualizerPreset::flat, {}, std::nullopt);
  auto state = std::make_shared<AppState>(db_path, std::make_shared<platform::MemorySecretStore>(),
                                          std::make_shared<Guarded<PlaybackSyncState>>(), std::move(controller));
  BenchHost host;
  host.manage_state(state);

  // First: everything waiting at once.
  const std::string backend = loopback + std::to_string(children.backend_port);
  save_settings(host, backend, true);
  // A held request ends at its time limit (30 s for a cover, 10 s for a
  // search), so the waits below count the calls that already answered.
  Answers covers, images;
  for (int i = 0; i < kHeldCovers; ++i)
    call(host, "get_cover_art", {{"trackPath", "tamber-track:held-" + std::to_string(i)}},
         [&covers](CommandAnswer a) { covers.add(a.ok); });
  // Every call is in flight, in line or already answered, so the three add up to 200, for instance
  // 6 + 190 + 4. A call caught between two of these makes the sum fall short for a moment, and the
  // next poll looks again.
  wait_until([&] {
    auto t = http::host_transfers(backend);
    std::lock_guard lock(covers.mutex);
    return t.running + t.waiting + static_cast<std::size_t>(covers.count) == static_cast<std::size_t>(kHeldCovers);
  }, "the held covers");
  save_settings(host, backend, false);
  for (int i = 0; i < kHeldImages; ++i)
    call(host, "get_artist_image", {{"name", "Waiting Artist " + std::to_string(i)}},
         [&images](CommandAnswer a) { images.add(a.ok); });
  wait_until([&] {
    std::lock_guard lock(images.mutex);
    // The 1 stands for the search that has passed the gate and hangs at the server: 199 waiting +
    // 1 + 0 answered is 200, and after three time-outs it is 196 + 1 + 3.
    return album_metadata::artist_request_gate().waiting() + 1 + static_cast<std::size_t>(images.count) ==
           static_cast<std::size_t>(kHeldImages);
  }, "the artist searches at their gate");

  const auto transfers = http::host_transfers(backend);
  std::printf("waiting: %d get_cover_art (%zu in flight to the backend, %zu in line), %zu get_artist_image at the gate\n",
              kHeldCovers, transfers.running, transfers.waiting, album_metadata::artist_request_gate().waiting());
  struct Probe {
    const char* name;
    nlohmann::json args;
  };
  const std::vector<Probe> probes = {
      {"get_cover_art", {{"trackPath", local_track.string()}}},
      {"peek_artist_image", {{"name", "Aster Lane"}}},
      {"get_album_info", {{"album", "Night Songs"}, {"artist", "Aster Lane"}}},
  };
  int peak_threads = thread_count();
  for (const auto& probe : probes) {
    double worst = 0;
    for (int round = 0; round < 5; ++round) {
      auto [answer, ms] = timed_call(host, probe.name, probe.args);
      if (!answer.ok) fail(std::string(probe.name) + " failed: " + answer.json);
      // The worst round is kept and not the mean, as a single call stuck behind the held ones is
      // what this should reveal.
      worst = std::max(worst, ms);
      peak_threads = std::max(peak_threads, thread_count());
    }
    std::printf("  %-18s worst of 5: %7.2f ms (goal: under 100 ms)\n", probe.name, worst);
  }
  std::printf("  threads of the process: %d (goal: under 100)\n", peak_threads);

  // Ending the holder refuses every waiting request at once.
  ::kill(children.holder, SIGKILL);
  ::waitpid(children.holder, nullptr, 0);
  covers.wait_for(kHeldCovers);
  images.wait_for(kHeldImages);
  std::printf("  all %d waiting calls answered once the servers went away (%d with an error)\n",
              covers.count + images.count, covers.failed + images.failed);

  // Then: large covers at once.
  const long rss_before = peak_rss_mib();
  std::string expected;
  {
    const std::string image = large_image();
    // The command answers a JSON string, hence the quotes. The raw image is released at the end of
    // this block, before the covers are requested.
    expected = "\"" + image_data_url("image/png", image) + "\"";
  }
  save_settings(host, loopback + std::to_string(children.covers_port), true);
  Answers large;
  std::atomic<int> right{0};
  const auto start = Clock::now();
  for (int i = 0; i < kLargeCovers; ++i)
    call(host, "get_cover_art", {{"trackPath", "tamber-track:large-" + std::to_string(i)}},
         [&](CommandAnswer a) {
           // Counted before large.add, so that right is final once wait_for sees the last answer.
           if (a.ok && a.json.find(expected) != std::string::npos) ++right;
           large.add(a.ok);
         });
  large.wait_for(kLargeCovers);
  const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
  std::printf("large covers: %d of %d answered the right data URL in %.1f s\n", right.load(), kLargeCovers, seconds);
  std::printf("  peak RSS: %ld MiB (%ld MiB before, goal: under 600 MiB)\n", peak_rss_mib(), rss_before);

  ::kill(children.covers, SIGKILL);
  ::waitpid(children.covers, nullptr, 0);
  std::error_code ec;
  fs::remove_all(root, ec);
  std::fflush(stdout);
  // _Exit runs no destructors and flushes nothing, hence the fflush above. The status depends on
  // the 64 covers being right; missing a printed goal does not change it.
  std::_Exit(right.load() == kLargeCovers ? 0 : 1);
}
