#include "app/invocation.h"

#include <nlohmann/json.hpp>

#include "platform/capabilities.h"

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

Result<CommandArgs> parse_json_args(std::string_view command, std::string_view text) {
  // An empty body carries no arguments, as a JSON null would.
  if (text.find_first_not_of(" \t\r\n") == std::string_view::npos) return CommandArgs(nlohmann::json());
  try {
    return CommandArgs(nlohmann::json::parse(text));
  } catch (const nlohmann::json::exception& e) {
    return Error("The arguments of command " + std::string(command) + " are not JSON: " + plain_parser_text(e.what()));
  }
}

}  // namespace

Result<CommandArgs> parse_command_args(std::string_view command, const CommandPayload& payload) {
  if (payload.kind == CommandPayload::Kind::kBytes)
    return CommandArgs::bytes(std::vector<std::uint8_t>(payload.data.begin(), payload.data.end()));
  return parse_json_args(command, payload.data);
}

Result<const CommandArgs*> Invocation::parsed_args() const {
  if (args_) return args_;
  if (!parsed_) {
    TAMBER_ASSIGN_OR_RETURN(auto parsed, parse_json_args(name_, *args_text_));
    parsed_.emplace(std::move(parsed));
  }
  return &*parsed_;
}

Result<std::shared_ptr<AppState>> Invocation::state() const {
  auto state = host_.app_state();
  if (!state) return Error(rejection_text(name_, "state", state_not_registered_text(name_)));
  return state;
}

}  // namespace tamber::app
