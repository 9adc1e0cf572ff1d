#pragma once
// The one compiled-in capability: which page-side operations (window control,
// event subscription, native dialogs) the window "main" may ask the shell for.
// Both shells check every such operation here and answer the same texts, so the
// interface behaves alike in the GTK window and in the HTTP shell.
//
// Operations are named "<family>.<name>" as the page's bridge sends them:
// "window.set_size", "event.listen", "dialog.open". The app's own commands are
// not operations in this sense; the command handler matches them by name.

#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell_host.h"
#include "shared/result.h"

namespace tamber {

// The label of the only window.
inline constexpr std::string_view kMainWindowLabel = "main";

// The window's own event for a change of its theme; the payload is the new
// theme as a JSON string, "light" or "dark". Both shells send it beside the
// core's events.
inline constexpr std::string_view kThemeChangedEvent = "window-theme-changed";

struct Capability {
  std::string_view identifier;
  std::string_view description;
  std::span<const std::string_view> windows;     // labels that the grants apply to
  std::span<const std::string_view> operations;  // granted operations, qualified names
};

// The single capability of the program, bound to the window "main".
const Capability& main_capability();

// Where the request comes from. Only the app's own pages (the embedded assets
// served from the shell's own origin) may use any grant.
enum class RequestOrigin { kApp, kForeign };

// True when the capability grants `operation` to the window `window_label` for
// a request of `origin`.
bool is_operation_granted(std::string_view operation, std::string_view window_label,
                          RequestOrigin origin = RequestOrigin::kApp);

// Ok when granted; otherwise an error whose message is operation_refused_text().
// Shells call this before running an operation; a refused one never runs.
Status check_operation_permission(std::string_view operation, std::string_view window_label,
                                  RequestOrigin origin = RequestOrigin::kApp);

// "window.set_position not allowed on window main"
std::string operation_refused_text(std::string_view operation, std::string_view window_label);

// The answer of a command that needs the shared application state while it is
// not registered yet (the setup step has not returned):
// "Application state is not registered yet; play_queue cannot run before start-up finishes"
std::string state_not_registered_text(std::string_view command);

// ---------------------------------------------------------------------------
// Running a page operation. Both shells receive an operation name and one JSON
// argument object from the page and hand them here, so the checks, the
// argument forms and the answers are the same in both:
//
//   window.inner_size        {}                              -> {"width":W,"height":H} (physical)
//   window.scale_factor      {}                              -> number
//   window.is_always_on_top  {}                              -> bool
//   window.is_resizable      {}                              -> bool
//   window.theme             {}                              -> "light" | "dark"
//   window.set_theme         {"theme":"light"|"dark"|null}   -> null (null: follow the system)
//   window.set_size          {"width":W,"height":H,"unit":"logical"|"physical"} -> null
//   window.set_resizable     {"resizable":bool}              -> null
//   window.set_always_on_top {"alwaysOnTop":bool}            -> null
//   window.start_dragging    {}                              -> null
//   dialog.open              {"directory":bool,"multiple":bool,
//                             "filters":[{"name":..,"extensions":[..]}],
//                             "title":text|null,"defaultPath":text|null}
//                                                            -> null | "path" | ["path",...]
//   event.listen / event.unlisten {"event":name}             -> null
//
// Absent keys take their defaults (false, no filters, logical units); a key of
// the wrong type is refused with a text naming it. A refusal, a bad argument or
// a failed operation answers a rejection whose JSON is the error text as a
// string. `done` is called exactly once (dialogs answer later, on the loop
// thread); call this on the loop thread.
void run_page_operation(ShellHost& host, std::string_view operation,
                        std::string_view args_json, std::string_view window_label,
                        RequestOrigin origin, std::function<void(CommandAnswer)> done);

}  // namespace tamber
