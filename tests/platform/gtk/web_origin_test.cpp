#include "platform/gtk/web_origin.h"

#include <gtest/gtest.h>

namespace tamber::platform {
namespace {

TEST(WebOrigin, OnlyTheAppsOwnOriginIsTheApp) {
  struct Case {
    const char* app;
    const char* page;
    bool same;
  } cases[] = {
      {"http://localhost:5173", "http://localhost:5173/", true},
      {"http://localhost:5173/", "http://localhost:5173/index.html?x=1#top", true},
      {"http://localhost:5173", "http://LOCALHOST:5173/", true},
      {"http://localhost:80/", "http://localhost/", true},
      {"tamber://app/", "tamber://app/index.html", true},
      {"http://localhost:5173", "http://localhost:51730/", false},
      {"http://localhost:5173", "http://localhost:517/", false},
      {"http://localhost:5173", "http://localhost/", false},
      {"http://localhost:5173", "https://localhost:5173/", false},
      {"http://localhost:5173", "http://127.0.0.1:5173/", false},
      {"http://localhost:5173", "http://localhost.evil.example:5173/", false},
      {"http://localhost:5173", "http://localhost:5173@evil.example/", false},
      {"http://localhost:5173", "http://user@localhost:5173/", false},
      {"http://localhost:5173", "http://localhost:5173.evil.example/", false},
      {"tamber://app/", "tamber://app.evil/", false},
      {"tamber://app/", "about:blank", false},
      {"tamber://app/", "", false},
      {"", "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(same_web_origin(c.page, c.app), c.same) << c.app << " / " << c.page;
  EXPECT_FALSE(same_web_origin(nullptr, "tamber://app/"));
}

}  // namespace
}  // namespace tamber::platform
