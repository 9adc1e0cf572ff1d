#pragma once
// The command vocabulary shared with the interface: every command name, how it
// runs (sync, or as a task of the async runtime), where a sync one runs, and
// its handler, which reads the arguments and calls the body. The handlers and
// bodies of a group of commands share one file pair in src/app/commands/; a
// new command is one row here and one handler there.

#include <span>
#include <string_view>

#include "app/invocation.h"

namespace tamber::app {

enum class CommandMode { kSync, kAsync };

// Where a sync command runs. Those that reach mpv, directly or through the
// player state (queue, transport, session sync, equaliser, leveling, now
// playing), run on the player lane, one at a time in arrival order; the rest
// run on the dispatching thread, also in arrival order. So a command that
// needs no mpv never waits behind a hung one, and a play never swaps with the
// seek sent after it.
enum class CommandLane { kDispatch, kPlayer };

using CommandHandler = CommandOutcome (*)(const Invocation&);
using CommandStep = Status (*)(const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  CommandHandler run;
  CommandLane lane = CommandLane::kDispatch;
  // A player-lane command's part that needs no mpv: run on the dispatching
  // thread before the rest is queued, so that what it stores is in place for
  // the commands sent after it there. Its failure is the answer.
  CommandStep before_lane = nullptr;
};

std::span<const CommandEntry> command_table();

// Exact, byte-wise, case-sensitive match; null for anything else.
const CommandEntry* find_command(std::string_view name);

}  // namespace tamber::app
