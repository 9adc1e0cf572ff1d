#include "platform/capabilities.h"

#include <algorithm>
#include <array>

#include <fmt/format.h>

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

}  // namespace tamber
