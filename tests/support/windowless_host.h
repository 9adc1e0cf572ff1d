#pragma once
// A shell host without a window, for the tests and the benchmarks that call
// the core: every window request is refused and a folder dialog chooses
// nothing. What a host keeps and emits is the subclass's.

#include <functional>
#include <optional>

#include "platform/shell_host.h"

namespace tamber::testing {

class WindowlessHost : public ShellHost {
 public:
  Result<PhysicalSize> inner_size() override { return Error("no window"); }
  Result<double> scale_factor() override { return Error("no window"); }
  Result<bool> is_always_on_top() override { return Error("no window"); }
  Result<bool> is_resizable() override { return Error("no window"); }
  Result<WindowTheme> theme() override { return Error("no window"); }
  Status set_theme(std::optional<WindowTheme>) override { return Error("no window"); }
  Status set_size(WindowSize) override { return Error("no window"); }
  Status set_resizable(bool) override { return Error("no window"); }
  Status set_always_on_top(bool) override { return Error("no window"); }
  Status start_dragging() override { return Error("no window"); }
  void open_dialog(OpenDialogOptions, std::function<void(Result<DialogSelection>)> done) override {
    done(DialogSelection());
  }
  int run(const AppConfig&, ShellHooks) override { return 0; }
};

}  // namespace tamber::testing
