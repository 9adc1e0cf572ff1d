// The desktop program `tamber`: the GTK window around the core.

#include <optional>
#include <string>
#include <string_view>

#include "app/run.h"
#include "platform/app_config.h"
#include "platform/child_process.h"
#include "platform/data_dir.h"
#include "platform/embedded_assets.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/signals.h"

int main() {
  using namespace tamber;
  // Before the window starts: a console signal that reaches a library's own
  // thread is still handed to the waiter thread the run step starts.
  (void)platform::block_console_signals();

  // The same pure context the run step builds; the window only needs its icon.
  const AppContext context = build_app_context();

  platform::GtkShellOptions options;
  options.assets = [](std::string_view path) -> std::optional<platform::PageAsset> {
    auto served = platform::serve_embedded_asset(platform::embedded_assets(), path);
    if (!served) return std::nullopt;
    return platform::PageAsset{served->body, std::string(served->content_type)};
  };
  // Without a data folder the setup step ends the program with its own text;
  // until then the web view keeps its data in memory.
  if (auto data_dir = platform::app_data_dir(context.config.identifier); data_dir.ok())
    options.webview_data_dir = data_dir.value() / "webview";
#if TAMBER_DEV_SERVER
  // A development build shows the interface's development server instead.
  options.dev_server_url = std::string(context.dev_url);
#endif
  if (auto dir = platform::resource_directory(); !dir.empty()) options.page_extensions_dir = dir / "webkit-extensions";
  options.window_icon = {context.default_window_icon.width, context.default_window_icon.height,
                         context.default_window_icon.rgba};

  platform::GtkShell shell(std::move(options));
  app::run_app(shell);
}
