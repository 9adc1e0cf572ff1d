#pragma once
// The call dispatcher: the only road from the interface into the core. Given
// one call it matches the name against the command table and, for a command,
// reads its arguments, runs its body and answers through the responder: sync
// commands before returning, or later from the player lane for those that
// reach mpv (command_table.h); async ones later from a task.

#include "platform/shell_host.h"

namespace tamber::app {

// False when the name is no command (the call is untouched and the shell
// answers "Command <name> not found"); true when the call was taken.
bool dispatch_command(ShellHost& host, CommandCall& call);

}  // namespace tamber::app
