#pragma once
// Shared set-up of the app suites: a private temporary tree standing in for the
// user's folders (data, runtime, mpv configuration with ao=null), a recording
// in-memory shell, and a child-process runner for the process-level tests.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "app/app_state.h"
#include "platform/shell_host.h"
#include "support/windowless_host.h"
#include "platform/process_table.h"
#include "shared/event_sink.h"
#include "support/temp_dir.h"
#include "support/ceiling.h"

namespace tamber::app::testing {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

inline void write_file(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
}

inline bool eventually(const std::function<bool()>& done,
                       std::chrono::milliseconds timeout = tamber::testing::kWaitCeiling) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return done();
}

// A temporary tree: share/ (XDG_DATA_HOME), run/ (XDG_RUNTIME_DIR, 0700),
// config/ (XDG_CONFIG_HOME with an mpv.conf that needs no sound device).
class TempTree {
 public:
  TempTree() {
    fs::create_directories(root_ / "share");
    fs::create_directories(root_ / "run");
    fs::permissions(root_ / "run", fs::perms::owner_all);
    write_file(root_ / "config/mpv/mpv.conf", "ao=null\nvo=null\n");
  }
  const fs::path& root() const { return root_; }
  fs::path share() const { return root_ / "share"; }
  fs::path data_dir() const { return share() / "com.corvinhatch.tamber"; }
  fs::path legacy_dir() const { return share() / "com.corvinhatch.musicplayer"; }

  // The environment of a child program: the tree's folders, nothing of the real home.
  std::map<std::string, std::string> env() const {
    return {{"XDG_DATA_HOME", share().string()},
            {"XDG_RUNTIME_DIR", (root_ / "run").string()},
            {"XDG_CONFIG_HOME", (root_ / "config").string()},
            {"XDG_CACHE_HOME", (root_ / "cache").string()},
            {"HOME", root_.string()},
            {"PATH", std::getenv("PATH") ? std::getenv("PATH") : "/usr/bin:/bin"}};
  }

  // Points this process's own lookups at the tree for the scope of a test.
  void apply_to_process() const {
    for (const auto& [k, v] : env()) setenv(k.c_str(), v.c_str(), 1);
  }

 private:
  tamber::testing::TempDir temp_;
  const fs::path& root_ = temp_.path();
};

// A ShellHost that keeps everything in memory; window operations are not
// needed by the core and are refused.
class MemoryHost final : public tamber::testing::WindowlessHost {
 public:
  void emit(std::string_view name, std::string payload_json) override { events.emit(name, std::move(payload_json)); }
  void manage_state(std::shared_ptr<AppState> s) override {
    std::lock_guard lock(mutex_);
    if (!state_) state_ = std::move(s);
  }
  std::shared_ptr<AppState> app_state() const override {
    std::lock_guard lock(mutex_);
    return state_;
  }
  std::optional<fs::path> resource_dir() const override { return resource; }
  Status open_external_url(const std::string& url) override {
    std::lock_guard lock(mutex_);
    if (url_failure) return Error(*url_failure);
    opened_urls.push_back(url);
    return {};
  }

  MemoryEventSink events;
  std::optional<fs::path> resource;
  std::vector<std::string> opened_urls;
  std::optional<std::string> url_failure;

 private:
  mutable std::mutex mutex_;
  std::shared_ptr<AppState> state_;
};

// A child program with its standard output and error captured through pipes.
class Child {
 public:
  Child(const std::vector<std::string>& argv, const std::map<std::string, std::string>& env) {
    int out[2], err[2];
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
    std::vector<std::string> env_text;
    for (const auto& [k, v] : env) env_text.push_back(k + "=" + v);
    if (const char* asan = std::getenv("ASAN_OPTIONS")) env_text.push_back(std::string("ASAN_OPTIONS=") + asan);
    if (const char* ubsan = std::getenv("UBSAN_OPTIONS")) env_text.push_back(std::string("UBSAN_OPTIONS=") + ubsan);
    std::vector<char*> args, envp;
    for (const auto& a : argv) args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    for (auto& e : env_text) envp.push_back(e.data());
    envp.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      dup2(out[1], 1);
      dup2(err[1], 2);
      execve(args[0], args.data(), envp.data());
      _exit(127);
    }
    close(out[1]);
    close(err[1]);
    out_fd_ = out[0];
    err_fd_ = err[0];
    err_reader_ = std::thread([this] {
      char buf[4096];
      ssize_t n;
      while ((n = read(err_fd_, buf, sizeof buf)) > 0) {
        std::lock_guard lock(err_mutex_);
        err_.append(buf, static_cast<std::size_t>(n));
      }
    });
  }

  ~Child() {
    if (!exit_status_) {
      kill(pid_, SIGKILL);
      wait_exit(tamber::testing::kWaitCeiling);
    }
    if (err_reader_.joinable()) err_reader_.join();
    close(out_fd_);
    close(err_fd_);
  }

  int pid() const { return pid_; }

  // The next line of standard output (without its line break), or none at its end.
  std::optional<std::string> read_line() {
    std::string line;
    char c;
    while (true) {
      ssize_t n = read(out_fd_, &c, 1);
      if (n <= 0) return line.empty() ? std::nullopt : std::optional<std::string>(line);
      if (c == '\n') return line;
      line += c;
    }
  }

  void signal(int sig) { kill(pid_, sig); }

  // The raw wait status, or none when the child is still running at the deadline.
  std::optional<int> wait_exit(std::chrono::milliseconds timeout) {
    if (exit_status_) return exit_status_;
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (true) {
      int status = 0;
      pid_t r = waitpid(pid_, &status, WNOHANG);
      if (r == pid_) {
        exit_status_ = status;
        return status;
      }
      if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }

  // Standard error so far (complete once the child has exited and its pipe closed).
  std::string stderr_text() {
    if (exit_status_ && err_reader_.joinable()) err_reader_.join();
    std::lock_guard lock(err_mutex_);
    return err_;
  }

 private:
  int pid_ = -1;
  int out_fd_ = -1, err_fd_ = -1;
  std::thread err_reader_;
  std::mutex err_mutex_;
  std::string err_;
  std::optional<int> exit_status_;
};

using tamber::testing::child_named;
using tamber::testing::process_alive;

}  // namespace tamber::app::testing
