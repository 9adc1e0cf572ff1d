#pragma once
// One matched command call as its handler sees it: the command name, the
// argument body, the shell, and readers that turn a bad argument into the
// exact rejection text. A handler reads its arguments in the order the
// interface lists them, then the state, then calls the body; the first
// failure ends the call with its text.

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/argument_readers.h"
#include "platform/shell_host.h"
#include "shared/answer_text.h"
#include "shared/json/json_writer.h"
#include "shared/model/command_args.h"
#include "shared/result.h"

namespace tamber::app {

// What a handler answers: the JSON text of the answer (in pieces where it
// holds the kept library's rows), or the error text.
using CommandOutcome = Result<AnswerText>;

// The arguments of a call as the dispatcher hands them to every command: the
// JSON text parsed, or a bytes payload; a failure is the call's answer.
Result<CommandArgs> parse_command_args(std::string_view command, const CommandPayload& payload);

class Invocation {
 public:
  Invocation(std::string_view name, const CommandArgs& args, ShellHost& host)
      : name_(name), args_(&args), host_(host) {}
  // A call of a command that reads its argument text itself (ArgsForm::kText):
  // the text is parsed only if the command asks for parsed arguments.
  Invocation(std::string_view name, const std::string& args_text, ShellHost& host)
      : name_(name), args_text_(&args_text), host_(host) {}

  std::string_view name() const { return name_; }
  // The parsed arguments of a call that came parsed.
  const CommandArgs& args() const { return *args_; }
  // The unparsed JSON text, or null when the call came parsed.
  const std::string* args_text() const { return args_text_; }
  // The parsed arguments either way: an unparsed text is parsed here, with
  // the dispatcher's failure text.
  Result<const CommandArgs*> parsed_args() const;
  // The application handle: events, window, URL handler.
  ShellHost& host() const { return host_; }

  // The registered state, or the shell's state-not-registered rejection.
  Result<std::shared_ptr<AppState>> state() const;

  Result<std::string> string(std::string_view key) const { return read_string(name_, key, args()); }
  Result<std::optional<std::string>> optional_string(std::string_view key) const {
    return read_optional_string(name_, key, args());
  }
  Result<std::vector<std::string>> string_list(std::string_view key) const {
    return read_string_list(name_, key, args());
  }
  Result<std::uint64_t> index(std::string_view key) const { return read_index(name_, key, args()); }
  Result<std::int64_t> integer(std::string_view key) const { return read_integer(name_, key, args()); }
  Result<std::optional<std::int64_t>> optional_integer(std::string_view key) const {
    return read_optional_integer(name_, key, args());
  }
  Result<double> number(std::string_view key) const { return read_number(name_, key, args()); }
  Result<bool> boolean(std::string_view key) const { return read_boolean(name_, key, args()); }

 private:
  std::string_view name_;
  const CommandArgs* args_ = nullptr;
  const std::string* args_text_ = nullptr;
  mutable std::optional<CommandArgs> parsed_;
  ShellHost& host_;
};

// Answer helpers: the JSON of a record through its model writer.
inline std::string null_answer() { return "null"; }

template <class T>
std::string json_answer(const T& value) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, value);
  return out;
}

inline std::string json_answer(const std::vector<std::string>& list) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
  return out;
}

// A body result with no value, answered as null.
inline CommandOutcome answer_null(Status status) {
  if (!status.ok()) return std::move(status).error();
  return null_answer();
}

}  // namespace tamber::app
