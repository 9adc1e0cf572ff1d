#pragma once
// Internal to the HTTP shell: the emulated window with what the page asked of
// the desktop (dialogs, opened URLs), the reply helpers the shell's routes
// share, and the /test/ routes that inspect and script the emulation.

#include <httplib.h>

#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/shell_host.h"
#include "shared/result.h"

namespace tamber::platform {

class HttpShell;

namespace detail {

inline std::string json_text(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

inline void refuse(httplib::Response& res, int status, std::string_view text) {
  res.status = status;
  res.set_content(json_text(std::string(text)), "application/json");
}

struct EmulatedWindow {
  std::mutex window_mutex;
  double logical_width = 1440, logical_height = 960, scale = 1.0;
  bool resizable = true, on_top = false;
  std::optional<WindowTheme> explicit_theme;
  WindowTheme system_theme = WindowTheme::kLight;
  int drags = 0;
  std::optional<std::string> next_failure;
  std::deque<nlohmann::json> dialog_answers;
  std::vector<nlohmann::json> dialog_requests;
  std::vector<std::string> opened_urls;
  std::optional<std::string> open_url_failure;

  // The scripted failure of the next window operation, if one is queued.
  Status take_failure() {
    std::lock_guard lock(window_mutex);
    if (!next_failure) return ok_status();
    Error e(*next_failure);
    next_failure.reset();
    return e;
  }

  WindowTheme effective_theme() const { return explicit_theme.value_or(system_theme); }
};

// The /test/ routes; the server checks Host, Origin and token before them.
void install_test_routes(httplib::Server& server, EmulatedWindow& window, HttpShell& shell);

}  // namespace detail
}  // namespace tamber::platform
