/*
 * Decides which operations a page may ask of the shell, and runs the granted ones against a
 * ShellHost. A request goes through run_page_operation: the grant is checked first, then the
 * argument text is parsed, then the name is looked up in a sorted table whose runner validates its
 * own keys before it calls the host. Results and errors alike are turned into JSON text and handed
 * to the `done` callback. The grant list and the runner table are separate, so a new operation has
 * to be entered in both before a page can use it.
 */
#include "platform/capabilities.h"

#include <algorithm>
#include <array>

#include <cmath>
#include <iterator>
#include <memory>
#include <span>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tamber {
namespace {

// Kept as a namespace-level array because the capability holds only a span over it; the storage
// must live as long as the program.
constexpr std::array<std::string_view, 1> kWindows{kMainWindowLabel};

// The read-only defaults (event subscription and window queries), the native
// open dialog, and the five setters that the mini player and the theme
// hand-over need. Nothing else: no message/save/ask/confirm dialogs, no
// position, minimise, close, title or new windows.
constexpr std::array<std::string_view, 13> kOperations{
    "event.listen",
    "event.unlisten",
    "window.inner_size",
    "window.scale_factor",
    "window.is_always_on_top",
    "window.is_resizable",
    "window.theme",
    "dialog.open",
    "window.set_always_on_top",
    "window.set_resizable",
    "window.set_size",
    "window.set_theme",
    "window.start_dragging",
};

// Both list members are views of the arrays above, so changing an array changes the grant with no
// edit here.
const Capability kMainCapability{
    "main-window",
    "What the interface of the main window may ask of the shell",
    kWindows,
    kOperations,
};

}  // namespace

const Capability& main_capability() { return kMainCapability; }

// Origin, window label and operation must all match. Names are compared whole and
// case-sensitively, with no wildcards, so granting "window.set_size" says nothing about other
// "window." names.
bool is_operation_granted(std::string_view operation, std::string_view window_label,
                          RequestOrigin origin) {
  // Tested before the lists, so a foreign origin is refused even when it names a granted operation
  // and the right window.
  if (origin != RequestOrigin::kApp) return false;
  const auto& cap = main_capability();
  if (std::find(cap.windows.begin(), cap.windows.end(), window_label) == cap.windows.end())
    return false;
  return std::find(cap.operations.begin(), cap.operations.end(), operation) !=
         cap.operations.end();
}

Status check_operation_permission(std::string_view operation, std::string_view window_label,
                                  RequestOrigin origin) {
  if (is_operation_granted(operation, window_label, origin)) return ok_status();
  return Error(operation_refused_text(operation, window_label));
}

std::string operation_refused_text(std::string_view operation, std::string_view window_label) {
  return fmt::format("{} not allowed on window {}", operation, window_label);
}

std::string state_not_registered_text(std::string_view command) {
  return fmt::format(
      "Application state is not registered yet; {} cannot run before start-up finishes", command);
}

namespace {

using nlohmann::json;

// With the `replace` handler, bytes that are not valid UTF-8 become U+FFFD; the default handler
// would throw from dump(). This matters because paths and system error texts can hold arbitrary
// bytes. The -1 indent keeps the output on one line.
std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

// The text is wrapped as a JSON string, so quotes and backslashes in it are escaped and the page
// can parse a rejection just as it parses a result.
CommandAnswer rejection(std::string_view text) { return {false, json_text(std::string(text))}; }
CommandAnswer resolution(const json& value) { return {true, json_text(value)}; }

// For key "width" of "window.set_size" with expected "a number" this gives: invalid argument
// `width` of window.set_size: expected a number.
std::string bad_argument(std::string_view operation, std::string_view key,
                         std::string_view expected) {
  return fmt::format("invalid argument `{}` of {}: expected {}", key, operation, expected);
}

// Reads an optional key; absent and null both leave `out` as it is.
Status read_bool(const json& args, std::string_view op, const char* key, bool& out) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return ok_status();
  // No conversion from other types: 1 or "true" is refused, not read as true.
  if (!it->is_boolean()) return Error(bad_argument(op, key, "a boolean"));
  out = it->get<bool>();
  return ok_status();
}

// Unlike read_bool, an absent key or null is an error here, because the setters have no sensible
// default to fall back on.
Status read_required_bool(const json& args, std::string_view op, const char* key, bool& out) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return Error(bad_argument(op, key, "a boolean"));
  out = it->get<bool>();
  return ok_status();
}

// Absent and null leave `out` untouched, while an empty string is stored as a real value, so the
// host can tell the two apart.
Status read_optional_text(const json& args, std::string_view op, const char* key,
                          std::optional<std::string>& out) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return ok_status();
  if (!it->is_string()) return Error(bad_argument(op, key, "a string or null"));
  out = it->get<std::string>();
  return ok_status();
}

Status read_dimension(const json& args, std::string_view op, const char* key, double& out) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_number()) return Error(bad_argument(op, key, "a number"));
  out = it->get<double>();
  // A NaN would pass both comparisons, hence the isfinite test. The upper bound is inclusive:
  // 100000 is accepted, 0 and 100000.5 are not. `out` is already written when this fails, so
  // callers must drop it on error.
  if (!std::isfinite(out) || out <= 0 || out > 100000)
    return Error(bad_argument(op, key, "a positive size"));
  return ok_status();
}

Result<WindowSize> read_size(const json& args, std::string_view op) {
  WindowSize size;
  TAMBER_TRY_STATUS(read_dimension(args, op, "width", size.width));
  TAMBER_TRY_STATUS(read_dimension(args, op, "height", size.height));
  auto unit = args.find("unit");
  // A missing or null unit keeps the one WindowSize starts with.
  if (unit != args.end() && !unit->is_null()) {
    // Comparing a JSON value with a string is simply false for other types, so a unit of 5 falls
    // through to the refusal below.
    if (*unit == "logical") {
      size.unit = WindowSize::Unit::kLogical;
    } else if (*unit == "physical") {
      size.unit = WindowSize::Unit::kPhysical;
    } else {
      return Error(bad_argument(op, "unit", "\"logical\" or \"physical\""));
    }
  }
  return size;
}

// There are three good outcomes: light, dark and an empty optional. The empty one is a value to
// pass on to the host, not a failure; an absent key means the same as null.
Result<std::optional<WindowTheme>> read_theme(const json& args, std::string_view op) {
  auto it = args.find("theme");
  if (it == args.end() || it->is_null()) return std::optional<WindowTheme>{};
  if (*it == "light") return std::optional<WindowTheme>{WindowTheme::kLight};
  if (*it == "dark") return std::optional<WindowTheme>{WindowTheme::kDark};
  return Error(bad_argument(op, "theme", "\"light\", \"dark\" or null"));
}

// The first bad key or filter refuses the whole request, so the host never sees a partly read set
// of options.
Result<OpenDialogOptions> read_dialog_options(const json& args, std::string_view op) {
  OpenDialogOptions options;
  TAMBER_TRY_STATUS(read_bool(args, op, "directory", options.directory));
  TAMBER_TRY_STATUS(read_bool(args, op, "multiple", options.multiple));
  TAMBER_TRY_STATUS(read_optional_text(args, op, "title", options.title));
  TAMBER_TRY_STATUS(read_optional_text(args, op, "defaultPath", options.default_path));
  auto filters = args.find("filters");
  if (filters != args.end() && !filters->is_null()) {
    if (!filters->is_array()) return Error(bad_argument(op, "filters", "a list of filters"));
    for (const auto& f : *filters) {
      DialogFilter filter;
      auto name = f.is_object() ? f.find("name") : f.end();
      auto exts = f.is_object() ? f.find("extensions") : f.end();
      // The order of these tests matters: each iterator is compared with end() before it is
      // dereferenced. {"name":"Audio","extensions":["flac"]} passes; a filter without "extensions"
      // stops at the end() test.
      if (!f.is_object() || name == f.end() || !name->is_string() || exts == f.end() ||
          !exts->is_array())
        return Error(bad_argument(op, "filters", "{name, extensions} objects"));
      filter.name = name->get<std::string>();
      for (const auto& e : *exts) {
        if (!e.is_string()) return Error(bad_argument(op, "filters", "extension strings"));
        filter.extensions.push_back(e.get<std::string>());
      }
      options.filters.push_back(std::move(filter));
    }
  }
  return options;
}

// The page tells the cases apart by JSON type: a string, an array, or null for any other
// alternative. A list holding one path stays an array.
json selection_json(const DialogSelection& selection) {
  if (auto* one = std::get_if<std::string>(&selection)) return *one;
  if (auto* many = std::get_if<std::vector<std::string>>(&selection)) return *many;
  return nullptr;
}

CommandAnswer status_answer(const Status& status) {
  if (!status.ok()) return rejection(status.error().message());
  return resolution(nullptr);
}

// `to_json` runs only on success, so converters need not handle a failed result.
template <class T, class F>
CommandAnswer value_answer(const Result<T>& result, F to_json) {
  if (!result.ok()) return rejection(result.error().message());
  return resolution(to_json(result.value()));
}

using OperationDone = std::function<void(CommandAnswer)>;

// One page operation: runs with the arguments read as a JSON object and
// answers through `done` exactly once.
using OperationRunner = void (*)(ShellHost& host, std::string_view op, const json& args, OperationDone& done);

// Serves both listen and unlisten. It only checks that "event" is a string and answers null; no
// subscription is recorded and the name is not compared with known events.
void run_event_subscription(ShellHost&, std::string_view op, const json& args, OperationDone& done) {
  auto it = args.find("event");
  if (it == args.end() || !it->is_string()) return done(rejection(bad_argument(op, "event", "an event name")));
  done(resolution(nullptr));
}

void run_open_dialog(ShellHost& host, std::string_view op, const json& args, OperationDone& done) {
  auto options = read_dialog_options(args, op);
  // Argument errors are answered while `done` is still held here. Once it has moved into the
  // callback below, this function must not call it.
  if (!options.ok()) return done(rejection(options.error().message()));
  // The dialog may answer after this returns; `done` moves into its callback.
  host.open_dialog(std::move(options.value()), [done = std::move(done)](Result<DialogSelection> picked) {
    if (!picked.ok()) {
      done(rejection(picked.error().message()));
    } else {
      done(resolution(selection_json(picked.value())));
    }
  });
}

void run_inner_size(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  done(value_answer(host.inner_size(),
                    [](const PhysicalSize& s) { return json{{"width", s.width}, {"height", s.height}}; }));
}

void run_is_always_on_top(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  done(value_answer(host.is_always_on_top(), [](bool b) { return json(b); }));
}

void run_is_resizable(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  done(value_answer(host.is_resizable(), [](bool b) { return json(b); }));
}

void run_scale_factor(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  done(value_answer(host.scale_factor(), [](double f) { return json(f); }));
}

// `flag` reaches the host only after a successful read, so its initial false never switches the
// setting off by accident.
void run_set_always_on_top(ShellHost& host, std::string_view op, const json& args, OperationDone& done) {
  bool flag = false;
  if (auto read = read_required_bool(args, op, "alwaysOnTop", flag); !read.ok())
    return done(rejection(read.error().message()));
  done(status_answer(host.set_always_on_top(flag)));
}

void run_set_resizable(ShellHost& host, std::string_view op, const json& args, OperationDone& done) {
  bool flag = false;
  if (auto read = read_required_bool(args, op, "resizable", flag); !read.ok())
    return done(rejection(read.error().message()));
  done(status_answer(host.set_resizable(flag)));
}

void run_set_size(ShellHost& host, std::string_view op, const json& args, OperationDone& done) {
  auto size = read_size(args, op);
  if (!size.ok()) return done(rejection(size.error().message()));
  done(status_answer(host.set_size(size.value())));
}

void run_set_theme(ShellHost& host, std::string_view op, const json& args, OperationDone& done) {
  auto theme = read_theme(args, op);
  if (!theme.ok()) return done(rejection(theme.error().message()));
  done(status_answer(host.set_theme(theme.value())));
}

void run_start_dragging(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  done(status_answer(host.start_dragging()));
}

void run_theme(ShellHost& host, std::string_view, const json&, OperationDone& done) {
  // Anything other than kDark is reported as "light".
  done(value_answer(host.theme(), [](WindowTheme t) { return json(t == WindowTheme::kDark ? "dark" : "light"); }));
}

struct OperationEntry {
  std::string_view name;
  OperationRunner run;
};

// Sorted by name, one row per operation the shells can run.
constexpr OperationEntry kOperationTable[] = {
    {"dialog.open", run_open_dialog},
    {"event.listen", run_event_subscription},
    {"event.unlisten", run_event_subscription},
    {"window.inner_size", run_inner_size},
    {"window.is_always_on_top", run_is_always_on_top},
    {"window.is_resizable", run_is_resizable},
    {"window.scale_factor", run_scale_factor},
    {"window.set_always_on_top", run_set_always_on_top},
    {"window.set_resizable", run_set_resizable},
    {"window.set_size", run_set_size},
    {"window.set_theme", run_set_theme},
    {"window.start_dragging", run_start_dragging},
    {"window.theme", run_theme},
};

// The strict comparison rejects duplicate names as well as wrong order. "window.set_theme" before
// "window.start_dragging" passes because 'e' sorts before 't'.
constexpr bool sorted_by_name(std::span<const OperationEntry> table) {
  for (std::size_t i = 1; i < table.size(); ++i)
    if (!(table[i - 1].name < table[i].name)) return false;
  return true;
}
// find_operation uses a binary search, which could miss existing rows in an unsorted table; this
// turns a misplaced row into a build error.
static_assert(sorted_by_name(kOperationTable), "the operation table must stay sorted by name");

// lower_bound yields the first name not less than the request, so equality must still be checked:
// "window.set_position" lands on "window.set_resizable" and gives null. The end test comes first
// because a name after "window.theme" lands past the last row.
const OperationEntry* find_operation(std::string_view name) {
  auto it = std::lower_bound(std::begin(kOperationTable), std::end(kOperationTable), name,
                             [](const OperationEntry& e, std::string_view n) { return e.name < n; });
  return it != std::end(kOperationTable) && it->name == name ? it : nullptr;
}

}  // namespace

void run_page_operation(ShellHost& host, std::string_view operation,
                        std::string_view args_json, std::string_view window_label,
                        RequestOrigin origin, std::function<void(CommandAnswer)> done) {
  // Checked before parsing, so the arguments of a refused request are never looked at.
  if (auto permitted = check_operation_permission(operation, window_label, origin);
      !permitted.ok()) {
    done(rejection(permitted.error().message()));
    return;
  }
  json args = json::object();
  if (!args_json.empty()) {
    // The final false turns off exceptions: malformed text gives a discarded value, tested next.
    // "[1]" and "5" parse but are refused, since the runners look up keys in an object.
    args = json::parse(args_json.begin(), args_json.end(), nullptr, false);
    if (args.is_discarded() || !(args.is_object() || args.is_null())) {
      done(rejection(fmt::format("invalid arguments of {}: expected a JSON object", operation)));
      return;
    }
    // Empty text and "null" both end up as {}, so a runner sees the same thing whichever way the
    // page sends no arguments.
    if (args.is_null()) args = json::object();
  }
  const OperationEntry* entry = find_operation(operation);
  // Granted by the list but not known here: refuse rather than pretend.
  if (entry == nullptr) return done(rejection(operation_refused_text(operation, window_label)));
  // `done` is passed by reference so that the dialog runner can move it out. `args` lives only
  // until this call returns, so a runner that answers later must copy what it needs.
  entry->run(host, operation, args, done);
}

}  // namespace tamber
