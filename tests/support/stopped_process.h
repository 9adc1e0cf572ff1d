#pragma once

#include <signal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

#include "support/ceiling.h"

namespace tamber::testing {

// Stops `pid` with SIGSTOP and waits until every one of its threads is
// stopped. kill() only queues the signal: on a loaded machine a thread may
// still answer a request sent right after it, which a test of a hung process
// must not see.
inline bool stop_process(int pid) {
  if (::kill(pid, SIGSTOP) != 0) return false;
  const std::filesystem::path tasks = std::filesystem::path("/proc") / std::to_string(pid) / "task";
  const auto give_up = std::chrono::steady_clock::now() + kWaitCeiling;
  while (std::chrono::steady_clock::now() < give_up) {
    bool all_stopped = true;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator(tasks, ec)) {
      std::ifstream stat(task.path() / "stat");
      std::string line;
      std::getline(stat, line);
      // The state follows the command name, which is in parentheses.
      const auto close = line.rfind(')');
      if (close == std::string::npos || close + 2 >= line.size() || line[close + 2] != 'T') all_stopped = false;
    }
    if (!ec && all_stopped) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

}  // namespace tamber::testing
