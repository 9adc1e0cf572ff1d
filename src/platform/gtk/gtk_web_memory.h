#pragma once
// How the window's web engine is set up to hold little memory: a page
// process that gives back what it no longer uses, and on machines that draw
// without a graphics card no layers kept for a compositor.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace tamber::platform {

// The web context for `data`, with the page process's memory limit.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// What the web view draws with: without a graphics device, compositing
// would emulate one, keeping a copy of every layer (blurred panels, shadows,
// masks, the scrolled pane) in memory and drawing each twice.
// Where it draws no backdrop blur, the page's root element carries the
// attribute data-flat-layers, so its frosted surfaces stand opaque instead.
void set_rendering_policy(WebKitSettings* settings, WebKitUserContentManager* content);

}  // namespace tamber::platform
