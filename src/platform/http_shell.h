#pragma once
// The HTTP shell: a ShellHost that serves the interface and the command bridge
// over loopback HTTP, so that headless browsers and outside checks can drive
// the real core. Tests and end-to-end runs only; not the product.
//
//   GET  / , /index.html, /assets/...   the embedded interface (no token)
//   POST /invoke/<command>             body: JSON arguments (application/octet-stream: raw bytes)
//                                      200 + JSON answer, or 422 + the error as a JSON string
//   GET  /events?token=T               Server-Sent Events; the first message is "ready"
//   POST /window/<op>, /dialog/<op>, /event/<op>
//                                      page operations (capability-checked, emulated in memory)
//   /test/...                          inspection and scripting of the emulated window,
//                                      dialogs, opened URLs and exit
//
// Everything but the interface's own files needs the per-run token (header
// X-Tamber-Token; the event stream also takes ?token=). A Host other than
// 127.0.0.1:PORT or an Origin other than http://127.0.0.1:PORT is refused
// with 403 on every route. Calls carrying X-Tamber-Seq are handed to the
// command handler in that order, one at a time, on the loop thread.

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <string>

#include "platform/embedded_assets.h"
#include "platform/shell_host.h"

namespace tamber::platform {

struct HttpShellOptions {
  int port = 0;                                // 0 picks a free port
  const EmbeddedAssetTable* assets = nullptr;  // the interface to serve (none: 404)
  std::ostream* announce = nullptr;            // where the "listening on" line goes (std::cout by default)
};

class HttpShell final : public ShellHost {
 public:
  explicit HttpShell(HttpShellOptions options);
  ~HttpShell() override;
  HttpShell(const HttpShell&) = delete;
  HttpShell& operator=(const HttpShell&) = delete;

  void emit(std::string_view name, std::string payload_json) override;
  void manage_state(std::shared_ptr<AppState> state) override;
  std::shared_ptr<AppState> app_state() const override;
  std::optional<std::filesystem::path> resource_dir() const override;
  // Recorded instead of starting a browser; /test/opened-urls lists them.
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
  // Answered from the queue of scripted answers (cancelled when it is empty).
  void open_dialog(OpenDialogOptions options, std::function<void(Result<DialogSelection>)> done) override;

  // Binds 127.0.0.1, runs setup, prints the "listening on" line and serves
  // until an exit is requested; returns 0 then, 1 when the port cannot be bound.
  int run(const AppConfig& config, ShellHooks hooks) override;

  // Delivers the two exit events on the loop thread and ends run(), as closing
  // the window does. Callable from any thread.
  void request_exit();

  // The bound port and the token (valid once run() has bound the port).
  int port() const;
  std::string token() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamber::platform
