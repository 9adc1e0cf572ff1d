/*
 * Exercises the shared path that backend calls take: settings give a base URL, a client is built,
 * the request is sent with credentials, and the reply is decoded or turned into an error text. A
 * helper runs this chain for one route and reduces the outcome to a string, so tables can compare
 * results directly. A local fake server supplies the replies and records what arrived. The
 * remaining checks cover URL normalisation and the helpers that build routes, track ids, stream
 * links and asset links.
 */
#include "backend/request_frame.h"
#include "shared/base64.h"

#include <gtest/gtest.h>

#include "backend/backend_records.h"
#include "backend/backend_test_support.h"
#include "support/fake_http_server.h"

namespace tamber::backend {
namespace {

using namespace std::chrono_literals;
using backend::testing::backend_settings;
using tamber::testing::FakeHttpServer;
using tamber::testing::FakeReply;

TEST(ResolveBackendUrl, NormalisesAnExplicitUrlAndFallsBackToTheStoredOne) {
  const AppSettings stored = backend_settings("host:81/");
  struct Case {
    std::optional<std::string> explicit_url;
    std::string expected;  // the URL, or "!" and the error
  } cases[] = {
      {" host:81/ ", "http://host:81"},
      {"https://Host/sub///", "https://host/sub"},
      {"http://h:80", "http://h"},
      {"HTTPS://host", "http://https//host"},
      {"h:99999", "!Invalid Tamber backend URL: invalid port number"},
      {"http://", "!Invalid Tamber backend URL: empty host"},
      {"b\xC3\xBC\x63her.example", "!Invalid Tamber backend URL: international domain names are not supported"},
      {"http://ann:pw@h", "!Invalid Tamber backend URL: user name and password belong in their own fields"},
      {"ann@h", "!Invalid Tamber backend URL: user name and password belong in their own fields"},
      {"   ", "host:81/"},
      {std::nullopt, "host:81/"},
  };
  for (const auto& c : cases) {
    auto got = resolve_backend_url(stored, c.explicit_url);
    // The leading exclamation mark lets one string hold either outcome, so an error can never pass
    // for a URL with the same text.
    EXPECT_EQ(got.ok() ? *got : "!" + got.error().message(), c.expected) << c.explicit_url.value_or("<none>");
  }
  // The library source blocks the stored URL but not an explicit one, so an address can be
  // resolved before backend mode is switched on.
  AppSettings local = stored;
  local.library_source = LibrarySource::local_folders;
  EXPECT_EQ(resolve_backend_url(local, std::nullopt).error().message(), "Tamber backend URL is not configured");
  EXPECT_EQ(resolve_backend_url(local, " ").error().message(), "Tamber backend URL is not configured");
  EXPECT_EQ(*resolve_backend_url(local, "h:1"), "http://h:1");
  AppSettings no_url = stored;
  no_url.tamber_backend_url.reset();
  EXPECT_EQ(resolve_backend_url(no_url, std::nullopt).error().message(), "Tamber backend URL is not configured");
}

// One GET of /api/albums through the frame, answered with the outcome text.
std::string albums_outcome(const AppSettings& settings) {
  // The steps stop at the first failure and return its message, so the text shows how far the call
  // came. The same route goes to the sender and the decoder because both name it in their errors.
  auto base = backend_base_url(settings);
  if (!base.ok()) return base.error().message();
  auto client = build_backend_client();
  if (!client.ok()) return client.error().message();
  BackendCall call;
  call.route = "/api/albums";
  auto sent = send_backend_request(*client, settings, *base, call);
  if (!sent.ok()) return sent.error().message();
  // The reply is moved into the decoder, so `sent` must not be read after this line.
  auto albums = decode_backend_reply(std::move(sent).value(), call.route, deserialize_raw_subsonic_album_list);
  if (!albums.ok()) return albums.error().message();
  return "ok " + std::to_string(albums->size());
}

TEST(RequestFrame, StatusAndFailureTexts) {
  FakeHttpServer server;
  const AppSettings settings = backend_settings(server.url());
  // The stalled replies end at the total limit: wide enough that a loaded
  // machine never trips it on the replies that do answer.
  ScopedClientLimits short_limit(ClientKind::standard, {30s, 5s, std::nullopt});
  struct Case {
    FakeReply reply;
    std::string expected;
  } cases[] = {
      {FakeReply::json(R"([{"id":"1"}])"), "ok 1"},
      {FakeReply::json("[]", 299), "ok 0"},
      {FakeReply::text(404, " nothing\n"), "Tamber backend request to /api/albums failed with 404 Not Found: nothing"},
      {FakeReply::text(500, " \t\n"), "Tamber backend request to /api/albums failed with 500 Internal Server Error"},
      {FakeReply::text(599, "x"), "Tamber backend request to /api/albums failed with 599 <unknown status code>: x"},
      {FakeReply::text(300, ""), "Tamber backend request to /api/albums failed with 300 Multiple Choices"},
      {FakeReply::text(302, "").with_header("Location", "/elsewhere"),
       "Tamber backend request to /api/albums failed with 302 Found"},
      {FakeReply::text(503, "bad \xFF byte"),
       "Tamber backend request to /api/albums failed with 503 Service Unavailable: bad \xEF\xBF\xBD byte"},
      // Past the cap the reply is cut, and what was read up to it is the detail.
      {FakeReply::text(500, "\n Disk full" + std::string(kErrorBodyCap, ' ') + "tail"),
       "Tamber backend request to /api/albums failed with 500 Internal Server Error: Disk full"},
      {FakeReply::json(""), "Tamber backend returned unreadable JSON for /api/albums"},
      {FakeReply::json("{}"), "Tamber backend returned unreadable JSON for /api/albums"},
      {FakeReply::json("[]      ").cut_off_after(2), "Tamber backend returned unreadable JSON for /api/albums"},
      {FakeReply::json("[]      ").stall_after(2), "Tamber backend returned unreadable JSON for /api/albums"},
      {FakeReply::stalled(), "Unable to reach Tamber backend route /api/albums"},
  };
  for (auto& c : cases) {
    // Registers the case's reply for the same route, so one server and one settings value serve
    // the whole table.
    server.reply("GET", "/api/albums", c.reply);
    EXPECT_EQ(albums_outcome(settings), c.expected) << c.expected;
  }
  // A followed redirect could carry the credentials elsewhere: none is followed.
  EXPECT_TRUE(server.requests_to("GET", "/elsewhere").empty());
}

TEST(RequestFrame, RequestUrlIsTheStoredBaseAndTheRoute) {
  FakeHttpServer server;
  // The doubled slash is expected: the stored base is joined to the route as it stands, so a
  // trailing slash in the settings reaches the server.
  server.reply("GET", "//api/albums", FakeReply::json("[]"));
  server.reply("GET", "/sub/api/albums", FakeReply::json("[]"));
  EXPECT_EQ(albums_outcome(backend_settings(server.url() + "/")), "ok 0");
  EXPECT_EQ(albums_outcome(backend_settings(server.url() + "/sub")), "ok 0");
  ASSERT_EQ(server.requests().size(), 2u);

  // Nothing is sent outside backend mode, to a base that is no http URL, or
  // without credentials.
  server.clear_requests();
  AppSettings local = backend_settings(server.url());
  local.library_source = LibrarySource::local_folders;
  EXPECT_EQ(albums_outcome(local), "Tamber backend URL is not configured");
  EXPECT_EQ(albums_outcome(backend_settings("file:///etc/passwd")), "Unable to reach Tamber backend route /api/albums");
  // Drops the scheme from a working URL. Sending does not add it back, unlike resolving an
  // explicit URL, so the call fails although the host and port are right.
  const std::string no_scheme = server.url().substr(std::string("http://").size());
  EXPECT_EQ(albums_outcome(backend_settings(no_scheme)), "Unable to reach Tamber backend route /api/albums");
  // With both fields blank the user name is reported, which shows that it is checked before the
  // password.
  EXPECT_EQ(albums_outcome(backend_settings(server.url(), " ", " ")), "Tamber backend username is required");
  EXPECT_EQ(albums_outcome(backend_settings(server.url(), "ann", " \t")), "Tamber backend password is required");
  AppSettings no_password = backend_settings(server.url());
  // An unset password gives the same message as one made of whitespace.
  no_password.tamber_backend_password.reset();
  EXPECT_EQ(albums_outcome(no_password), "Tamber backend password is required");
  EXPECT_TRUE(server.requests().empty());
}

TEST(RequestFrame, HeadersAndAuthentication) {
  FakeHttpServer server;
  server.reply("GET", "/api/albums", FakeReply::json("[]"));
  server.reply("POST", "/api/tracks/rating", FakeReply::text(204, ""));
  // The padding separates two rules seen in the header below: the user name is trimmed to `ann`,
  // while the password keeps its spaces because they may be part of it.
  const AppSettings settings = backend_settings(server.url(), "  ann  ", " pw ");
  EXPECT_EQ(albums_outcome(settings), "ok 0");

  auto client = build_backend_client();
  ASSERT_TRUE(client.ok());
  BackendCall post;
  post.method = "POST";
  post.route = "/api/tracks/rating";
  post.json_body = R"({"trackId":"1","rating":4})";
  // A 204 with no body is a success at this level; only the decoding step needs content.
  ASSERT_TRUE(send_backend_request(*client, settings, server.url(), post).ok());

  const auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  for (const auto& r : log) {
    EXPECT_EQ(r.header("User-Agent"), "TamberDesktop/0.1");
    EXPECT_EQ(r.header("Authorization"), "Basic " + encode_base64("ann: pw "));
  }
  // The content type is tied to having a JSON body, so the GET must arrive without one.
  EXPECT_FALSE(log[0].header("Content-Type"));
  EXPECT_EQ(log[1].header("Content-Type"), "application/json");
  EXPECT_EQ(log[1].body, R"({"trackId":"1","rating":4})");
}

TEST(BackendHelpers, RoutesReferencesAndAssets) {
  // Encoding works on UTF-8 bytes: the two bytes of the last letter become `%C3%BC`, and the slash
  // inside the id becomes `%2F`.
  EXPECT_EQ(*backend_playlist_path("a b/\xC3\xBC"), "/api/playlists/a%20b%2F%C3%BC");
  EXPECT_EQ(*backend_playlist_path(""), "/api/playlists/");
  // Three dots have no special meaning in a path. The refusal below applies to exactly one or two
  // dots, which a URL parser would resolve away.
  EXPECT_EQ(*backend_playlist_path("..."), "/api/playlists/...");
  for (const char* dots : {".", ".."})
    EXPECT_EQ(backend_playlist_path(dots).error().message(), "Invalid backend track reference") << dots;

  // The blank test ignores whitespace, but the id itself is returned with its spaces, so callers
  // must not assume a trimmed value.
  EXPECT_EQ(*backend_track_id("tamber-track: 42 "), " 42 ");
  for (const char* dots : {"...", " ..", ".a"}) EXPECT_EQ(*backend_track_id(std::string("tamber-track:") + dots), dots);
  for (const char* bad : {"tamber-track:", "tamber-track: \t", "Tamber-track:1", "/music/a.flac", "tamber-track:.",
                          "tamber-track:.."})
    EXPECT_EQ(backend_track_id(bad).error().message(), "Invalid backend track reference") << bad;

  // Stream links cut the trailing slashes from the stored base, unlike the request path above, so
  // two slashes here still give a single one before `api`.
  const AppSettings s = backend_settings("http://h:81//");
  EXPECT_EQ(*backend_stream_url(s, "tamber-track:a/b", AudioQuality::original),
            "http://h:81/api/stream/a%2Fb?quality=original");
  EXPECT_EQ(*backend_stream_url(s, "tamber-track:1", AudioQuality::streaming), "http://h:81/api/stream/1?quality=streaming");
  EXPECT_EQ(backend_stream_url(s, "x", AudioQuality::streaming).error().message(), "Invalid backend track reference");
  EXPECT_EQ(backend_stream_url(s, "tamber-track:..", AudioQuality::streaming).error().message(),
            "Invalid backend track reference");
  AppSettings local = s;
  local.library_source = LibrarySource::local_folders;
  EXPECT_EQ(backend_stream_url(local, "tamber-track:1", AudioQuality::streaming).error().message(),
            "Tamber backend URL is not configured");

  // A relative asset follows standard URL resolution, where the last path segment is replaced
  // unless the base ends in a slash: `/sub` loses its segment and `/sub/` keeps it. An asset with
  // its own scheme ignores the base. If the base cannot be parsed, the asset comes back unchanged
  // instead of failing.
  struct Case {
    const char* base;
    const char* asset;
    const char* expected;
  } cases[] = {
      {"http://host:81", "", ""},
      {"http://host:81", "  ", ""},
      {"http://host:81", " https://cdn/x.jpg ", "https://cdn/x.jpg"},
      {"http://host:81", "/covers/1.jpg", "http://host:81/covers/1.jpg"},
      {"http://host:81/sub", "covers/1.jpg", "http://host:81/covers/1.jpg"},
      {"http://host:81/sub/", "covers/1.jpg", "http://host:81/sub/covers/1.jpg"},
      {"not a url", "covers/1.jpg", "covers/1.jpg"},
      {"http://host:81", "data:image/png;base64,AA", "data:image/png;base64,AA"},
  };
  for (const auto& c : cases) EXPECT_EQ(resolve_backend_asset_url(c.base, c.asset), c.expected) << c.asset;

  // Credentials are removed before a URL is put in a message, with or without a scheme. An at sign
  // after the first slash of the path belongs to the path and stays.
  EXPECT_EQ(url_for_message("http://ann:pw@h:1/x@y"), "http://h:1/x@y");
  EXPECT_EQ(url_for_message("ann:pw@h:1"), "h:1");
  EXPECT_EQ(url_for_message("http://h:1/p"), "http://h:1/p");
}

}  // namespace
}  // namespace tamber::backend
