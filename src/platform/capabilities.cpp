#include "platform/capabilities.h"

#include <algorithm>
#include <array>

#include <cmath>
#include <memory>
#include <utility>

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace tamber {
namespace {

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

const Capability kMainCapability{
    "main-window",
    "What the interface of the main window may ask of the shell",
    kWindows,
    kOperations,
};

}  // namespace

const Capability& main_capability() { return kMainCapability; }

bool is_operation_granted(std::string_view operation, std::string_view window_label,
                          RequestOrigin origin) {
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

std::string json_text(const json& value) {
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

CommandAnswer rejection(std::string_view text) { return {false, json_text(std::string(text))}; }
CommandAnswer resolution(const json& value) { return {true, json_text(value)}; }

std::string bad_argument(std::string_view operation, std::string_view key,
                         std::string_view expected) {
  return fmt::format("invalid argument `{}` of {}: expected {}", key, operation, expected);
}

// Reads an optional key; absent and null both leave `out` as it is.
Status read_bool(const json& args, std::string_view op, const char* key, bool& out) {
  auto it = args.find(key);
  if (it == args.end() || it->is_null()) return ok_status();
  if (!it->is_boolean()) return Error(bad_argument(op, key, "a boolean"));
  out = it->get<bool>();
  return ok_status();
}

Status read_required_bool(const json& args, std::string_view op, const char* key, bool& out) {
  auto it = args.find(key);
  if (it == args.end() || !it->is_boolean()) return Error(bad_argument(op, key, "a boolean"));
  out = it->get<bool>();
  return ok_status();
}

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
  if (!std::isfinite(out) || out <= 0 || out > 100000)
    return Error(bad_argument(op, key, "a positive size"));
  return ok_status();
}

Result<WindowSize> read_size(const json& args, std::string_view op) {
  WindowSize size;
  TAMBER_TRY_STATUS(read_dimension(args, op, "width", size.width));
  TAMBER_TRY_STATUS(read_dimension(args, op, "height", size.height));
  auto unit = args.find("unit");
  if (unit != args.end() && !unit->is_null()) {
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

Result<std::optional<WindowTheme>> read_theme(const json& args, std::string_view op) {
  auto it = args.find("theme");
  if (it == args.end() || it->is_null()) return std::optional<WindowTheme>{};
  if (*it == "light") return std::optional<WindowTheme>{WindowTheme::kLight};
  if (*it == "dark") return std::optional<WindowTheme>{WindowTheme::kDark};
  return Error(bad_argument(op, "theme", "\"light\", \"dark\" or null"));
}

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

json selection_json(const DialogSelection& selection) {
  if (auto* one = std::get_if<std::string>(&selection)) return *one;
  if (auto* many = std::get_if<std::vector<std::string>>(&selection)) return *many;
  return nullptr;
}

CommandAnswer status_answer(const Status& status) {
  if (!status.ok()) return rejection(status.error().message());
  return resolution(nullptr);
}

template <class T, class F>
CommandAnswer value_answer(const Result<T>& result, F to_json) {
  if (!result.ok()) return rejection(result.error().message());
  return resolution(to_json(result.value()));
}

}  // namespace

void run_page_operation(ShellHost& host, std::string_view operation,
                        std::string_view args_json, std::string_view window_label,
                        RequestOrigin origin, std::function<void(CommandAnswer)> done) {
  if (auto permitted = check_operation_permission(operation, window_label, origin);
      !permitted.ok()) {
    done(rejection(permitted.error().message()));
    return;
  }
  json args = json::object();
  if (!args_json.empty()) {
    args = json::parse(args_json.begin(), args_json.end(), nullptr, false);
    if (args.is_discarded() || !(args.is_object() || args.is_null())) {
      done(rejection(fmt::format("invalid arguments of {}: expected a JSON object", operation)));
      return;
    }
    if (args.is_null()) args = json::object();
  }
  const std::string_view op = operation;
  auto answer = [&](CommandAnswer a) { done(std::move(a)); };

  if (op == "event.listen" || op == "event.unlisten") {
    auto it = args.find("event");
    if (it == args.end() || !it->is_string())
      return answer(rejection(bad_argument(op, "event", "an event name")));
    return answer(resolution(nullptr));
  }
  if (op == "window.inner_size") {
    return answer(value_answer(host.inner_size(), [](const PhysicalSize& s) {
      return json{{"width", s.width}, {"height", s.height}};
    }));
  }
  if (op == "window.scale_factor")
    return answer(value_answer(host.scale_factor(), [](double f) { return json(f); }));
  if (op == "window.is_always_on_top")
    return answer(value_answer(host.is_always_on_top(), [](bool b) { return json(b); }));
  if (op == "window.is_resizable")
    return answer(value_answer(host.is_resizable(), [](bool b) { return json(b); }));
  if (op == "window.theme") {
    return answer(value_answer(host.theme(), [](WindowTheme t) {
      return json(t == WindowTheme::kDark ? "dark" : "light");
    }));
  }
  if (op == "window.set_theme") {
    auto theme = read_theme(args, op);
    if (!theme.ok()) return answer(rejection(theme.error().message()));
    return answer(status_answer(host.set_theme(theme.value())));
  }
  if (op == "window.set_size") {
    auto size = read_size(args, op);
    if (!size.ok()) return answer(rejection(size.error().message()));
    return answer(status_answer(host.set_size(size.value())));
  }
  if (op == "window.set_resizable" || op == "window.set_always_on_top") {
    const bool resizable = op == "window.set_resizable";
    bool flag = false;
    if (auto read = read_required_bool(args, op, resizable ? "resizable" : "alwaysOnTop", flag);
        !read.ok())
      return answer(rejection(read.error().message()));
    return answer(status_answer(resizable ? host.set_resizable(flag)
                                          : host.set_always_on_top(flag)));
  }
  if (op == "window.start_dragging") return answer(status_answer(host.start_dragging()));
  if (op == "dialog.open") {
    auto options = read_dialog_options(args, op);
    if (!options.ok()) return answer(rejection(options.error().message()));
    // The dialog may answer after this returns; `done` moves into its callback.
    host.open_dialog(std::move(options.value()),
                     [done = std::move(done)](Result<DialogSelection> picked) {
                       if (!picked.ok()) {
                         done(rejection(picked.error().message()));
                       } else {
                         done(resolution(selection_json(picked.value())));
                       }
                     });
    return;
  }
  // Granted by the list but not known here: refuse rather than pretend.
  answer(rejection(operation_refused_text(operation, window_label)));
}

}  // namespace tamber
