// tamber-http-shell: the core behind loopback HTTP, for end-to-end tests and
// outside checks. Not installed; the desktop program is src/main.cpp.
//
//   tamber-http-shell [--port N] [--secret-store memory|system] [--service NAME=URL]...
//                     [--mpv-endpoint-wait-ms N]

#include <charconv>
#include <cstdio>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>

#include "app/run.h"
#include "mpv/mpv_controller.h"
#include "platform/embedded_assets.h"
#include "platform/http_shell.h"
#include "platform/service_overrides.h"
#include "platform/signals.h"

namespace {

int usage(std::string_view problem) {
  std::cerr << "tamber-http-shell: " << problem << "\n"
            << "usage: tamber-http-shell [--port N] [--secret-store memory|system] [--service NAME=URL]..."
               " [--mpv-endpoint-wait-ms N]\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  // Before anything can start a thread: every later thread inherits the mask.
  (void)tamber::platform::block_console_signals();

  tamber::platform::HttpShellOptions options;
  options.assets = &tamber::platform::embedded_assets();
  std::shared_ptr<tamber::platform::SecretStore> secrets;  // none: the Secret Service
  for (int i = 1; i < argc; ++i) {
    std::string_view arg = argv[i];
    auto value = [&]() -> std::optional<std::string_view> {
      if (i + 1 >= argc) return std::nullopt;
      return std::string_view(argv[++i]);
    };
    if (arg == "--port") {
      auto v = value();
      int port = -1;
      if (!v || std::from_chars(v->data(), v->data() + v->size(), port).ec != std::errc() || port < 0 ||
          port > 65535)
        return usage("--port needs a number from 0 to 65535");
      options.port = port;
    } else if (arg == "--secret-store") {
      auto v = value();
      if (!v) return usage("--secret-store needs memory or system");
      if (*v == "memory") secrets = std::make_shared<tamber::platform::MemorySecretStore>();
      else if (*v != "system") return usage("--secret-store needs memory or system");
    } else if (arg == "--service") {
      auto v = value();
      auto eq = v ? v->find('=') : std::string_view::npos;
      if (!v || eq == 0 || eq == std::string_view::npos) return usage("--service needs NAME=URL");
      tamber::platform::set_service_base_url(std::string(v->substr(0, eq)), std::string(v->substr(eq + 1)));
    } else if (arg == "--mpv-endpoint-wait-ms") {
      auto v = value();
      long long ms = -1;
      const auto [end, ec] = v ? std::from_chars(v->data(), v->data() + v->size(), ms)
                               : std::from_chars_result{nullptr, std::errc::invalid_argument};
      if (ec != std::errc() || end != v->data() + v->size() || ms <= 0)
        return usage("--mpv-endpoint-wait-ms needs a positive number of milliseconds");
      tamber::mpv::set_endpoint_wait(std::chrono::milliseconds(ms));
    } else {
      return usage("unknown option " + std::string(arg));
    }
  }

  // Never destroyed: a task of the async runtime may still use the shell
  // while the process ends.
  static auto* shell = new tamber::platform::HttpShell(options);
  tamber::app::run_app(*shell, std::move(secrets));
}
