#pragma once
// Console control events on Linux: SIGINT, SIGTERM, SIGHUP and SIGQUIT are
// blocked in every thread and taken by one waiter thread with sigwait, so the
// handler runs as ordinary code (it may take locks and spawn nothing unsafe)
// instead of inside an asynchronous signal handler.

#include <functional>

#include "shared/result.h"

namespace tamber::platform {

// Blocks the console signals in the calling thread; threads started afterwards
// inherit the mask. Call it first thing in main, before any library can start
// a thread of its own.
Status block_console_signals();

// Blocks the signals (as above) and starts the waiter thread, which calls
// `on_signal` once for the first console signal. `on_signal` is expected to end
// the process; should it return, the waiter ends the process with exit code 0.
Status install_console_handler(std::function<void()> on_signal);

}  // namespace tamber::platform
