// tamber-http-shell: the core behind loopback HTTP, for end-to-end tests and
// outside checks. Not installed; the desktop program is src/main.cpp.
//
//   tamber-http-shell [--port N] [--secret-store memory|system] [--service NAME=URL]...
//                     [--mpv-endpoint-wait-ms N]

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "app/run.h"
#include "app/test_run_options.h"
#include "platform/embedded_assets.h"
#include "platform/http_shell.h"
#include "platform/signals.h"

namespace {

int usage(std::string_view problem) {
  std::cerr << "tamber-http-shell: " << problem << "\n"
            << "usage: tamber-http-shell [--port N] " << tamber::app::kTestRunUsage << "\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can start a thread: every later thread inherits the mask.
  (void)tamber::platform::block_console_signals();

  tamber::platform::HttpShellOptions options;
  options.assets = &tamber::platform::embedded_assets();
  tamber::app::TestRunOptions test_options;
  const std::span<char* const> args(argv, static_cast<std::size_t>(argc));
  for (std::size_t i = 1; i < args.size(); ++i) {
    std::string_view arg = args[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= args.size()) return std::nullopt;
      return std::string_view(args[++i]);
    };
    if (arg == "--port") {
      auto v = value();
      int port = -1;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), port).ec != std::errc() || port < 0 ||
          port > 65535)
        return usage("--port needs a number from 0 to 65535");
      options.port = port;
    } else if (auto test = tamber::app::take_test_run_option(args, i, test_options); test.taken) {
      if (test.problem) return usage(*test.problem);
    } else {
      return usage("unknown option " + std::string(arg));
    }
  }

  // Never destroyed: a task of the async runtime may still use the shell
  // while the process ends.
  static auto* shell = new tamber::platform::HttpShell(options);
  tamber::app::run_app(*shell, std::move(test_options.secrets));
}
