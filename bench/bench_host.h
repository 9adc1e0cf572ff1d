#pragma once
// A shell host without a window for the benchmarks that call commands: it
// keeps the state it is given and refuses every window request.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/shell_host.h"

namespace tamber::bench {

class BenchHost final : public ShellHost {
 public:
  void emit(std::string_view, std::string) override {}
  void manage_state(std::shared_ptr<AppState> s) override { state_ = std::move(s); }
  std::shared_ptr<AppState> app_state() const override { return state_; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Status open_external_url(const std::string&) override { return Error("no browser"); }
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

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace tamber::bench
