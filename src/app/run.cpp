#include "app/run.h"

#include <pthread.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <iostream>
#include <optional>
#include <string>

#include "app/app_state.h"
#include "app/dispatch.h"
#include "app/setup.h"
#include "mpv/mpv_controller.h"
#include "platform/app_config.h"
#include "platform/signals.h"
#include "shared/runtime.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

namespace tamber::app {

namespace {

constexpr std::size_t kContextStackSize = 8u * 1024u * 1024u;

[[noreturn]] void fatal(const std::string& text, int code) {
  std::string line = text + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
  std::fflush(stderr);
  _exit(code);
}

struct ContextJob {
  std::optional<AppContext> context;
  std::string failure;
};

void* build_context_thread(void* arg) {
  auto* job = static_cast<ContextJob*>(arg);
  pthread_setname_np(pthread_self(), "app-context");
  try {
    job->context = tamber::build_app_context();
  } catch (const std::exception& e) {
    job->failure = e.what();
  } catch (...) {
    job->failure = "unknown error";
  }
  return nullptr;
}

// Builds the context on its own thread with an 8 MiB stack, joined at once.
AppContext build_context_on_big_stack() {
  ContextJob job;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setstacksize(&attr, kContextStackSize);
  pthread_t thread;
  int rc = pthread_create(&thread, &attr, build_context_thread, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) fatal(std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc), 101);
  pthread_join(thread, nullptr);
  if (!job.context)
    fatal("The generated application context failed during creation: " + job.failure, 101);
  return std::move(*job.context);
}

// Background work (a loudness job's FFmpeg runs, a download) may still be under
// way on threads of its own when the loop returns, and static destructors would
// pull shared state from under it; so the process ends without them, as the
// console handler's exit does. The leak check that would run among them runs
// first.
[[noreturn]] void end_process(int code) {
#if defined(__SANITIZE_ADDRESS__)
  __lsan_do_leak_check();
#endif
  std::fflush(nullptr);
  std::_Exit(code);
}

}  // namespace

void handle_run_event(ShellHost& host, RunEvent event) {
  if (event != RunEvent::kExitRequested && event != RunEvent::kExit) return;
  if (auto state = host.app_state()) {
    // A poisoned player lock: the controller may be half-updated, so only the
    // registry's processes are ended.
    if (auto player = state->player.lock()) mpv::shutdown_mpv(player->get());
  }
  mpv::kill_registered_mpv_processes();
}

ShellHooks make_shell_hooks(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets) {
  ShellHooks hooks;
  hooks.setup = [&host, secrets = std::move(secrets)] { setup_app(host, secrets); };
  hooks.invoke = [&host](CommandCall& call) { return dispatch_command(host, call); };
  hooks.run_event = [&host](RunEvent event) { handle_run_event(host, event); };
  return hooks;
}

void install_console_exit() {
  // Without console handling the program still runs; the failure is dropped.
  // The waiter takes no player lock: a command may hold it on the loop thread.
  (void)platform::install_console_handler([] { mpv::kill_registered_mpv_processes(); });
}

void run_app(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets) {
  // Owns every executor of the program. It is ended once the shell's loop has
  // returned (the shell has ended its command thread and the player), and is
  // never destroyed: the process ends without waiting for work still under way.
  runtime::Runtime runtime;
  install_console_exit();
  AppContext context = build_context_on_big_stack();
  if (!secrets) secrets = std::make_shared<platform::LibsecretStore>();
  const int code = host.run(context.config, make_shell_hooks(host, std::move(secrets)));
  runtime.shutdown();
  end_process(code);
}

}  // namespace tamber::app
