// The desktop program `tamber`: the GTK window around the core.

#include <cstdio>

#include "platform/app_config.h"
#include "platform/data_dir.h"
#include "platform/embedded_assets.h"
#include "platform/gtk/gtk_shell.h"

int main() {
  using namespace tamber;
  const AppContext context = build_app_context();

  platform::GtkShellOptions options;
  options.assets = [](std::string_view path) -> std::optional<platform::PageAsset> {
    auto served = platform::serve_embedded_asset(platform::embedded_assets(), path);
    if (!served) return std::nullopt;
    return platform::PageAsset{served->body, std::string(served->content_type)};
  };
  auto data_dir = platform::app_data_dir(context.config.identifier);
  if (!data_dir.ok()) {
    std::fprintf(stderr, "%s\n", data_dir.error().full_text().c_str());
    return 1;
  }
  options.webview_data_dir = data_dir.value() / "webview";
  options.window_icon = {context.default_window_icon.width, context.default_window_icon.height,
                         context.default_window_icon.rgba};

  platform::GtkShell shell(std::move(options));
  return shell.run(context.config, ShellHooks{});
}
