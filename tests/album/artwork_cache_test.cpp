/*
 * Checks that cached pictures survive the way from data URL to file and database row and back.
 * Hashing, extensions and URL parsing are tested as plain functions; the other tests work on the
 * fixture's database, whose folder also holds the asset-cache folder. Resolving takes a row that
 * the caller has loaded, so those tests store or insert, load, then resolve. It can also rewrite
 * the stored row, which is why some load it a second time.
 */
#include "album/artwork_cache.h"
#include "shared/base64.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "db/temp_db.h"

namespace tamber::album {
namespace {

namespace fs = std::filesystem;
using db::testing::must;

::testing::AssertionResult ok(const Status& status) {
  // Carries the error's message into the assertion, so a failed ASSERT_TRUE prints the reason and
  // not just "false".
  if (status.ok()) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << status.error().message();
}

TEST(ArtworkNames, HashAndExtension) {
  EXPECT_EQ(artwork_key_hash("abc"), "e71fa2190541574b");
  EXPECT_EQ(artwork_key_hash(""), "cbf29ce484222325");
  // The hash becomes the file name, so a key with a slash in it must not add a folder to the path.
  EXPECT_EQ(artwork_key_hash("tamber-track:a/b").size(), 16u);
  // Types are matched trimmed and in any case. Unlisted ones such as SVG and TIFF fall back to
  // jpg, so the extension alone cannot tell the type of a stored file.
  const std::pair<const char*, const char*> types[] = {{"image/png", "png"},       {" IMAGE/PNG ", "png"},
                                                       {"image/webp", "webp"},     {"image/gif", "gif"},
                                                       {"image/x-ms-bmp", "bmp"},  {"image/jpeg", "jpg"},
                                                       {"image/svg+xml", "jpg"},   {"image/tiff", "jpg"}};
  for (auto [type, ext] : types) EXPECT_EQ(artwork_extension(type), ext) << type;
}

TEST(ArtworkNames, OnlyStrictBase64DataUrlsAreCacheable) {
  struct Case {
    const char* url;
    const char* media_type;  // nullptr: not cacheable
    const char* bytes;
  };
  // The "data:" prefix must be lower case while the base64 mark may have any case, and a media
  // type is required but a body is not. "Zm8=" passes and "Zm9=" does not: with one "=" the low
  // two bits of the last character are unused and must be zero, and "8" is 60 (111100) but "9" is
  // 61 (111101).
  const Case cases[] = {
      {"data:image/png;base64,Zm8=", "image/png", "fo"},
      {"data:image/png;BASE64,Zm8=", "image/png", "fo"},
      {"data:Image/SVG+xml;charset=x;base64,Zg==", "Image/SVG+xml", "f"},
      {"data:image/png;base64,", "image/png", ""},
      {"DATA:image/png;base64,Zm8=", nullptr, nullptr},
      {"data:;base64,Zm8=", nullptr, nullptr},
      {"data:  ;base64,Zm8=", nullptr, nullptr},
      {"data:image/png,plain", nullptr, nullptr},
      {"data:image/png;base64,Zm8", nullptr, nullptr},
      {"data:image/png;base64,Zm\n8=", nullptr, nullptr},
      {"data:image/png;base64,Zm9=", nullptr, nullptr},
      {"data:image/png;base64,-_8=", nullptr, nullptr},
      {"https://example.test/a.png", nullptr, nullptr},
      {"data:", nullptr, nullptr},
  };
  for (const auto& c : cases) {
    auto parsed = parse_cacheable_data_url(c.url);
    if (!c.media_type) {
      EXPECT_FALSE(parsed) << c.url;
      continue;
    }
    ASSERT_TRUE(parsed) << c.url;
    EXPECT_EQ(parsed->media_type, c.media_type);
    EXPECT_EQ(parsed->bytes, c.bytes);
  }
}

class ArtworkCacheTest : public db::testing::DbTest {
 protected:
  fs::path covers() const { return path_.parent_path() / "asset-cache" / "covers"; }
};

TEST_F(ArtworkCacheTest, CoverGoesToAFileAndComesBackWithItsStoredType) {
  ASSERT_TRUE(ok(store_cover_art(path_, "tamber-track:1", CoverArt{"data:image/svg+xml;base64,PHN2Zy8+", "backend"})));
  // An SVG is stored under .jpg, so the type checked below can only come from the row.
  const fs::path file = covers() / (artwork_key_hash("tamber-track:1") + ".jpg");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(std::distance(fs::directory_iterator(covers()), fs::directory_iterator()), 1);  // no temporary left
  auto row = must(db::load_cached_cover_art(path_, "tamber-track:1"));
  ASSERT_TRUE(row);
  EXPECT_FALSE(row->data_url);
  EXPECT_EQ(row->content_type, "image/svg+xml");
  auto resolved = must(resolve_cached_cover_art(path_, "tamber-track:1", *row));
  EXPECT_EQ(resolved, CoverResolution(CoverArt{"data:image/svg+xml;base64,PHN2Zy8+", "backend"}));

  // The file gone and no inline URL: unresolved; an absence row: recorded absence.
  fs::remove(file);
  // The row loaded earlier still names the file, but resolving looks at the disk and does not fail
  // when the file is missing.
  EXPECT_EQ(must(resolve_cached_cover_art(path_, "tamber-track:1", *row)), CoverResolution(Unresolved{}));
  // Storing nullopt writes a row too, which is how a known absence differs from a key that was
  // never looked up.
  ASSERT_TRUE(ok(store_cover_art(path_, "tamber-track:2", std::nullopt)));
  auto absent = must(db::load_cached_cover_art(path_, "tamber-track:2"));
  ASSERT_TRUE(absent);
  EXPECT_EQ(must(resolve_cached_cover_art(path_, "tamber-track:2", *absent)), CoverResolution(RecordedAbsence{}));
}

TEST_F(ArtworkCacheTest, InlineRowsMoveToFilesAndBadUrlsStayInline) {
  // The rows are inserted with SQL because store_cover_art would put the first picture in a file
  // at once. The second URL lacks its padding, so it cannot be decoded strictly.
  exec("INSERT INTO cover_art_cache (track_path, data_url, source) VALUES "
       "('old', 'data:image/png;base64,Zm8=', 'sidecar'), ('odd', 'data:image/png;base64,Zm8', 'embedded')");
  auto old_row = *must(db::load_cached_cover_art(path_, "old"));
  EXPECT_EQ(must(resolve_cached_cover_art(path_, "old", old_row)),
            CoverResolution(CoverArt{"data:image/png;base64,Zm8=", "sidecar"}));
  // old_row is a copy from before the move, so the change shows only in a fresh load.
  auto moved = *must(db::load_cached_cover_art(path_, "old"));
  EXPECT_FALSE(moved.data_url);
  EXPECT_EQ(moved.file_path, (covers() / (artwork_key_hash("old") + ".png")).string());
  auto odd_row = *must(db::load_cached_cover_art(path_, "odd"));
  // The URL that could not be decoded is handed back unchanged, and its row keeps it.
  EXPECT_EQ(must(resolve_cached_cover_art(path_, "odd", odd_row)),
            CoverResolution(CoverArt{"data:image/png;base64,Zm8", "embedded"}));
  EXPECT_TRUE(must(db::load_cached_cover_art(path_, "odd"))->data_url);

  // An empty stored type follows the extension.
  std::ofstream(path_.parent_path() / "x.bmp") << "BM";
  EXPECT_EQ(must(read_cached_artwork(path_.parent_path() / "x.bmp", std::string(" "))), "data:image/bmp;base64,Qk0=");
  // A missing file is an empty result, not an error, so must() lets it through.
  EXPECT_EQ(must(read_cached_artwork(path_.parent_path() / "none.png", std::nullopt)), std::nullopt);
}

TEST_F(ArtworkCacheTest, ArtistPhotosResolveAsCache) {
  ASSERT_TRUE(ok(store_artist_image(path_, "Aster Lane", ArtistImage{"https://img.test/a.jpg", "musicbrainz"})));
  auto web = *must(db::load_cached_artist_image(path_, "Aster Lane"));
  // A web address in the cache is not handed out as an image but counts as unresolved.
  EXPECT_EQ(must(resolve_cached_artist_image(path_, "Aster Lane", web)), ArtistImageResolution(Unresolved{}));

  ASSERT_TRUE(ok(store_artist_image(path_, "B", ArtistImage{"data:image/webp;base64,AAAA", "backend"})));
  auto file_row = *must(db::load_cached_artist_image(path_, "B"));
  EXPECT_FALSE(file_row.url);
  // The photo was stored with the source "backend" and comes back as "cache", unlike covers, which
  // keep theirs.
  EXPECT_EQ(must(resolve_cached_artist_image(path_, "B", file_row)),
            ArtistImageResolution(ArtistImage{"data:image/webp;base64,AAAA", "cache"}));

  ASSERT_TRUE(ok(store_artist_image(path_, "C", std::nullopt)));
  EXPECT_EQ(must(resolve_cached_artist_image(path_, "C", *must(db::load_cached_artist_image(path_, "C")))),
            ArtistImageResolution(NothingCached{}));
}

// Large bodies are decoded a megabyte of text at a time: the file must be the
// whole body, and padding at a piece's end inside the text still refuses it.
TEST_F(ArtworkCacheTest, LargeDataUrlsAreDecodedWholeAndPaddingInsideIsRefused) {
  // 3 MiB and 2 bytes encode to 4 MiB and 4 characters, so the last piece is a single group of
  // four that ends in one "=".
  std::string bytes(3 * 1024 * 1024 + 2, '\0');
  // The shifted term adds one every 512 bytes; i * 7 alone would repeat every 256.
  for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<char>(i * 7 + (i >> 9));
  auto written = write_cached_artwork(path_, ArtworkKind::covers, "big", "data:image/png;base64," + encode_base64(bytes));
  ASSERT_TRUE(written.ok() && *written);
  std::ifstream in((*written)->file_path, std::ios::binary);
  // Comparing inside EXPECT_TRUE keeps a failure from printing megabytes of binary data.
  EXPECT_TRUE(std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>()) == bytes);

  // 786431 bytes encode to exactly 1 MiB of text ending in "=".
  const std::string padded_inside = encode_base64(std::string(786431, 'a')) + "QUFB";
  auto refused = write_cached_artwork(path_, ArtworkKind::covers, "bad", "data:image/png;base64," + padded_inside);
  ASSERT_TRUE(refused.ok());
  // A URL that cannot be cached is a successful call with an empty value; errors are kept for
  // trouble with the folder, as in the next test.
  EXPECT_FALSE(*refused);
  EXPECT_FALSE(parse_cacheable_data_url("data:image/png;base64," + padded_inside));
}

TEST_F(ArtworkCacheTest, UnwritableFolderIsReported) {
  fs::create_directories(path_.parent_path() / "asset-cache");
  // A plain file at the folder's path makes creating the directory fail.
  std::ofstream(covers()) << "a file where the folder should be";
  auto written = write_cached_artwork(path_, ArtworkKind::covers, "k", "data:image/png;base64,Zm8=");
  ASSERT_FALSE(written.ok());
  EXPECT_TRUE(written.error().message().starts_with("Unable to create asset cache directory at " + covers().string() + ": "))
      << written.error().message();
  // A bare file name has no parent path, so there is no folder to put the cache in.
  auto no_parent = write_cached_artwork("library.sqlite", ArtworkKind::covers, "k", "data:image/png;base64,Zm8=");
  ASSERT_FALSE(no_parent.ok());
  EXPECT_EQ(no_parent.error().message(), "Unable to determine asset cache directory");
}

}  // namespace
}  // namespace tamber::album
