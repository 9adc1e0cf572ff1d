#include "platform/shared_library.h"

#include <dlfcn.h>

#include <fmt/format.h>

namespace tamber::platform {

namespace {

std::string loader_reason() {
  const char* reason = ::dlerror();
  return reason ? reason : "unknown reason";
}

}  // namespace

Result<SharedLibrary> SharedLibrary::open(const std::string& name) {
  // Symbols are bound as they are first called, and stay out of the global
  // scope so that nothing loaded later binds to them by accident.
  void* handle = ::dlopen(name.c_str(), RTLD_LAZY | RTLD_LOCAL);
  if (!handle) return Error(fmt::format("Unable to load {}: {}", name, loader_reason()));
  return SharedLibrary(name, handle);
}

Result<void*> SharedLibrary::lookup(const char* symbol) const {
  ::dlerror();
  void* address = ::dlsym(handle_, symbol);
  if (!address) return Error(fmt::format("{} has no function {}: {}", name_, symbol, loader_reason()));
  return address;
}

}  // namespace tamber::platform
