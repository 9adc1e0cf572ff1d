#include "platform/gtk/gtk_web_memory.h"

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

namespace tamber::platform {
namespace {

// The page process starts giving memory back (caches, a collection of the
// script heap) past a third of this, and harder past half; WebKit's default,
// the machine's memory up to 3 GB, lets one page of ours keep a gigabyte of
// what it no longer uses.
constexpr guint kPageMemoryLimitMb = 1024;

}  // namespace

WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data) {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kPageMemoryLimitMb);
  auto* context = WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                                  "memory-pressure-settings", pressure, nullptr));
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

void set_rendering_policy(WebKitSettings* settings) {
  // The interface draws no 3D: the page process need not load GL for it.
  webkit_settings_set_enable_webgl(settings, FALSE);
}

}  // namespace tamber::platform
