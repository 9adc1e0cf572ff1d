/*
 * Drives Url::parse from tables and compares one string per row: the href on success, or the error
 * text behind an exclamation mark. Absolute inputs come first, then references resolved against a
 * base URL. The later tests check what a parsed URL reports about its origin and credentials, and
 * how a single path segment is encoded. Each test builds its own URLs, so they can run in any
 * order.
 */
#include "shared/http/url.h"

#include <gtest/gtest.h>

namespace tamber::http {
namespace {

struct ParseCase {
  const char* input;
  const char* expected;  // href, or "!" followed by the error description
};

TEST(Url, ParsesAndSerialisesAsTheStandardSays) {
  const ParseCase cases[] = {
      {"http://127.0.0.1:8080", "http://127.0.0.1:8080/"},
      {"  http://Example.COM/a/b  ", "http://example.com/a/b"},
      {"HTTPS://example.com:443/x", "https://example.com/x"},
      {"http://example.com:80/", "http://example.com/"},
      {"http://example.com:/p", "http://example.com/p"},
      {"http://h/a/./b/../c/", "http://h/a/c/"},
      {"http://h/a/%2e%2E/b", "http://h/b"},
      {"http://h//api/albums", "http://h//api/albums"},
      {"http://h\\a\\b", "http://h/a/b"},
      {"http:h/p", "http://h/p"},
      {"http:///h/p", "http://h/p"},
      {"http://h/a b?q r#f g", "http://h/a%20b?q%20r#f%20g"},
      {"http://h/caf\xC3\xA9?'x'", "http://h/caf%C3%A9?%27x%27"},
      {"http://h/a\tb\nc", "http://h/abc"},
      {"http://127.1/", "http://127.0.0.1/"},
      {"http://0x7f.0.0.1/", "http://127.0.0.1/"},
      {"http://[::1]:9000/", "http://[::1]:9000/"},
      {"http://[0:0:0:0:0:0:0:1]/", "http://[::1]/"},
      {"http://[2001:db8:0:0:1:0:0:1]/", "http://[2001:db8::1:0:0:1]/"},
      {"http://[::ffff:192.168.0.1]/", "http://[::ffff:c0a8:1]/"},
      {"http://u:p@h/", "http://u:p@h/"},
      {"http://h%41/", "http://ha/"},
      {"file:///etc/passwd", "file:///etc/passwd"},
      {"data:image/png;base64,AAAA", "data:image/png;base64,AAAA"},
      {"http://h:65536/", "!invalid port number"},
      {"http://h:8o/", "!invalid port number"},
      {"http://", "!empty host"},
      {"http://u@/", "!empty host"},
      {"http://:80/", "!empty host"},
      {"http://a b/", "!invalid domain character"},
      {"http://a%20b/", "!invalid domain character"},
      {"http://a<b/", "!invalid domain character"},
      {"http://256.0.0.1/", "!invalid IPv4 address"},
      {"http://1.2.3.4.5/", "!invalid IPv4 address"},
      {"http://[::1/", "!invalid IPv6 address"},
      {"http://[1:2:3:4:5:6:7:8:9]/", "!invalid IPv6 address"},
      {"http://b\xC3\xBC\x63her.example/", "!international domain names are not supported"},
      {"/relative/path", "!relative URL without a base"},
      {"", "!relative URL without a base"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input);
    const std::string got = url.ok() ? url->href() : "!" + url.error().message();
    EXPECT_EQ(got, c.expected) << "input: " << c.input;
  }
}

TEST(Url, JoinsReferencesOntoABase) {
  // The base has a file name, a query and a fragment so that the rows show which of them survive:
  // cover.jpg replaces index.html, ?y=2 keeps the path but not x=1, and an empty reference drops
  // only the fragment.
  auto base = Url::parse("http://music.local:4533/app/index.html?x=1#top");
  ASSERT_TRUE(base.ok());
  const ParseCase cases[] = {
      {"cover.jpg", "http://music.local:4533/app/cover.jpg"},
      {"../img/a.png", "http://music.local:4533/img/a.png"},
      {"/api/artist/1/image", "http://music.local:4533/api/artist/1/image"},
      {"//cdn.example/a", "http://cdn.example/a"},
      {"?y=2", "http://music.local:4533/app/index.html?y=2"},
      {"#next", "http://music.local:4533/app/index.html?x=1#next"},
      {"", "http://music.local:4533/app/index.html?x=1"},
      {"http:other", "http://music.local:4533/app/other"},
      {"https://elsewhere/x", "https://elsewhere/x"},
      {"a b", "http://music.local:4533/app/a%20b"},
  };
  for (const auto& c : cases) {
    auto url = Url::parse(c.input, &*base);
    const std::string got = url.ok() ? url->href() : "!" + url.error().message();
    EXPECT_EQ(got, c.expected) << "reference: " << c.input;
  }
  // A data URL has no hierarchy of path segments, so there is nothing to resolve a relative
  // reference against.
  auto opaque = Url::parse("data:text/plain,x");
  ASSERT_TRUE(opaque.ok());
  EXPECT_EQ(Url::parse("a", &*opaque).error().message(), "relative URL with a cannot-be-a-base base");
}

TEST(Url, OriginComparesSchemeHostAndEffectivePort) {
  // The result is used without a check, so this helper may only be given text that parses.
  auto origin = [](const char* s) { return Url::parse(s)->origin(); };
  EXPECT_EQ(origin("http://u:p@Host:8080/a?b"), "http://host:8080");
  EXPECT_EQ(origin("https://host:443/"), "https://host");
  EXPECT_EQ(origin("data:x"), "null");
  auto same = [](const char* a, const char* b) { return same_origin(*Url::parse(a), *Url::parse(b)); };
  EXPECT_TRUE(same("http://h/a", "http://h:80/b"));
  EXPECT_FALSE(same("http://h/a", "https://h/a"));
  EXPECT_FALSE(same("http://h:1/a", "http://h:2/a"));
  EXPECT_FALSE(same("http://h/a", "http://g/a"));
  // Origins that print as null never match, even for two URLs of the same text, so comparing the
  // origin strings would give a different answer.
  EXPECT_FALSE(same("data:x", "data:x"));
}

TEST(Url, CredentialsAreVisibleToCallersButLeftOutOfMessageForm) {
  auto url = Url::parse("http://alice:s3cret@h:81/p");
  ASSERT_TRUE(url.ok());
  EXPECT_TRUE(url->has_credentials());
  EXPECT_EQ(url->username(), "alice");
  EXPECT_EQ(url->password(), "s3cret");
  EXPECT_EQ(url->href_without_credentials(), "http://h:81/p");
  EXPECT_FALSE(Url::parse("http://h/")->has_credentials());
}

TEST(Url, PercentEncodesOneSegment) {
  EXPECT_EQ(percent_encode_segment("AZaz09-._~"), "AZaz09-._~");
  // The slash has to be encoded, or the text would split into two segments of the path.
  EXPECT_EQ(percent_encode_segment("a/b c?%"), "a%2Fb%20c%3F%25");
  EXPECT_EQ(percent_encode_segment("\xC3\xA9"), "%C3%A9");
  EXPECT_EQ(percent_encode_segment(""), "");
}

}  // namespace
}  // namespace tamber::http
