#include "artist/backend_artist_info.h"

#include <gtest/gtest.h>

#include "backend/backend_test_support.h"
#include "support/fake_http_server.h"

namespace tamber::artist {
namespace {

using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

// A server photo takes its type by the rule of server covers: the header whole
// when every byte is visible ASCII or a tab, "image/jpeg" without it or with
// any other byte, and an empty header gives an empty type.
TEST(BackendArtistImage, ThePhotosTypeFollowsTheRuleOfCovers) {
  FakeHttpServer server;
  struct Case {
    FakeReply reply;
    std::string url;
  } cases[] = {
      {FakeReply::bytes("P", "image/png; q=1"), "data:image/png; q=1;base64,UA=="},
      {FakeReply{200, {}, "P"}, "data:image/jpeg;base64,UA=="},
      {FakeReply::bytes("P", "image/png").with_empty_content_type(), "data:;base64,UA=="},
      {FakeReply::bytes("P", "image/p\xC3\xA9ng"), "data:image/jpeg;base64,UA=="},
  };
  std::string artists = "[";
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    const std::string n = std::to_string(i);
    if (i > 0) artists += ",";
    artists += R"({"id":"p)" + n + R"(","name":"Photo )" + n + R"(","artistImageUrl":"/img/)" + n + R"("})";
    server.reply("GET", "/img/" + n, cases[i].reply);
  }
  server.reply("GET", "/api/artists", FakeReply::json(artists + "]"));
  const AppSettings settings = backend::testing::backend_settings(server.url());
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    auto image = fetch_backend_artist_image(settings, "Photo " + std::to_string(i));
    ASSERT_TRUE(image.ok()) << image.error().message();
    ASSERT_TRUE(*image) << i;
    EXPECT_EQ(**image, (ArtistImage{cases[i].url, "backend"})) << i;
  }
}

}  // namespace
}  // namespace tamber::artist
