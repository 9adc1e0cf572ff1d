#pragma once
// Looking processes up in /proc from a test: whether one still runs, and the
// child of a given parent by its command name.

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

namespace tamber::testing {

struct ProcStat {
  std::string name;
  char state = '?';
  int parent = 0;
};

// Read with plain read(): a process that ends meanwhile makes the read fail
// (ESRCH), which a stream would turn into an exception.
inline std::optional<ProcStat> read_proc_stat(int pid) {
  const int fd = ::open(("/proc/" + std::to_string(pid) + "/stat").c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  char buffer[1024];
  const ssize_t n = ::read(fd, buffer, sizeof buffer);
  ::close(fd);
  if (n <= 0) return std::nullopt;
  const std::string text(buffer, static_cast<std::size_t>(n));
  auto open = text.find('('), close = text.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close + 4 > text.size()) return std::nullopt;
  return ProcStat{text.substr(open + 1, close - open - 1), text[close + 2], std::atoi(text.c_str() + close + 4)};
}

// True while a process of that id exists (a zombie counts as gone).
inline bool process_alive(int pid) {
  auto stat = read_proc_stat(pid);
  return stat && stat->state != 'Z';
}

// The pid of a running child of `parent` called `name`, if any.
inline std::optional<int> child_named(int parent, const std::string& name) {
  std::error_code ec;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", ec)) {
    const std::string pid = entry.path().filename();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    auto stat = read_proc_stat(std::stoi(pid));
    if (stat && stat->name == name && stat->state != 'Z' && stat->parent == parent) return std::stoi(pid);
  }
  return std::nullopt;
}

}  // namespace tamber::testing
