/*
 * Tracks whether the desktop's GTK settings ask for a light or dark look, and lets the app
 * override them. A change notification leads to a fresh read of the system values, then to a
 * comparison with the last theme, so the callback runs only when the result differs. An override
 * writes to those same settings, so a flag marks the app's own writes to keep them from being
 * taken for desktop changes.
 */
#include "platform/gtk/gtk_theme.h"

#include <gtk/gtk.h>

#include <algorithm>
#include <string_view>
#include <utility>

namespace tamber::platform {
namespace {

bool ends_with_dark(std::string_view name) {
  constexpr std::string_view suffix = "-dark";
  if (name.size() < suffix.size()) return false;
  auto tail = name.substr(name.size() - suffix.size());
  return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
    return g_ascii_tolower(a) == b;
  });
}

}  // namespace

GtkTheme::~GtkTheme() { stop(); }

void GtkTheme::start(std::function<void(WindowTheme)> changed) {
  changed_ = std::move(changed);
  read_system();
  // Recorded before the handlers are connected, so the starting theme is not reported as a change.
  last_ = effective();
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  g_signal_connect(settings, "notify::gtk-application-prefer-dark-theme", G_CALLBACK(&GtkTheme::on_setting),
                   this);
  g_signal_connect(settings, "notify::gtk-theme-name", G_CALLBACK(&GtkTheme::on_setting), this);
  started_ = true;
}

void GtkTheme::stop() {
  if (!started_) return;
  started_ = false;
  // Matching on the data pointer removes both handlers at once; one left behind would call into a
  // destroyed object.
  if (GtkSettings* settings = gtk_settings_get_default()) g_signal_handlers_disconnect_by_data(settings, this);
}

WindowTheme GtkTheme::system() const {
  // Either sign is enough: "Adwaita-Dark" counts as dark even with the preference off.
  return system_prefer_dark_ || ends_with_dark(system_theme_name_) ? WindowTheme::kDark : WindowTheme::kLight;
}

void GtkTheme::read_system() {
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  gboolean dark = FALSE;
  gchar* name = nullptr;
  g_object_get(settings, "gtk-application-prefer-dark-theme", &dark, "gtk-theme-name", &name, nullptr);
  system_prefer_dark_ = dark;
  system_theme_name_ = name ? name : "";
  g_free(name);
}

// Values the app sets outrank the desktop's, so following the system again
// resets them rather than writing the remembered system values back.
void GtkTheme::set_override(std::optional<WindowTheme> theme) {
  override_ = theme;
  GtkSettings* settings = gtk_settings_get_default();
  if (settings == nullptr) return;
  // Notifications arrive during the set and reset calls. When following the system again,
  // override_ is already empty, so only this flag stops on_setting from reading half-reset values.
  applying_ = true;
  if (override_) {
    const bool dark = *override_ == WindowTheme::kDark;
    g_object_set(settings, "gtk-application-prefer-dark-theme", dark ? TRUE : FALSE, nullptr);
    // Turning the preference off does not lighten a theme that is dark by name, so "Adwaita-dark"
    // becomes "Adwaita".
    if (!dark && ends_with_dark(system_theme_name_)) {
      std::string light = system_theme_name_.substr(0, system_theme_name_.size() - 5);
      g_object_set(settings, "gtk-theme-name", light.c_str(), nullptr);
      name_changed_ = true;
    } else if (name_changed_) {
      gtk_settings_reset_property(settings, "gtk-theme-name");
      name_changed_ = false;
    }
  } else {
    gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    if (name_changed_) gtk_settings_reset_property(settings, "gtk-theme-name");
    name_changed_ = false;
    // Must come after both resets, or it would read back the app's own values.
    read_system();
  }
  applying_ = false;
  announce();
}

void GtkTheme::announce() {
  WindowTheme now = effective();
  if (last_ == now) return;
  bool first = !last_.has_value();
  last_ = now;
  if (!first && changed_) changed_(now);
}

void GtkTheme::on_setting(void*, void*, void* data) {
  auto* self = static_cast<GtkTheme*>(data);
  // While the page's choice holds, GTK shows the app's values; the system's
  // are read again when the window follows the system.
  if (self->applying_ || self->override_) return;
  self->read_system();
  self->announce();
}

}  // namespace tamber::platform
