/*
 * Checks the values build_app_context puts together: identity, main window, the capability tied to
 * that window by its label, and icons.
 */
#include "platform/app_config.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace tamber {
namespace {

TEST(AppConfig, CarriesTheIdentityAndTheMainWindow) {
  const AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.config.product_name, "Tamber");
  EXPECT_EQ(ctx.config.identifier, "com.corvinhatch.tamber");
  EXPECT_EQ(ctx.config.version, "0.1.2");
  // The parsed package version gives the same text back.
  EXPECT_EQ(ctx.package.version.text(), ctx.config.version);
  EXPECT_EQ(ctx.package.name, "tamber");
  EXPECT_EQ(ctx.package.description, "Local-first music player");

  const auto& w = ctx.config.main_window;
  EXPECT_EQ(w.label, "main");
  EXPECT_EQ(w.title, "Tamber");
  EXPECT_EQ(w.width, 1440);
  EXPECT_EQ(w.height, 960);
  EXPECT_TRUE(w.resizable);
  // An assertion, not an expectation, because the lines below dereference the pointer.
  ASSERT_NE(ctx.capability, nullptr);
  EXPECT_EQ(ctx.capability->windows.size(), 1u);
  EXPECT_EQ(ctx.capability->windows[0], w.label);
}

TEST(AppConfig, IconsItNamesExist) {
  const AppContext ctx = build_app_context();
  EXPECT_EQ(ctx.default_window_icon.width, 32);
  EXPECT_EQ(ctx.default_window_icon.height, 32);
  // Four bytes for each pixel: 32 * 32 * 4 = 4096.
  EXPECT_EQ(ctx.default_window_icon.rgba.size(), 4096u);
  ASSERT_EQ(ctx.bundle_icons.size(), 5u);
  for (auto icon : ctx.bundle_icons) {
    // The icon names are relative to the source tree, so they are joined to its root and the test
    // does not depend on the working directory.
    auto path = std::filesystem::path(TAMBER_SOURCE_DIR) / icon;
    EXPECT_TRUE(std::filesystem::is_regular_file(path)) << path;
  }
}

}  // namespace
}  // namespace tamber
