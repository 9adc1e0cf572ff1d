#pragma once
// One matched command call as its handler sees it: the command name, the
// argument body (read before the handler by its row's argument list), and the
// shell. A handler takes the state, then calls the body; the first failure
// ends the call with its text.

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

class Invocation {
 public:
  Invocation(std::string_view name, const CommandArgs& args, ShellHost& host)
      : name_(name), args_(args), host_(host) {}

  std::string_view name() const { return name_; }
  const CommandArgs& args() const { return args_; }
  // The application handle: events, window, URL handler.
  ShellHost& host() const { return host_; }

  // The registered state, or the shell's state-not-registered rejection.
  Result<std::shared_ptr<AppState>> state() const;

 private:
  std::string_view name_;
  const CommandArgs& args_;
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
