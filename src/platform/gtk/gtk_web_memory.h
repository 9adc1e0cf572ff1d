#pragma once
// How the window's web engine is set up to hold little memory: a page
// process that gives back what it no longer uses, and no GL loaded for 3D.

typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitWebsiteDataManager WebKitWebsiteDataManager;
typedef struct _WebKitSettings WebKitSettings;

namespace tamber::platform {

// The web context for `data`, with the page process's memory limit.
WebKitWebContext* new_web_context(WebKitWebsiteDataManager* data);

// What the web view draws with. Compositing stays on even without a graphics
// device: drawn without it, WebKit's automation never answers a screenshot.
void set_rendering_policy(WebKitSettings* settings);

}  // namespace tamber::platform
