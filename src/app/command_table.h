#pragma once
// The command vocabulary shared with the interface: every command name, how it
// runs (sync, or as a task of the async runtime), where a sync one runs, the
// arguments it takes, what it answers, and its handler. The row's arguments
// are read, in their order, before the handler runs; the handler takes them as
// typed values and calls the body. The handlers and bodies of a group of
// commands share one file pair in src/app/commands/; a new command is one row
// here and one handler there.

#include <array>
#include <cstddef>
#include <span>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>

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

// What a command answers: null, a JSON value written by a model writer, or
// the library's answer (its kept rows in pieces).
enum class AnswerKind { kNull, kValue, kLibrary };

using CommandHandler = CommandOutcome (*)(const Invocation&);
using CommandStep = Status (*)(const Invocation&);

struct CommandEntry {
  std::string_view name;
  CommandMode mode;
  std::span<const ArgSpec> args;
  AnswerKind answer;
  CommandHandler run;
  CommandLane lane = CommandLane::kDispatch;
  // A player-lane command's part that needs no mpv: run on the dispatching
  // thread before the rest is queued, so that what it stores is in place for
  // the commands sent after it there. Its failure is the answer.
  CommandStep before_lane = nullptr;
};

template <std::size_t N>
using ArgList = std::array<ArgSpec, N>;

namespace detail {

template <class F>
struct HandlerSignature;
template <class R, class... P>
struct HandlerSignature<R (*)(const Invocation&, P...)> {
  using result = R;
  using params = std::tuple<std::remove_cvref_t<P>...>;
};

template <const auto& Args, std::size_t I>
using DeclaredValue = ArgValue<Args[I].kind, Args[I].optional>;

template <const auto& Args, auto Handler, std::size_t... I>
constexpr bool takes_declared(std::index_sequence<I...>) {
  return std::is_same_v<typename HandlerSignature<decltype(Handler)>::params, std::tuple<DeclaredValue<Args, I>...>>;
}

// Reads the declared argument `I` and the ones after it in order, the first
// refusal ending the call, then hands the values read to the handler. Each
// value stays where it was read until the handler takes it.
template <const auto& Args, auto Handler, std::size_t I, class... Read>
typename HandlerSignature<decltype(Handler)>::result read_then_run(const Invocation& c, Read&&... read) {
  if constexpr (I == Args.size()) {
    return Handler(c, std::forward<Read>(read)...);
  } else {
    auto value = read_argument<Args[I].kind, Args[I].optional>(c.name(), Args[I].key, c.args());
    if (!value.ok()) return std::move(value).error();
    return read_then_run<Args, Handler, I + 1>(c, std::forward<Read>(read)..., std::move(value).value());
  }
}

template <const auto& Args, auto Handler>
typename HandlerSignature<decltype(Handler)>::result with_arguments(const Invocation& c) {
  static_assert(takes_declared<Args, Handler>(std::make_index_sequence<Args.size()>{}),
                "the handler takes the row's arguments, in their order and of their kinds");
  return read_then_run<Args, Handler, 0>(c);
}

}  // namespace detail

// One row: the arguments `Args` (an ArgList of static storage) read for
// `Handler`, which takes them after the invocation.
template <const auto& Args, auto Handler>
constexpr CommandEntry command(std::string_view name, CommandMode mode, AnswerKind answer,
                               CommandLane lane = CommandLane::kDispatch) {
  return {name, mode, Args, answer, &detail::with_arguments<Args, Handler>, lane};
}

// A player-lane row with a step before the lane; both read the same arguments.
template <const auto& Args, auto Handler, auto Step>
constexpr CommandEntry command(std::string_view name, CommandMode mode, AnswerKind answer, CommandLane lane) {
  return {name, mode, Args, answer, &detail::with_arguments<Args, Handler>, lane, &detail::with_arguments<Args, Step>};
}

std::span<const CommandEntry> command_table();

// Exact, byte-wise, case-sensitive match; null for anything else.
const CommandEntry* find_command(std::string_view name);

}  // namespace tamber::app
