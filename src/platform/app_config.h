#pragma once
// The configuration compiled into the program: identity, the one main window,
// the interface build, packaging icons, the default window icon and the
// capability. Nothing here is read at run time or can be changed by the user;
// user preferences live in the settings table.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>

#include "platform/capabilities.h"
#include "platform/shell_host.h"

namespace tamber {

struct SemanticVersion {
  std::uint32_t major = 0;
  std::uint32_t minor = 0;
  std::uint32_t patch = 0;
  std::string text() const;  // "0.1.2"
};

struct PackageInfo {
  std::string_view name;         // "tamber"
  std::string_view description;  // "Local-first music player"
  std::string_view authors;
  SemanticVersion version;       // parsed from the configured version text
};

struct WindowIcon {
  int width = 0;
  int height = 0;
  std::span<const unsigned char> rgba;  // width * height * 4 bytes
};

struct AppContext {
  AppConfig config;  // identity and the main window record
  PackageInfo package;
  WindowIcon default_window_icon;  // 32 x 32
  const Capability* capability = nullptr;
  std::span<const std::string_view> bundle_icons;  // packaging icons, in order
  std::string_view frontend_dist;                  // "../dist"
  std::string_view dev_url;                        // development builds only
};

// Builds the context. Pure: no input or output, cannot fail.
AppContext build_app_context();

}  // namespace tamber
