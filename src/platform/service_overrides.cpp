/*
 * Keeps a process-wide map of service names to base URLs, with one mutex guarding both writes and
 * reads.
 */
#include "platform/service_overrides.h"

#include <map>
#include <mutex>

namespace tamber::platform {

namespace {

std::mutex& overrides_mutex() {
  static std::mutex m;
  return m;
}

// Callers hold overrides_mutex(); std::less<> lets find() take a string_view without building a
// string.
std::map<std::string, std::string, std::less<>>& overrides() {
  static std::map<std::string, std::string, std::less<>> m;
  return m;
}

}  // namespace

void set_service_base_url(std::string name, std::string base_url) {
  std::lock_guard lock(overrides_mutex());
  overrides()[std::move(name)] = std::move(base_url);
}

std::optional<std::string> service_base_url(std::string_view name) {
  std::lock_guard lock(overrides_mutex());
  auto it = overrides().find(name);
  if (it == overrides().end()) return std::nullopt;
  // Copied out under the lock, as a later set of the same name overwrites this string.
  return it->second;
}

}  // namespace tamber::platform
