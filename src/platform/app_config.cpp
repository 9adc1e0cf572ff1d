/*
 * Assembles the application's fixed description, from product name and main window to icons and
 * package data, into one AppContext returned by value. The version text is kept as it is in the
 * config and parsed into numbers for the package.
 */
#include "platform/app_config.h"

#include <array>
#include <charconv>

#include <fmt/format.h>

namespace tamber {
namespace {

constexpr std::string_view kVersion = TAMBER_VERSION;  // "0.1.2", from CMakeLists.txt

constexpr std::array<std::string_view, 5> kBundleIcons{
    "icons/32x32.png", "icons/128x128.png", "icons/128x128@2x.png", "icons/icon.icns",
    "icons/icon.ico",
};

constexpr unsigned char kWindowIcon[] = {
#include "../../icons/window_icon_rgba.inc"
};
// 32 by 32 pixels at four bytes each, 4096 in all; the size given to default_window_icon must
// agree with it.
static_assert(sizeof(kWindowIcon) == 32 * 32 * 4);

// Reads up to three dot-separated numbers and stops at the first part that is not one, leaving the
// rest at their initial values. "0.1.2" gives 0, 1 and 2; "2.5-rc" sets major and minor, then
// stops at the hyphen.
SemanticVersion parse_version(std::string_view text) {
  SemanticVersion v;
  std::uint32_t* parts[] = {&v.major, &v.minor, &v.patch};
  const char* p = text.data();
  const char* end = text.data() + text.size();
  for (auto* part : parts) {
    auto [next, ec] = std::from_chars(p, end, *part);
    if (ec != std::errc()) break;
    p = next;
    if (p < end && *p == '.') ++p;
  }
  return v;
}

}  // namespace

std::string SemanticVersion::text() const { return fmt::format("{}.{}.{}", major, minor, patch); }

AppContext build_app_context() {
  AppContext ctx;
  ctx.config.product_name = "Tamber";
  ctx.config.version = std::string(kVersion);
  ctx.config.identifier = "com.corvinhatch.tamber";
  // Only the title and the inner size differ from the window shell's ordinary
  // values: resizable, decorated, placed by the platform, not on top.
  ctx.config.main_window.label = std::string(kMainWindowLabel);
  ctx.config.main_window.title = "Tamber";
  ctx.config.main_window.width = 1440;
  ctx.config.main_window.height = 960;
  ctx.config.main_window.resizable = true;
  ctx.package = {"tamber", "Local-first music player", "The Tamber developers",
                 parse_version(kVersion)};
  ctx.default_window_icon = {32, 32, kWindowIcon};
  ctx.capability = &main_capability();
  ctx.bundle_icons = kBundleIcons;
  ctx.frontend_dist = "../dist";
  ctx.dev_url = "http://localhost:1420/";
  return ctx;
}

}  // namespace tamber
