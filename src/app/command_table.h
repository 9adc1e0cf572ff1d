#pragma once
// The command vocabulary shared with the interface: every command name, how it
// runs (on the event-loop thread, or as a task of the async runtime) and its
// handler, which reads the arguments and calls the body. The handlers and
// bodies of a group of commands share one file pair in src/app/commands/; a
// new command is one row here and one handler there.

#include <span>
#include <string_view>

#include "app/invocation.h"

namespace tamber::app {

enum class CommandMode { kSync, kAsync };

using CommandHandler = CommandOutcome (*)(const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  CommandHandler run;
};

std::span<const CommandEntry> command_table();

// Exact, byte-wise, case-sensitive match; null for anything else.
const CommandEntry* find_command(std::string_view name);

}  // namespace tamber::app
