#pragma once
// The window's theme: light or dark from GTK's settings
// (gtk-application-prefer-dark-theme, else a theme name ending in "-dark"),
// until the page sets one of its own. What GTK shows, and with it WebKit's
// prefers-color-scheme, follows the effective theme.

#include <functional>
#include <optional>
#include <string>

#include "platform/shell_host.h"

namespace tamber::platform {

class GtkTheme {
 public:
  GtkTheme() = default;
  ~GtkTheme();
  GtkTheme(const GtkTheme&) = delete;
  GtkTheme& operator=(const GtkTheme&) = delete;

  // Reads the system's theme and follows changes of GTK's settings from now
  // on; `changed` gets each later change of the effective theme.
  void start(std::function<void(WindowTheme)> changed);
  // Stops following GTK's settings.
  void stop();

  WindowTheme effective() const { return override_.value_or(system()); }
  // The page's choice; none follows the system again.
  void set_override(std::optional<WindowTheme> theme);

 private:
  WindowTheme system() const;
  void read_system();
  void announce();
  static void on_setting(void* settings, void* pspec, void* data);

  std::function<void(WindowTheme)> changed_;
  bool started_ = false;
  std::optional<WindowTheme> override_;
  bool system_prefer_dark_ = false;
  std::string system_theme_name_;
  bool applying_ = false;
  bool name_changed_ = false;  // the app replaced a "-dark" theme name
  std::optional<WindowTheme> last_;
};

}  // namespace tamber::platform
