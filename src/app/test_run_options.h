#pragma once
// The options of a test run, read by both programs: the backend password in
// memory instead of the Secret Service, the outside services at fake
// addresses, and longer waits for mpv (to start, and to answer a request) on a
// loaded machine.
//
//   --secret-store memory|system   --service NAME=URL   --mpv-endpoint-wait-ms N
//   --mpv-reply-wait-ms N

#include <memory>
#include <optional>
#include <span>
#include <string>

#include "platform/secret_store.h"

namespace tamber::app {

struct TestRunOptions {
  std::shared_ptr<platform::SecretStore> secrets;  // none: the Secret Service
};

// The usage text of the options above, for a program's own usage line.
inline constexpr const char* kTestRunUsage =
    "[--secret-store memory|system] [--service NAME=URL]... [--mpv-endpoint-wait-ms N] [--mpv-reply-wait-ms N]";

// When args[i] is one of the options above, takes it and its value (moving
// `i` past them) and answers true; false for any other argument. A wrong value
// is the error text. Service addresses and mpv's waits take effect at once.
struct TestRunOptionResult {
  bool taken = false;
  std::optional<std::string> problem;
};
TestRunOptionResult take_test_run_option(std::span<char* const> args, std::size_t& i, TestRunOptions& options);

}  // namespace tamber::app
