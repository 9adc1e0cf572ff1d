#include "platform/gtk/gtk_web_memory.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <string_view>

namespace tamber::platform {
namespace {

// The page process starts giving memory back (caches, a collection of the
// script heap) past a third of this, and harder past half; WebKit's default,
// the machine's memory up to 3 GB, lets one page of ours keep a gigabyte of
// what it no longer uses.
constexpr guint kPageMemoryLimitMb = 1024;
// How often the page process measures itself against that limit. Each
// measurement reads and parses the process's whole memory map (/proc/self/smaps):
// at 100,000 tracks some 100 ms of a core, which WebKit's default of every
// 30 s made the largest cost of a paused window.
constexpr double kPageMemoryPollSeconds = 120;

// Whether the machine has a graphics device to render with. Asking GL for its
// renderer would load the driver (and with the processor's own, LLVM: some
// 50 MB) into this process just to find that out.
bool has_render_device() {
  const char* forced = g_getenv("LIBGL_ALWAYS_SOFTWARE");
  if (forced != nullptr && *forced != '\0' && std::string_view(forced) != "0") return false;
  GDir* dir = g_dir_open("/dev/dri", 0, nullptr);
  if (dir == nullptr) return false;
  bool found = false;
  while (const char* name = g_dir_read_name(dir))
    if (std::string_view(name).starts_with("renderD")) found = true;
  g_dir_close(dir);
  return found;
}

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPageMemoryPollSeconds);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

void set_rendering_policy(WebKitSettings* settings) {
  // The interface draws no 3D: the page process need not load GL for it.
  webkit_settings_set_enable_webgl(settings, FALSE);
  if (has_render_device()) return;
  webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
}

}  // namespace tamber::platform
