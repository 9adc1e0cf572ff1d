#include "app/dispatch.h"

#include <exception>
#include <memory>
#include <string>
#include <utility>

#include <nlohmann/json.hpp>

#include "app/async_runtime.h"
#include "app/command_table.h"
#include "shared/json/json_writer.h"
#include "shared/memory_budget.h"

namespace tamber::app {

namespace {

// The parser's text without its "[json.exception.<kind>.<id>] " tag, which
// names library internals rather than the fault in the body.
std::string plain_parser_text(std::string_view what) {
  if (what.rfind("[json.exception.", 0) == 0) {
    if (auto close = what.find("] "); close != std::string_view::npos) what.remove_prefix(close + 2);
  }
  return std::string(what);
}

Result<CommandArgs> parse_payload(std::string_view command, const CommandPayload& payload) {
  if (payload.kind == CommandPayload::Kind::kBytes)
    return CommandArgs::bytes(std::vector<std::uint8_t>(payload.data.begin(), payload.data.end()));
  // An empty body carries no arguments, as a JSON null would.
  if (payload.data.find_first_not_of(" \t\r\n") == std::string::npos) return CommandArgs(nlohmann::json());
  try {
    return CommandArgs(nlohmann::json::parse(payload.data));
  } catch (const nlohmann::json::exception& e) {
    return Error("The arguments of command " + std::string(command) + " are not JSON: " + plain_parser_text(e.what()));
  }
}

void run_and_answer(const CommandEntry& entry, ShellHost& host, const CommandPayload& payload,
                    Responder& responder) {
  // Large bodies' budget holds taken by the command last until its answer
  // has been handed over (declared first, so it ends last).
  AnswerScope answer_scope;
  CommandOutcome outcome = Error("");
  try {
    auto args = parse_payload(entry.name, payload);
    if (!args.ok()) {
      outcome = std::move(args).error();
    } else {
      Invocation invocation(entry.name, *args, host);
      outcome = entry.run(invocation);
    }
  } catch (const std::exception& e) {
    // Nothing escapes into the shell; the call still gets its one answer.
    outcome = Error(std::string(entry.name) + " failed: " + e.what());
  }
  if (outcome.ok()) {
    // The answer was built once and is handed over; its buffer comes back
    // to serve the next large answer, so nothing is trimmed here (pages
    // given back would be mapped afresh by the next answer).
    responder.resolve(std::move(outcome).value());
  } else {
    std::string text;
    json::append_json_string(text, outcome.error().message());
    responder.reject(std::move(text));
  }
}

}  // namespace

bool dispatch_command(ShellHost& host, CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (!call.responder) call.responder = std::make_shared<Responder>(nullptr);

  if (entry->mode == CommandMode::kSync) {
    run_and_answer(*entry, host, call.payload, *call.responder);
    return true;
  }
  spawn_task([entry, &host, payload = std::move(call.payload), responder = std::move(call.responder)] {
    run_and_answer(*entry, host, payload, *responder);
  });
  return true;
}

}  // namespace tamber::app
