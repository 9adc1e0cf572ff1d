#pragma once
// What every role of a library source shares: the program's state and the one
// copy of the settings the command read, owned by the LibrarySource that
// made the role (a library edit that changes the roots updates that copy).

#include <functional>

#include "app/app_state.h"
#include "shared/model/app_settings.h"

namespace tamber::app {

// Starts a task without waiting for it (the runtime's task pool in the
// program).
using TaskSpawner = std::function<void(std::function<void()>)>;

inline bool is_backend_mode(const AppSettings& settings) {
  return settings.library_source == tamber::LibrarySource::tamber_backend;
}

class SourceRole {
 public:
  SourceRole(const AppState& state, AppSettings& settings) : state_(state), settings_(settings) {}
  virtual ~SourceRole() = default;
  SourceRole(const SourceRole&) = delete;
  SourceRole& operator=(const SourceRole&) = delete;

 protected:
  const AppState& state_;
  AppSettings& settings_;
};

}  // namespace tamber::app
