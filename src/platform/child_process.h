#pragma once
// Child processes. Two forms: detached with output discarded (mpv, version
// probes) and run to completion with both output streams captured (FFmpeg).
// Every child starts with an empty signal mask and default dispositions: the
// console signals are blocked in our own threads, and a blocked mask would
// otherwise survive exec. A child is only ever reaped by its own pid. Every
// child but an independent one (a browser) ends with us, whichever way we end.

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace tamber::platform {

struct ExitStatus {
  int exit_code = -1;   // the exit code when the child exited normally, else -1
  int term_signal = 0;  // the signal that ended it, else 0
  bool exited_normally() const { return term_signal == 0; }
};

struct ProcessOutput {
  int exit_code = -1;
  int term_signal = 0;
  std::string stdout_text;
  std::string stderr_text;
};

enum class ChildLifetime {
  kIndependent,  // keeps running when we end (a browser opened for a link)
  kEndsWithUs,   // killed by the kernel when our process dies, even by SIGKILL (mpv)
};

// Starts argv[0] (a path, or a name looked up on PATH) in a new process group,
// standard streams on /dev/null. Returns the pid; the caller must reap it.
Result<int> spawn_detached(const std::vector<std::string>& argv,
                           ChildLifetime lifetime = ChildLifetime::kIndependent);

// Starts argv like spawn_detached (ending with us), at the lowest scheduling priority, and
// reaps it from a thread of its own once it ends: for a child whose start is
// what counts, which must not take the processor from the work it serves.
Result<int> spawn_unattended(const std::vector<std::string>& argv);

// Runs argv to completion: standard input on /dev/null, standard output and
// standard error read to their ends concurrently, so neither pipe can fill.
// The child ends with us, so one that hangs never outlives the program.
Result<ProcessOutput> run_captured(const std::vector<std::string>& argv);

// SIGKILL to the child's process group, then reaps that pid. Harmless when the
// child has already exited but is not reaped yet.
void kill_process_group(int pid);

// Reaps the child when it has exited; nullopt while it still runs (or when the
// pid is no child of ours).
std::optional<ExitStatus> try_reap(int pid);

// Waits up to `timeout` for the child to exit, reaping it. True when it did.
bool wait_for_exit(int pid, std::chrono::milliseconds timeout);

// The folder holding the running executable (/proc/self/exe).
std::filesystem::path resource_directory();

// The first executable file called `name` in the folders of PATH.
std::optional<std::filesystem::path> find_on_path(std::string_view name);

}  // namespace tamber::platform
