/*
 * Runs backend and local cover-art lookups against a scripted HTTP server and a temporary
 * database, then checks the answer, the requests that arrived and what was left in the cache. The
 * fixture joins the two: backend() points the settings at its own server, and path_ names the
 * database, with the cache and offline folders beside it. A reply has to be scripted before the
 * lookup that needs it. An unchanged request count shows that a later answer came without the
 * server.
 */
#include "album/cover_art_lookup.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "album/artwork_cache.h"
#include "db/offline_store.h"
#include "db/temp_db.h"
#include "shared/base64.h"
#include "support/fake_http_server.h"

namespace tamber::album {
namespace {

namespace fs = std::filesystem;
using db::testing::must;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

class CoverLookupTest : public db::testing::DbTest {
 protected:
  // The user name and password come back in the Authorization header as base64 of "ann:pw", which
  // the first test checks.
  AppSettings backend() const {
    AppSettings s;
    s.library_source = LibrarySource::tamber_backend;
    s.tamber_backend_url = server_.url();
    s.tamber_backend_username = "ann";
    s.tamber_backend_password = "pw";
    return s;
  }
  FakeHttpServer server_;
};

TEST_F(CoverLookupTest, ServerCoverIsFetchedOnceThenServedFromItsFile) {
  // The slash inside the id goes out as %2F, so the id a/b stays one path segment instead of
  // becoming two.
  server_.reply("GET", "/api/cover-art/a%2Fb", FakeReply::bytes("PNG!", "image/png"));
  auto first = lookup_backend_cover_art(backend(), path_, "tamber-track:a/b");
  ASSERT_TRUE(first.ok()) << first.error().message();
  ASSERT_TRUE(*first);
  EXPECT_EQ(**first, (CoverArt{"data:image/png;base64," + encode_base64("PNG!"), "backend"}));
  const auto log = server_.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + encode_base64("ann:pw"));
  // The file name is the hash of the whole reference, prefix included, and its extension follows
  // the image/png content type.
  EXPECT_TRUE(fs::exists(path_.parent_path() / "asset-cache" / "covers" /
                         (artwork_key_hash("tamber-track:a/b") + ".png")));
  auto second = lookup_backend_cover_art(backend(), path_, "tamber-track:a/b");
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(CoverLookupTest, AbsenceIsRememberedAndFailuresHaveTheirTexts) {
  server_.reply("GET", "/api/cover-art/gone", FakeReply::text(404, "no"));
  server_.reply("GET", "/api/cover-art/locked", FakeReply::text(403, "nope\n"));
  // A 200 with no content type and no body still counts as a cover: the type falls back to
  // image/jpeg and the base64 part stays empty.
  server_.reply("GET", "/api/cover-art/plain", FakeReply{200, {}, ""});
  // Both rounds must answer ok with no cover; the single request counted below shows that the
  // second round used the remembered 404.
  for (int i = 0; i < 2; ++i) {
    auto gone = lookup_backend_cover_art(backend(), path_, "tamber-track:gone");
    ASSERT_TRUE(gone.ok());
    EXPECT_FALSE(*gone);
  }
  EXPECT_EQ(server_.requests_to("GET", "/api/cover-art/gone").size(), 1u);
  EXPECT_EQ(lookup_backend_cover_art(backend(), path_, "tamber-track:locked").error().message(),
            "Tamber backend cover-art request failed with 403 Forbidden: nope");
  auto plain = lookup_backend_cover_art(backend(), path_, "tamber-track:plain");
  ASSERT_TRUE(plain.ok() && *plain);
  EXPECT_EQ((*plain)->data_url, "data:image/jpeg;base64,");
  AppSettings refused = backend();
  refused.tamber_backend_url = "http://127.0.0.1:1";
  EXPECT_EQ(lookup_backend_cover_art(refused, path_, "tamber-track:x").error().message(),
            "Unable to load cover art from http://127.0.0.1:1");
}

// Bodies from 1 MiB on are read through a temporary file and a budget hold;
// the answer and the cache file must be the same bytes either way.
TEST_F(CoverLookupTest, LargeCoversAnswerTheSameDataUrlWhetherSentWholeOrInChunks) {
  // 3 MiB divides evenly by 3, so the extra byte leaves a remainder of one and the base64 text has
  // to end in padding.
  std::string image(3 * 1024 * 1024 + 1, '\0');
  for (std::size_t i = 0; i < image.size(); ++i) image[i] = static_cast<char>((i * 131) ^ (i >> 7));
  const std::string expected = "data:image/png;base64," + encode_base64(image);
  struct Case {
    std::string id;
    FakeReply reply;
  };
  std::vector<Case> cases;
  cases.push_back({"whole", FakeReply::bytes(image, "image/png")});
  cases.push_back({"chunked", FakeReply::bytes(image, "image/png").chunked(100000)});
  // Exactly 1048576 bytes, the smallest body that takes the temporary-file route.
  cases.push_back({"exact", FakeReply::bytes(image.substr(0, 1024 * 1024), "image/png")});
  for (auto& c : cases) {
    server_.reply("GET", "/api/cover-art/" + c.id, c.reply);
    auto got = lookup_backend_cover_art(backend(), path_, "tamber-track:" + c.id);
    ASSERT_TRUE(got.ok() && *got) << c.id;
    const std::string want =
        c.id == "exact" ? "data:image/png;base64," + encode_base64(image.substr(0, 1024 * 1024)) : expected;
    EXPECT_TRUE((*got)->data_url == want) << c.id;
    std::ifstream cached(path_.parent_path() / "asset-cache" / "covers" /
                             (artwork_key_hash("tamber-track:" + c.id) + ".png"),
                         std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(cached)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes == (c.id == "exact" ? image.substr(0, 1024 * 1024) : image)) << c.id;
  }

  // Over the cap, or broken off while it arrives: the read failure's text.
  server_.reply("GET", "/api/cover-art/huge", FakeReply::bytes(std::string(32 * 1024 * 1024 + 1, 'x'), "image/png"));
  // Breaks off at 2 MiB of a body just over 3 MiB, so the failure comes after the 1 MiB mark has
  // been passed.
  server_.reply("GET", "/api/cover-art/cut", FakeReply::bytes(image, "image/png").cut_off_after(2 * 1024 * 1024));
  for (const std::string id : {"huge", "cut"}) {
    auto failed = lookup_backend_cover_art(backend(), path_, "tamber-track:" + id);
    ASSERT_FALSE(failed.ok()) << id;
    EXPECT_EQ(failed.error().message(), "Unable to read cover-art bytes") << id;
  }
}

TEST_F(CoverLookupTest, OfflineCopyAnswersWithoutTheServerAndLocalPathsAreNeverCached) {
  const fs::path folder = path_.parent_path() / "offline";
  fs::create_directories(folder);
  std::ofstream(folder / "7.audio") << "not audio";
  // The audio file holds no real audio, so the picture has to come from cover.jpg beside it, which
  // is why the source reads sidecar.
  std::ofstream(folder / "cover.jpg") << "JPG";
  OfflineDownload copy;
  copy.track_path = "tamber-track:7";
  copy.local_path = (folder / "7.audio").string();
  // This row ties the reference tamber-track:7 to the local file, so it must be stored before the
  // lookup.
  ASSERT_TRUE(db::upsert_offline_download(path_, copy).ok());
  auto cover = lookup_backend_cover_art(backend(), path_, "tamber-track:7");
  ASSERT_TRUE(cover.ok()) << cover.error().message();
  ASSERT_TRUE(*cover);
  EXPECT_EQ((*cover)->source, "sidecar");
  EXPECT_TRUE(server_.requests().empty());
  // An answer found through the offline copy is still cached under the backend reference, unlike
  // the local lookup below.
  EXPECT_TRUE(must(db::load_cached_cover_art(path_, "tamber-track:7")));

  // Local tracks: the file system every time, nothing cached; a reference
  // looked up locally is a path like any other.
  auto local = lookup_local_cover_art(copy.local_path);
  ASSERT_TRUE(local.ok() && *local);
  EXPECT_FALSE(must(db::load_cached_cover_art(path_, copy.local_path)));
  // No file has this name, so the lookup succeeds with an empty answer instead of an error.
  auto reference_as_path = lookup_local_cover_art("tamber-track:7");
  ASSERT_TRUE(reference_as_path.ok());
  EXPECT_FALSE(*reference_as_path);
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace tamber::album
