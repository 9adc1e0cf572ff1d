#include "platform/signals.h"

#include <pthread.h>
#include <signal.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <system_error>
#include <thread>

namespace tamber::platform {

namespace {

sigset_t console_signals() {
  sigset_t set;
  sigemptyset(&set);
  sigaddset(&set, SIGINT);
  sigaddset(&set, SIGTERM);
  sigaddset(&set, SIGHUP);
  sigaddset(&set, SIGQUIT);
  return set;
}

}  // namespace

Status block_console_signals() {
  sigset_t set = console_signals();
  if (int rc = pthread_sigmask(SIG_BLOCK, &set, nullptr); rc != 0)
    return Error(std::string("Unable to block console signals: ") + std::strerror(rc));
  return {};
}

Status install_console_handler(std::function<void()> on_signal) {
  TAMBER_TRY_STATUS(block_console_signals());
  try {
    std::thread waiter([on_signal = std::move(on_signal)] {
      pthread_setname_np(pthread_self(), "console-waiter");
      sigset_t set = console_signals();
      int sig = 0;
      while (sigwait(&set, &sig) != 0) {
      }
      if (on_signal) on_signal();
      _exit(0);
    });
    waiter.detach();
  } catch (const std::system_error& e) {
    return Error(std::string("Unable to start the console waiter thread: ") + e.what());
  }
  return {};
}

}  // namespace tamber::platform
