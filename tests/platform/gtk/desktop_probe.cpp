// A probe for tests of the real desktop program, preloaded (LD_PRELOAD) and
// named as a GTK module (GTK_MODULES); the program itself is not changed.
//  - Loading, before main(), it starts a thread with an empty signal mask, as
//    WebKit's JavaScriptCore does in release builds (under AddressSanitizer it
//    does not, so the test would miss the case the program must survive).
//  - As a GTK module, once the window's web view shows the app, it runs the
//    script in TAMBER_TEST_PAGE_SCRIPT in the page, once, as the page's own
//    code would.

#include <gtk/gtk.h>
#include <pthread.h>
#include <signal.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <cstdlib>
#include <string>

namespace {

__attribute__((constructor)) void start_open_mask_thread() {
  // Neither the web view's helper processes nor mpv load the probe.
  unsetenv("LD_PRELOAD");
  pthread_t thread;
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  pthread_attr_setdetachstate(&attr, PTHREAD_CREATE_DETACHED);
  pthread_create(
      &thread, &attr,
      [](void*) -> void* {
        sigset_t none;
        sigemptyset(&none);
        pthread_sigmask(SIG_SETMASK, &none, nullptr);
        while (true) pause();
        return nullptr;
      },
      nullptr);
  pthread_attr_destroy(&attr);
}

WebKitWebView* find_view(GtkWidget* widget) {
  if (WEBKIT_IS_WEB_VIEW(widget)) return WEBKIT_WEB_VIEW(widget);
  if (!GTK_IS_CONTAINER(widget)) return nullptr;
  WebKitWebView* found = nullptr;
  GList* children = gtk_container_get_children(GTK_CONTAINER(widget));
  for (GList* it = children; it && !found; it = it->next) found = find_view(GTK_WIDGET(it->data));
  g_list_free(children);
  return found;
}

gboolean try_run(gpointer) {
  const char* script = std::getenv("TAMBER_TEST_PAGE_SCRIPT");
  if (script == nullptr) return G_SOURCE_REMOVE;
  GList* windows = gtk_window_list_toplevels();
  WebKitWebView* view = nullptr;
  for (GList* it = windows; it && !view; it = it->next) view = find_view(GTK_WIDGET(it->data));
  g_list_free(windows);
  if (view == nullptr || webkit_web_view_is_loading(view)) return G_SOURCE_CONTINUE;
  const char* uri = webkit_web_view_get_uri(view);
  if (uri == nullptr || std::string(uri).rfind("tamber://app/", 0) != 0) return G_SOURCE_CONTINUE;
  webkit_web_view_evaluate_javascript(view, script, -1, nullptr, nullptr, nullptr, nullptr, nullptr);
  return G_SOURCE_REMOVE;
}

}  // namespace

extern "C" G_MODULE_EXPORT void gtk_module_init(gint*, gchar***) {
  g_unsetenv("GTK_MODULES");
  g_timeout_add(100, try_run, nullptr);
}
