#pragma once
// A shell host without a window for the benchmarks that call commands: it
// keeps the state it is given and emits nothing.

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "support/windowless_host.h"

namespace tamber::bench {

class BenchHost final : public tamber::testing::WindowlessHost {
 public:
  void emit(std::string_view, std::string) override {}
  void manage_state(std::shared_ptr<AppState> s) override { state_ = std::move(s); }
  std::shared_ptr<AppState> app_state() const override { return state_; }
  std::optional<std::filesystem::path> resource_dir() const override { return std::nullopt; }
  Status open_external_url(const std::string&) override { return Error("no browser"); }

 private:
  std::shared_ptr<AppState> state_;
};

}  // namespace tamber::bench
