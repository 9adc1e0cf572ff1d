#pragma once
// How the window's web engine is set up to hold little memory: a page
// process that gives back what it no longer uses, and on machines that draw
// without a graphics card no layers kept for a compositor.

#include <string_view>

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;

namespace tamber::platform {

// The web context for `data`, with the page process's memory limit.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// Whether a GL renderer name is the processor standing in for a graphics card.
bool is_software_renderer(std::string_view renderer);

// What the web view draws with: without a graphics card, compositing would
// emulate one, keeping a copy of every layer (blurred panels, shadows,
// masks, the scrolled pane) in memory and drawing each twice.
void set_rendering_policy(WebKitSettings* settings);

}  // namespace tamber::platform
