#pragma once
// The desktop window: one GTK 3 window holding a WebKitGTK web view that shows
// the interface from the compiled-in assets under the app's own origin
// (tamber://app/). The page reaches the core through the script message
// handler "tamber"; answers and events go back by calling the page's receiver
// with the message as a JSON string argument, never spliced into script text.
//
// Wire format (both directions are JSON texts):
//   page -> shell  {"kind":"invoke","id":N,"cmd":"name","args":"<JSON text>"}
//                  {"kind":"invoke","id":N,"cmd":"name","bytes":"<base64>"}
//                  {"kind":"operation","id":N,"op":"window.set_size","args":{...}}
//   shell -> page  {"kind":"answer","id":N,"ok":true,"value":<JSON>}
//                  {"kind":"answer","id":N,"ok":false,"error":<JSON>}
//                  {"kind":"event","event":"name","payload":<JSON>}
// An answer of 4 MiB or more comes as {"kind":"answer","id":N,"ok":true,
// "value":null,"bytes":{"name":"<name>",...}}, with either "base" (the last
// large answer's name), "length" and "ops" (runs of that answer's bytes as
// [from, count] and text between them), or "posted":true (the page extension
// handed the bytes to window.__tamberNative.bytes(name, uint8Array)), or
// neither (the bytes are served at /.answers/<name> while they are recent).
// delivered to window.__tamberNative.receive(text).

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/shell_host.h"

namespace tamber::platform {

// The app's own origin. Only pages from here may use the bridge.
inline constexpr std::string_view kAppScheme = "tamber";
inline constexpr std::string_view kAppOrigin = "tamber://app";

struct PageAsset {
  std::shared_ptr<const std::string> body;
  std::string content_type;
};
// The bytes and content type for a request path ("/index.html"), or nullopt
// when the app has no such file.
using PageAssetResolver = std::function<std::optional<PageAsset>(std::string_view path)>;

struct RgbaImage {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> pixels;  // width * height * 4 bytes, rows top down
};

struct GtkShellOptions {
  PageAssetResolver assets;
  // The web view's own data (local storage, caches). Created when missing.
  std::filesystem::path webview_data_dir;
  RgbaImage window_icon;
  std::string start_path = "/index.html";
  // Development builds only: load the interface from this server (the build's
  // development server) instead of the assets; its origin is then the app's.
  std::string dev_server_url;
  // The folder of the page process extension (webkit-extensions beside the
  // program), which hands large answers to the page; empty or missing: the
  // page fetches them from the app's scheme.
  std::filesystem::path page_extensions_dir;
  // Closing waits this long at most for the page's pagehide work to finish.
  std::chrono::milliseconds close_budget{1000};
  // End-to-end tests only: WebKit's WebDriver may drive the window's own web
  // view (the real page, bridge and dialogs). Off, automation is never allowed.
  bool automation = false;
};

class GtkShell final : public ShellHost {
 public:
  explicit GtkShell(GtkShellOptions options);
  ~GtkShell() override;
  GtkShell(const GtkShell&) = delete;
  GtkShell& operator=(const GtkShell&) = delete;

  void emit(std::string_view name, std::string payload_json) override;
  MediaDisplay* media_display() override;
  void manage_state(std::shared_ptr<AppState> state) override;
  std::shared_ptr<AppState> app_state() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  Status open_external_url(const std::string& url) override;

  Result<PhysicalSize> inner_size() override;
  Result<double> scale_factor() override;
  Result<bool> is_always_on_top() override;
  Result<bool> is_resizable() override;
  Result<WindowTheme> theme() override;
  Status set_theme(std::optional<WindowTheme> theme) override;
  Status set_size(WindowSize size) override;
  Status set_resizable(bool resizable) override;
  Status set_always_on_top(bool on_top) override;
  Status start_dragging() override;
  void open_dialog(OpenDialogOptions options,
                   std::function<void(Result<DialogSelection>)> done) override;

  // Returns 1 without a window when no display can be opened. One run per
  // session bus owns the application id: a later one (not an automation run)
  // brings that run's window forward and returns 0 without a window of its own.
  int run(const AppConfig& config, ShellHooks hooks) override;

  // Probes for tests and diagnostics; call them on the loop thread.
  // Closes the window as its close button does (page hide, then the exit events).
  void request_close();
  // Called whenever the web view finished loading a page, with its address.
  void set_load_observer(std::function<void(const std::string& uri)> observer);
  // Runs a script in the page; the result as JSON text ("null" for undefined).
  void evaluate_script(std::string script, std::function<void(Result<std::string>)> done);
  // Writes what the web view shows as a PNG file.
  void save_snapshot(std::filesystem::path png, std::function<void(Status)> done);
  // The title and the position-independent flags of the window, for checks.
  std::string window_title() const;
  bool window_decorated() const;
  // Whether WebKit's automation may drive the window: the context allows it
  // and the web view is controlled by it.
  bool automated() const;

 private:
  struct Impl;
  class Display;
  std::shared_ptr<Impl> impl_;
  std::unique_ptr<Display> display_;
};

}  // namespace tamber::platform
