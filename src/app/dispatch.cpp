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

void answer_with(Responder& responder, CommandOutcome outcome) {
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

// Runs `step` with the call's arguments; nothing escapes into the shell.
template <class Step>
CommandOutcome run_step(const CommandEntry& entry, ShellHost& host, const CommandPayload& payload, Step step) {
  try {
    auto args = parse_payload(entry.name, payload);
    if (!args.ok()) return std::move(args).error();
    Invocation invocation(entry.name, *args, host);
    return step(invocation);
  } catch (const std::exception& e) {
    return Error(std::string(entry.name) + " failed: " + e.what());
  }
}

void run_and_answer(const CommandEntry& entry, ShellHost& host, const CommandPayload& payload,
                    Responder& responder) {
  // Large bodies' budget holds taken by the command last until its answer
  // has been handed over (declared first, so it ends last).
  AnswerScope answer_scope;
  answer_with(responder, run_step(entry, host, payload, entry.run));
}

// The part of a player-lane command that runs where it was dispatched; false
// when it failed and the call has been answered with its error.
bool run_before_lane(const CommandEntry& entry, ShellHost& host, const CommandPayload& payload,
                     Responder& responder) {
  if (!entry.before_lane) return true;
  CommandOutcome done = run_step(entry, host, payload, [&](const Invocation& invocation) -> CommandOutcome {
    TAMBER_TRY_STATUS(entry.before_lane(invocation));
    return AnswerText();
  });
  if (done.ok()) return true;
  answer_with(responder, std::move(done));
  return false;
}

}  // namespace

bool dispatch_command(ShellHost& host, CommandCall& call) {
  const CommandEntry* entry = find_command(call.name);
  if (!entry) return false;
  if (!call.responder) call.responder = std::make_shared<Responder>(nullptr);

  if (entry->mode == CommandMode::kSync && entry->lane == CommandLane::kDispatch) {
    run_and_answer(*entry, host, call.payload, *call.responder);
    return true;
  }
  if (entry->mode == CommandMode::kSync && !run_before_lane(*entry, host, call.payload, *call.responder)) return true;
  auto later = [entry, &host, payload = std::move(call.payload), responder = std::move(call.responder)] {
    run_and_answer(*entry, host, payload, *responder);
  };
  if (entry->mode == CommandMode::kSync) {
    post_to_player_lane(std::move(later));
  } else {
    spawn_task(std::move(later));
  }
  return true;
}

}  // namespace tamber::app
