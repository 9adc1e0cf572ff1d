#pragma once
// The run step both programs share:
//
//   int main() {
//     tamber::platform::block_console_signals();   // before anything starts a thread
//     SomeShell shell(...);
//     tamber::app::run_app(shell);  // does not return
//   }
//
// It makes the program's runtime (shared/runtime.h), which owns every executor
// and is shut down once the shell's loop has returned, installs the console
// handler (SIGINT, SIGTERM, SIGHUP, SIGQUIT end the
// registered mpv processes and exit with 0), builds the compiled-in context on
// a thread with an 8 MiB stack, and runs the shell's loop with the setup step,
// the command handler and the run-event handler.

#include <memory>

#include "platform/secret_store.h"
#include "platform/shell_host.h"

namespace tamber::app {

// The player shutdown on the shell's two exit events: shutdown_mpv under the
// player lock (skipped when the state is missing or the lock poisoned), then
// every registered mpv process is ended. Every other event is ignored.
void handle_run_event(ShellHost& host, RunEvent event);

// Installs the console handler run_app uses: the first console signal ends
// every registered mpv process and exits with code 0. Failures are dropped.
void install_console_exit();

// The hooks run_app hands to the shell; the setup step puts `secrets` into the
// state.
ShellHooks make_shell_hooks(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets);

// `secrets`: where the backend password is kept; none means the Secret Service.
// When the loop ends, the process ends with its code, without static destructors.
[[noreturn]] void run_app(ShellHost& host, std::shared_ptr<platform::SecretStore> secrets = nullptr);

}  // namespace tamber::app
