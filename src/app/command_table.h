#pragma once
// The command vocabulary shared with the interface: every command name, how it
// runs (on the event-loop thread, or as a task of the async runtime) and the
// runner that reads its arguments and calls its body. One table, one place
// that later work extends: a runner lives in src/app/commands/ and a new
// command is one more row.

#include <span>
#include <string_view>

#include "app/invocation.h"

namespace tamber::app {

enum class CommandMode { kSync, kAsync };

using CommandRunner = CommandOutcome (*)(const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  CommandRunner run;
};

std::span<const CommandEntry> command_table();

// Exact, byte-wise, case-sensitive match; null for anything else.
const CommandEntry* find_command(std::string_view name);

}  // namespace tamber::app
