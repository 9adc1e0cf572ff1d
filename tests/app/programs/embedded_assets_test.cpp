/*
 * Checks the asset table linked into the test program against the interface build on disk, and the
 * lookup and content-type rules that serving it depends on. Each file under the dist folder is
 * turned into a key, looked up, decompressed and compared byte for byte. The generator runs as a
 * separate program in a temporary tree, so its refusal can be seen without disturbing the real
 * table.
 */
#include "platform/embedded_assets.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

#include "app/app_test_support.h"
#include "platform/child_process.h"

namespace tamber::platform {
namespace {

namespace fs = std::filesystem;

// The table compiled into the programs holds exactly the interface build, byte
// for byte, under the paths the entry document uses.
TEST(EmbeddedAssets, HoldTheInterfaceBuildExactly) {
  const fs::path dist = fs::path(TAMBER_SOURCE_DIR) / "ui/dist";
  // The build makes ui/dist itself; an empty table must never be embedded.
  ASSERT_TRUE(fs::is_regular_file(dist / "index.html")) << "the build left no interface to embed";
  const auto& table = embedded_assets();
  std::set<std::string> keys;
  for (const auto& entry : fs::recursive_directory_iterator(dist)) {
    if (!entry.is_regular_file()) continue;
    // generic_string gives forward slashes on every platform: ui/dist/assets/a.js becomes
    // /assets/a.js.
    const std::string key = "/" + fs::relative(entry.path(), dist).generic_string();
    keys.insert(key);
    SCOPED_TRACE(key);
    const EmbeddedAsset* asset = find_asset(table, key);
    ASSERT_NE(asset, nullptr);
    auto bytes = decompress_asset(*asset);
    ASSERT_TRUE(bytes.ok());
    EXPECT_EQ(*bytes, app::testing::read_file(entry.path()));
  }
  // The loop found an entry for each file; equal counts then rule out an entry that has no file.
  EXPECT_EQ(table.count, keys.size());
  ASSERT_TRUE(keys.count("/index.html"));

  // No file has the bare root as its key, so serving must map it to the entry document.
  auto root = serve_embedded_asset(table, "/");
  ASSERT_TRUE(root.has_value());
  EXPECT_EQ(*root->body, app::testing::read_file(dist / "index.html"));
  EXPECT_EQ(root->content_type, "text/html; charset=utf-8");
}

// A dist folder without the interface's entry document stops the build with a
// clear message instead of giving programs an empty table.
TEST(EmbeddedAssets, TheGeneratorRefusesAnInterfaceThatWasNotBuilt) {
  app::testing::TempTree tree;
  // The order matters: both passes share the tree, and the second one creates the folder.
  for (bool folder_exists : {false, true}) {
    SCOPED_TRACE(folder_exists ? "empty dist folder" : "no dist folder");
    const fs::path dist = tree.root() / "dist";
    if (folder_exists) fs::create_directories(dist);
    auto run = run_captured({TAMBER_EMBED_ASSETS, dist.string(), (tree.root() / "assets.cpp").string(),
                             (tree.root() / "blobs").string()});
    ASSERT_TRUE(run.ok());
    EXPECT_NE(run->exit_code, 0);
    EXPECT_NE(run->stderr_text.find("index.html is missing: build the interface first"), std::string::npos)
        << run->stderr_text;
    EXPECT_FALSE(fs::exists(tree.root() / "assets.cpp"));
  }
}

TEST(EmbeddedAssets, LookupIsExact) {
  const auto& table = embedded_assets();
  // Near misses in turn: case, trailing slash, missing leading slash, shortened name, folder,
  // unresolved parent step, empty path.
  for (const char* path : {"/INDEX.HTML", "/index.html/", "index.html", "/index.htm", "/assets/", "/../index.html", ""}) {
    SCOPED_TRACE(path);
    EXPECT_EQ(find_asset(table, path), nullptr);
  }
}

TEST(EmbeddedAssets, ContentTypesFollowTheExtension) {
  // Only the extension counts: .SVG matches despite its case, while an unknown or absent one falls
  // back to octet-stream.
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
