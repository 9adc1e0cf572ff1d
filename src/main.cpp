// The desktop program `tamber`: the GTK window around the core.

#include <iostream>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/run.h"
#include "app/test_run_options.h"
#include "platform/app_config.h"
#include "platform/child_process.h"
#include "platform/data_dir.h"
#include "platform/embedded_assets.h"
#include "platform/gtk/gtk_shell.h"
#include "platform/signals.h"

namespace {

int usage(std::string_view problem) {
  std::cerr << "tamber: " << problem << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  using namespace tamber;
  // Before the window starts: a console signal that reaches a library's own
  // thread is still handed to the waiter thread the run step starts.
  (void)platform::block_console_signals();

  // Users start the program without arguments. The end-to-end tests add
  // --automation, which lets WebKit's WebDriver drive the window, and with it
  // only the options that point a test run at its fakes.
  bool automation = false;
  bool test_option = false;
  app::TestRunOptions test_options;
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  for (std::size_t i = 1; i < args.size(); ++i) {
    if (std::string_view(args[i]) == "--automation") {
      automation = true;
    } else if (auto test = app::take_test_run_option(args, i, test_options); test.taken) {
      if (test.problem) return usage(*test.problem);
      test_option = true;
    } else {
      return usage("unknown option " + std::string(args[i]));
    }
  }
  if (test_option && !automation) return usage("test options need --automation");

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

  options.automation = automation;

  platform::GtkShell shell(std::move(options));
  app::run_app(shell, std::move(test_options.secrets));
}
