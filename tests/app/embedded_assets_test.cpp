/*
 * Checks the asset table compiled into the program against the built interface on disk, then the
 * exact path lookup and the choice of content type. The first test walks the build folder, looks
 * each file up by its path and compares the unpacked bytes; it is skipped when there is no build.
 */
#include "platform/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app_test_support.h"

namespace tamber::platform {
namespace {

namespace fs = std::filesystem;

// The table compiled into the programs holds exactly the interface build, byte
// for byte, under the paths the entry document uses.
TEST(EmbeddedAssets, HoldTheInterfaceBuildExactly) {
  const fs::path dist = fs::path(TAMBER_SOURCE_DIR) / "ui/dist";
  if (!fs::is_directory(dist)) GTEST_SKIP() << "the interface has not been built";
  const auto& table = embedded_assets();
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // Keys use forward slashes on every platform and start at the build folder, so
    // ui/dist/index.html becomes /index.html.
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    keys.insert(key);
    SCOPED_TRACE(key);
    const EmbeddedAsset* asset = find_asset(table, key);
    ASSERT_NE(asset, nullptr);
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, app::testing::read_file(entry.path()));
  }
  // Each file was found above, so equal counts also rule out table entries that have no file on
  // disk.
  EXPECT_EQ(table.count, keys.size());
  ASSERT_TRUE(keys.count("/index.html"));

  auto root = serve_embedded_asset(table, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root->body, app::testing::read_file(dist / "index.html"));
  EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
}

TEST(EmbeddedAssets, LookupIsExact) {
  const auto& table = embedded_assets();
  // No path is normalised: case, a slash too many or too few, a folder and a parent step all miss.
  for (const char* path : {"/INDEX.HTML", "/index.html/", "index.html", "/index.htm", "/assets/", "/../index.html", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_asset(table, path), nullptr);
  }
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  // The extension is matched without regard to case, as logo.SVG shows. An unknown extension, or
  // none, falls back to plain bytes.
  const std::pair<const char*, const char*> cases[] = {
      {"/assets/index-VN0ZblF7.js", "text/javascript; charset=utf-8"},
      {"/assets/index-C7hZOuzK.css", "text/css; charset=utf-8"},
      {"/assets/bg-DIegg5yC.jpg", "image/jpeg"},
      {"/assets/tamber-platform-icon-1024-BXQAUB6h.png", "image/png"},
      {"/assets/logo.SVG", "image/svg+xml"},
      {"/assets/data.bin", "application/octet-stream"},
      {"/no-extension", "application/octet-stream"},
  };
  for (const auto& [path, type] : cases) EXPECT_EQ(content_type_for(path), type) << path;
}

}  // namespace
}  // namespace tamber::platform
