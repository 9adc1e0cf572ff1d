#pragma once
// How the window's web engine is set up to hold little memory: a page
// process that gives back what it no longer uses, and on machines that draw
// without a graphics card no layers kept for a compositor.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;

namespace tamber::platform {

// The web context for `data`, with the page process's memory limit.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// What the web view draws with: without a graphics device, compositing
// would emulate one, keeping a copy of every layer (blurred panels, shadows,
// masks, the scrolled pane) in memory and drawing each twice. The page draws
// no backdrop blur, so both ways look the same.
void set_rendering_policy(WebKitSettings* settings);

}  // namespace tamber::platform
