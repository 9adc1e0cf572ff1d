#include "platform/signals.h"

#include <fcntl.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>

#include "shared/runtime.h"

namespace tamber::platform {

namespace {

constexpr int kConsoleSignals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : kConsoleSignals) sigaddset(&set, sig);
  return set;
}

// Both ends close-on-exec, so no child holds them. The write end is
// non-blocking: a burst of signals must never stall the thread that took one.
int g_pipe[2] = {-1, -1};

extern "C" void on_console_signal(int sig) {
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(sig);
  (void)!write(g_pipe[1], &byte, 1);
  errno = saved;
}

Status install_handler_once() {
  static std::once_flag once;
  static Status outcome;
  std::call_once(once, [] {
    if (pipe2(g_pipe, O_CLOEXEC) != 0) {
      outcome = Error(std::string("Unable to create the console signal pipe: ") + std::strerror(errno));
      return;
    }
    fcntl(g_pipe[1], F_SETFL, fcntl(g_pipe[1], F_GETFL) | O_NONBLOCK);
    struct sigaction action {};
    action.sa_handler = on_console_signal;
    action.sa_flags = SA_RESTART;
    sigfillset(&action.sa_mask);
    for (int sig : kConsoleSignals) {
      if (sigaction(sig, &action, nullptr) != 0) {
        outcome = Error(std::string("Unable to handle console signals: ") + std::strerror(errno));
        return;
      }
    }
  });
  return outcome;
}

}  // namespace

Status block_console_signals() {
  TAMBER_TRY_STATUS(install_handler_once());
  sigset_t set = console_signals();
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return Error(std::string("Unable to block console signals: ") + std::strerror(rc));
  return {};
}

namespace {

// The waiter belongs to the runtime but outlives its shutdown: it ends last
// and only with the process, so a console signal during shutdown still ends
// mpv and the program. Its thread holds nothing of the object.
struct ConsoleWaiter final : runtime::Executor {
  static constexpr runtime::Stage kStage = runtime::Stage::kSignals;

  explicit ConsoleWaiter(std::function<void()> on_signal) {
    try {
      std::thread([on_signal = std::move(on_signal)] {
        pthread_setname_np(pthread_self(), "console-waiter");
        // Where every other thread blocks the signals, this one takes them.
        sigset_t set = console_signals();
        pthread_sigmask(SIG_UNBLOCK, &set, nullptr);
        unsigned char byte = 0;
        while (true) {
          ssize_t n = read(g_pipe[0], &byte, 1);
          if (n == 1) break;
          if (n < 0 && errno == EINTR) continue;
          // The pipe cannot fail while we hold both ends; should it, no signal
          // can reach us any more and the program keeps running.
          return;
        }
        if (on_signal) on_signal();
        _exit(0);
      }).detach();
    } catch (const std::system_error& e) {
      failure = Error(std::string("Unable to start the console waiter thread: ") + e.what());
    }
  }

  void stop() override {}

  Status failure;
};

}  // namespace

Status install_console_handler(std::function<void()> on_signal) {
  TAMBER_TRY_STATUS(block_console_signals());
  return runtime::Runtime::current().get<ConsoleWaiter>(std::move(on_signal)).failure;
}

}  // namespace tamber::platform
