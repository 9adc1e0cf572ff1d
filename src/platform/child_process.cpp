#include "platform/child_process.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <system_error>
#include <thread>

#include "shared/runtime.h"

extern char** environ;

namespace tamber::platform {
namespace {

std::string errno_text(int err) { return std::strerror(err); }

class SpawnAttributes {
 public:
  explicit SpawnAttributes(bool new_group) {
    posix_spawnattr_init(&attr_);
    sigset_t empty, all;
    sigemptyset(&empty);
    sigfillset(&all);
    posix_spawnattr_setsigmask(&attr_, &empty);
    posix_spawnattr_setsigdefault(&attr_, &all);
    short flags = POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF;
    if (new_group) {
      flags |= POSIX_SPAWN_SETPGROUP;
      posix_spawnattr_setpgroup(&attr_, 0);
    }
    posix_spawnattr_setflags(&attr_, flags);
  }
  ~SpawnAttributes() { posix_spawnattr_destroy(&attr_); }
  SpawnAttributes(const SpawnAttributes&) = delete;
  SpawnAttributes& operator=(const SpawnAttributes&) = delete;
  const posix_spawnattr_t* get() const { return &attr_; }

 private:
  posix_spawnattr_t attr_;
};

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&actions_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&actions_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  void open_null(int fd, int flags) {
    posix_spawn_file_actions_addopen(&actions_, fd, "/dev/null", flags, 0);
  }
  const posix_spawn_file_actions_t* get() const { return &actions_; }

 private:
  posix_spawn_file_actions_t actions_;
};

Result<int> spawn(const std::vector<std::string>& argv, const FileActions& actions, bool new_group) {
  if (argv.empty() || argv[0].empty()) return Error("No program to start");
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  SpawnAttributes attr(new_group);
  pid_t pid = -1;
  const bool has_slash = argv[0].find('/') != std::string::npos;
  int rc = has_slash ? posix_spawn(&pid, args[0], actions.get(), attr.get(), args.data(), environ)
                     : posix_spawnp(&pid, args[0], actions.get(), attr.get(), args.data(), environ);
  if (rc != 0) return Error("Unable to start " + argv[0] + ": " + errno_text(rc));
  return static_cast<int>(pid);
}

ExitStatus decode(int status) {
  ExitStatus s;
  if (WIFEXITED(status)) {
    s.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    s.term_signal = WTERMSIG(status);
  }
  return s;
}

ExitStatus wait_blocking(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return ExitStatus{};
  }
  return decode(status);
}

// The kernel sends a child's parent-death signal when the *thread* that created
// it ends, so children that must end with us are made by one thread that lives
// as long as the runtime: when the runtime ends it, they end with it.
class Spawner final : public runtime::Executor {
 public:
  static constexpr runtime::Stage kStage = runtime::Stage::kSpawner;

  static Spawner& instance() { return runtime::Runtime::current().get<Spawner>(); }

  Spawner()
      : thread_([this] {
          pthread_setname_np(pthread_self(), "child-spawner");
          while (true) {
            std::unique_lock lock(mutex_);
            cv_.wait(lock, [this] { return stopping_ || !jobs_.empty(); });
            if (stopping_) return;
            auto task = std::move(jobs_.front());
            jobs_.pop_front();
            lock.unlock();
            task();
          }
        }) {}
  ~Spawner() override {
    if (thread_.joinable()) stop();
  }

  // A spawn asked for after the end is refused.
  Result<int> run(std::function<Result<int>()> job) {
    std::packaged_task<Result<int>()> task(std::move(job));
    auto answer = task.get_future();
    {
      std::lock_guard lock(mutex_);
      if (stopping_) return Error(kEnding);
      jobs_.push_back(std::move(task));
    }
    cv_.notify_one();
    try {
      return answer.get();
    } catch (const std::future_error&) {  // dropped by stop()
      return Error(kEnding);
    }
  }

  // Spawns not yet made are dropped: their callers get the error back.
  void stop() override {
    std::deque<std::packaged_task<Result<int>()>> dropped;
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
      dropped.swap(jobs_);
    }
    cv_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

 private:
  static constexpr const char* kEnding = "The program is ending: no process is started";

  std::mutex mutex_;
  std::condition_variable cv_;
  std::deque<std::packaged_task<Result<int>()>> jobs_;
  bool stopping_ = false;
  std::thread thread_;  // last: it starts once the rest is made
};

// What the child of spawn_ending_with_us needs, prepared before it exists:
// it shares our memory until it has called execve, so it only makes system
// calls and writes nothing but `exec_errno`.
struct ChildStart {
  const char* program = nullptr;
  char* const* args = nullptr;
  pid_t parent = 0;
  int stdout_fd = -1;  // where standard output goes; /dev/null when -1
  int stderr_fd = -1;
  int exec_errno = 0;
};

// Not instrumented: the sanitizer's stack bookkeeping has no place on a stack
// borrowed from a heap block by a child that never returns.
__attribute__((no_sanitize("address"))) int start_child(void* arg) {
  auto* start = static_cast<ChildStart*>(arg);
  setpgid(0, 0);
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  for (int sig = 1; sig < NSIG; ++sig) sigaction(sig, &dfl, nullptr);
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  // We may have died before the call above took effect.
  if (getppid() != start->parent) _exit(127);
  int null_in = open("/dev/null", O_RDONLY);
  int null_out = open("/dev/null", O_WRONLY);
  dup2(null_in, STDIN_FILENO);
  // The pipe ends are close-on-exec; their copies made here are not.
  dup2(start->stdout_fd >= 0 ? start->stdout_fd : null_out, STDOUT_FILENO);
  dup2(start->stderr_fd >= 0 ? start->stderr_fd : null_out, STDERR_FILENO);
  if (null_in > STDERR_FILENO) close(null_in);
  if (null_out > STDERR_FILENO) close(null_out);
  execve(start->program, start->args, environ);
  start->exec_errno = errno;
  _exit(127);
}

// clone and exec with PR_SET_PDEATHSIG. The child borrows our address space
// until its execve (CLONE_VM | CLONE_VFORK, on a stack of its own) instead of
// copying it, as fork would: copying the page tables and tearing the copy
// down again costs tens of milliseconds on a virtual machine. Our signals stay
// blocked until the child has reset its own dispositions, so none of our
// handlers ever runs in it.
Result<int> spawn_ending_with_us(const std::vector<std::string>& argv, int stdout_fd = -1, int stderr_fd = -1) {
  if (argv.empty() || argv[0].empty()) return Error("No program to start");
  std::string program = argv[0];
  if (program.find('/') == std::string::npos) {
    auto found = find_on_path(program);
    if (!found) return Error("Unable to start " + argv[0] + ": " + errno_text(ENOENT));
    program = found->string();
  }
  std::vector<char*> args;
  args.reserve(argv.size() + 1);
  for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);

  return Spawner::instance().run([&]() -> Result<int> {
    constexpr std::size_t kStackSize = 64 * 1024;
    std::vector<char> stack(kStackSize);
    ChildStart start{program.c_str(), args.data(), getpid(), stdout_fd, stderr_fd, 0};
    sigset_t all, saved;
    sigfillset(&all);
    pthread_sigmask(SIG_SETMASK, &all, &saved);
    const pid_t pid = clone(start_child, stack.data() + stack.size(), CLONE_VM | CLONE_VFORK | SIGCHLD, &start);
    const int clone_errno = errno;
    pthread_sigmask(SIG_SETMASK, &saved, nullptr);
    if (pid < 0) return Error("Unable to start " + argv[0] + ": " + errno_text(clone_errno));
    if (start.exec_errno != 0) {
      int status = 0;
      while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return Error("Unable to start " + argv[0] + ": " + errno_text(start.exec_errno));
    }
    return static_cast<int>(pid);
  });
}

}  // namespace

Result<int> spawn_detached(const std::vector<std::string>& argv, ChildLifetime lifetime) {
  if (lifetime == ChildLifetime::kEndsWithUs) return spawn_ending_with_us(argv);
  FileActions actions;
  actions.open_null(STDIN_FILENO, O_RDONLY);
  actions.open_null(STDOUT_FILENO, O_WRONLY);
  actions.open_null(STDERR_FILENO, O_WRONLY);
  return spawn(argv, actions, /*new_group=*/true);
}

Result<int> spawn_unattended(const std::vector<std::string>& argv) {
  TAMBER_ASSIGN_OR_RETURN(int pid, spawn_detached(argv, ChildLifetime::kEndsWithUs));
  // Best effort: a child that keeps its priority only competes a little more.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(pid), 19);
  try {
    std::thread([pid] { wait_blocking(pid); }).detach();
  } catch (const std::system_error&) {
    wait_blocking(pid);
  }
  return pid;
}

Result<ProcessOutput> run_captured(const std::vector<std::string>& argv) {
  int out_pipe[2], err_pipe[2];
  // Close-on-exec, so a sibling started concurrently on another thread never
  // holds our write ends open (which would delay end of file here).
  if (pipe2(out_pipe, O_CLOEXEC) != 0) return Error("Unable to create pipe: " + errno_text(errno));
  if (pipe2(err_pipe, O_CLOEXEC) != 0) {
    int e = errno;
    close(out_pipe[0]);
    close(out_pipe[1]);
    return Error("Unable to create pipe: " + errno_text(e));
  }
  // Ends with us: a measurement that hangs on a track must not outlive the program.
  auto pid = spawn_ending_with_us(argv, out_pipe[1], err_pipe[1]);
  close(out_pipe[1]);
  close(err_pipe[1]);
  if (!pid.ok()) {
    close(out_pipe[0]);
    close(err_pipe[0]);
    return std::move(pid).error();
  }

  ProcessOutput output;
  pollfd fds[2] = {{out_pipe[0], POLLIN, 0}, {err_pipe[0], POLLIN, 0}};
  std::string* sinks[2] = {&output.stdout_text, &output.stderr_text};
  int open_count = 2;
  char buffer[65536];
  while (open_count > 0) {
    int n = poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    for (int i = 0; i < 2; ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t got = read(fds[i].fd, buffer, sizeof buffer);
      if (got > 0) {
        sinks[i]->append(buffer, static_cast<size_t>(got));
      } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
        close(fds[i].fd);
        fds[i].fd = -1;
        --open_count;
      }
    }
  }
  for (auto& f : fds)
    if (f.fd >= 0) close(f.fd);

  ExitStatus status = wait_blocking(*pid);
  output.exit_code = status.exit_code;
  output.term_signal = status.term_signal;
  return output;
}

void kill_process_group(int pid) {
  if (pid <= 0) return;
  // The group id is the child's pid (it was started as a group leader); a
  // child that has exited but is not reaped still holds its id, so this can
  // never reach a recycled process.
  if (kill(-pid, SIGKILL) != 0 && errno == ESRCH) kill(pid, SIGKILL);
  wait_blocking(pid);
}

std::optional<ExitStatus> try_reap(int pid) {
  if (pid <= 0) return std::nullopt;
  int status = 0;
  pid_t r;
  do {
    r = waitpid(pid, &status, WNOHANG);
  } while (r < 0 && errno == EINTR);
  if (r == pid) return decode(status);
  return std::nullopt;
}

bool wait_for_exit(int pid, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (try_reap(pid)) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::filesystem::path resource_directory() {
  std::error_code ec;
  auto exe = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) return std::filesystem::current_path(ec);
  return exe.parent_path();
}

std::optional<std::filesystem::path> find_on_path(std::string_view name) {
  if (name.empty() || name.find('/') != std::string_view::npos) return std::nullopt;
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (true) {
    auto colon = rest.find(':');
    std::string_view dir = rest.substr(0, colon);
    if (!dir.empty()) {
      std::filesystem::path candidate = std::filesystem::path(dir) / name;
      if (access(candidate.c_str(), X_OK) == 0 && std::filesystem::is_regular_file(candidate))
        return candidate;
    }
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace tamber::platform
