/*
 * Reads one test-run option at a time from the command line and applies it, either to the options
 * passed in or to process-wide settings.
 */
#include "app/test_run_options.h"

#include <charconv>
#include <chrono>
#include <string>
#include <string_view>

#include "mpv/mpv_controller.h"
#include "platform/service_overrides.h"

namespace tamber::app {

TestRunOptionResult take_test_run_option(std::span<char* const> args, std::size_t& i, TestRunOptions& options) {
  const std::string_view arg = args[i];
  auto value = [&]() -> std::optional<std::string_view> {
    if (i + 1 >= args.size()) return std::nullopt;
    // Moves the caller's index onto the value, so the caller's own step then goes past both.
    return std::string_view(args[++i]);
  };
  auto wrong = [](std::string text) { return TestRunOptionResult{true, std::move(text)}; };
  if (arg == "--secret-store") {
    auto v = value();
    // A missing value equals neither word, so it ends in the error below.
    if (v == "memory") options.secrets = std::make_shared<platform::MemorySecretStore>();
    else if (v == "system") options.secrets = nullptr;
    else return wrong("--secret-store needs memory or system");
  } else if (arg == "--service") {
    auto v = value();
    // Splits at the first equals sign: "a=b=c" gives the name "a" and the address "b=c".
    auto eq = v ? v->find('=') : std::string_view::npos;
    if (!v || eq == 0 || eq == std::string_view::npos) return wrong("--service needs NAME=URL");
    platform::set_service_base_url(std::string(v->substr(0, eq)), std::string(v->substr(eq + 1)));
  } else if (arg == "--mpv-endpoint-wait-ms" || arg == "--mpv-reply-wait-ms") {
    auto v = value();
    long long ms = -1;
    const auto [end, ec] = v ? std::from_chars(v->data(), v->data() + v->size(), ms)
                             : std::from_chars_result{nullptr, std::errc::invalid_argument};
    // The whole text must be a number: "250ms" stops at the m and is refused, as are 0 and values
    // too large.
    if (ec != std::errc() || end != v->data() + v->size() || ms <= 0)
      return wrong(std::string(arg) + " needs a positive number of milliseconds");
    if (arg == "--mpv-endpoint-wait-ms") mpv::set_endpoint_wait(std::chrono::milliseconds(ms));
    else mpv::set_reply_wait(std::chrono::milliseconds(ms));
  } else {
    // Not one of these options: the index has not moved, so the caller can try the argument
    // elsewhere.
    return {};
  }
  return {true, std::nullopt};
}

}  // namespace tamber::app
