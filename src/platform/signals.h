#pragma once
// Console control events on Linux: SIGINT, SIGTERM, SIGHUP and SIGQUIT reach
// one waiter thread whichever thread the kernel picks. Blocking alone is not
// enough: libraries (WebKit's JavaScriptCore) start threads with an empty mask
// before main() runs. So a handler that only writes the signal number to a
// pipe is installed for the process, and the waiter reads the pipe; the
// callback then runs as ordinary code (it may take locks) instead of inside
// an asynchronous signal handler.

#include <functional>

#include "shared/result.h"

namespace tamber::platform {

// Installs the pipe-writing handler for the console signals and blocks them in
// the calling thread, so threads started afterwards only take them through
// the handler's pipe. Call it first thing in main, before any window or
// library thread starts. Idempotent.
Status block_console_signals();

// As above, then starts the runtime's waiter thread (once), which calls
// `on_signal` once for the first console signal (also one that arrived before
// it started).
// `on_signal` is expected to end the process; should it return, the waiter
// ends the process with exit code 0.
Status install_console_handler(std::function<void()> on_signal);

}  // namespace tamber::platform
