#include "platform/gtk/gtk_web_memory.h"

#include <epoxy/gl.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <array>
#include <optional>
#include <string>

namespace tamber::platform {
namespace {

// The page process starts giving memory back (caches, a collection of the
// script heap) past a third of this, and harder past half; WebKit's default,
// the machine's memory up to 3 GB, lets one page of ours keep a gigabyte of
// what it no longer uses.
constexpr guint kPageMemoryLimitMb = 1024;

// The GL renderer GTK draws with, or nullopt when it has no GL at all.
std::optional<std::string> gl_renderer() {
  GtkWidget* probe = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_widget_realize(probe);
  std::optional<std::string> out;
  GError* error = nullptr;
  GdkGLContext* gl = gdk_window_create_gl_context(gtk_widget_get_window(probe), &error);
  if (gl != nullptr && gdk_gl_context_realize(gl, &error)) {
    gdk_gl_context_make_current(gl);
    const auto* name = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    out = name != nullptr ? name : "";
    gdk_gl_context_clear_current();
  }
  if (error != nullptr) g_error_free(error);
  if (gl != nullptr) g_object_unref(gl);
  gtk_widget_destroy(probe);
  return out;
}

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

bool is_software_renderer(std::string_view renderer) {
  static constexpr std::array<std::string_view, 7> kSoftware = {
      "llvmpipe", "softpipe", "swrast", "Software Rasterizer", "SwiftShader", "lavapipe", "Basic Render Driver"};
  for (std::string_view name : kSoftware)
    if (renderer.find(name) != std::string_view::npos) return true;
  return false;
}

void set_rendering_policy(WebKitSettings* settings) {
  const auto renderer = gl_renderer();
  if (!renderer || is_software_renderer(*renderer))
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace tamber::platform
