#include "virtual_display.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/ceiling.h"

extern char** environ;

namespace tamber::testing {
namespace {

pid_t g_server = -1;

void stop_server() {
  if (g_server > 0) {
    kill(g_server, SIGTERM);
    waitpid(g_server, nullptr, 0);
    g_server = -1;
  }
}

std::string start_server(const std::string& geometry, pid_t& out_pid) {
  int fds[2];
  if (pipe(fds) != 0) return {};
  std::string fd_text = std::to_string(fds[1]);
  std::vector<std::string> args = {"Xvfb", "-displayfd", fd_text, "-screen", "0", geometry + "x24",
                                   "-nolisten", "tcp", "-noreset"};
  std::vector<char*> argv;
  for (auto& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addclose(&actions, fds[0]);
  posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  posix_spawnattr_t attr;
  posix_spawnattr_init(&attr);
  sigset_t empty;
  sigemptyset(&empty);
  posix_spawnattr_setsigmask(&attr, &empty);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int rc = posix_spawnp(&pid, "Xvfb", &actions, &attr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attr);
  close(fds[1]);
  if (rc != 0) {
    close(fds[0]);
    return {};
  }
  // Xvfb reports its display once it is ready, which a loaded machine can take
  // many seconds for; until then the window tests would only be skipped.
  std::string number;
  const auto deadline = std::chrono::steady_clock::now() + kWaitCeiling;
  pollfd p{fds[0], POLLIN, 0};
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0 || poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    char c;
    if (read(fds[0], &c, 1) != 1 || c == '\n') break;
    number += c;
  }
  close(fds[0]);
  if (number.empty()) {
    kill(pid, SIGTERM);
    waitpid(pid, nullptr, 0);
    return {};
  }
  out_pid = pid;
  return ":" + number;
}

}  // namespace

std::string ensure_virtual_display() {
  static const std::string display = [] {
    // A child test process reuses its parent's server.
    if (const char* inherited = std::getenv("TAMBER_TEST_DISPLAY"); inherited && *inherited) {
      setenv("DISPLAY", inherited, 1);
      return std::string(inherited);
    }
    pid_t pid = -1;
    std::string d = start_server("1920x1200", pid);
    if (!d.empty()) {
      g_server = pid;
      std::atexit(stop_server);
    }
    if (!d.empty()) setenv("TAMBER_TEST_DISPLAY", d.c_str(), 1);
    if (!d.empty()) setenv("DISPLAY", d.c_str(), 1);
    return d;
  }();
  return display;
}

ExtraDisplay::ExtraDisplay(const std::string& geometry) {
  pid_t pid = -1;
  display_ = start_server(geometry, pid);
  pid_ = pid;
}

ExtraDisplay::~ExtraDisplay() {
  if (pid_ > 0) {
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
  }
}

}  // namespace tamber::testing

// GTK, fontconfig and WebKit keep process-wide caches that they never free;
// only leaks of our own code should fail a window test.
extern "C" const char* __lsan_default_suppressions() {
  return "leak:libfontconfig.so\n"
         "leak:libjavascriptcoregtk-4.1.so\n"
         "leak:libwebkit2gtk-4.1.so\n"
         "leak:libgtk-3.so\n"
         "leak:libgdk-3.so\n"
         "leak:libglib-2.0.so\n"
         "leak:libgobject-2.0.so\n"
         "leak:libgio-2.0.so\n"
         "leak:libpango\n"
         "leak:libharfbuzz.so\n"
         "leak:libcairo.so\n"
         "leak:libEGL\n"
         "leak:libGL\n"
         "leak:libgallium\n"
         "leak:libdbus\n"
         "leak:libatk\n";
}
