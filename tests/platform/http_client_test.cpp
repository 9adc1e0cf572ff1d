#include "platform/http_client.h"
#include "shared/base64.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>

#include "support/fake_http_server.h"

namespace tamber::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeReply;

using ms = std::chrono::milliseconds;
Client client(std::optional<ms> connect = {}, std::optional<ms> total = {}, std::optional<ms> read = {},
              bool follow_redirects = false) {
  ClientOptions options;
  options.user_agent = "TamberTest/1";
  options.connect_timeout = connect;
  options.total_timeout = total;
  options.read_timeout = read;
  options.follow_redirects = follow_redirects;
  auto built = Client::build(std::move(options));
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(HttpClient, GetSendsNoContentTypeAndJsonBodiesSendExactlyOne) {
  FakeHttpServer server;
  server.reply("GET", "/a?x=1", FakeReply::json(R"({"ok":true})").with_header("X-Extra", "yes"));
  server.reply("PUT", "/b", FakeReply::text(204, ""));
  auto c = client();

  auto got = c.send(get_request(server.url() + "/a?x=1"));
  ASSERT_TRUE(got.ok()) << got.error().message();
  EXPECT_EQ(got->status, 200);
  EXPECT_EQ(got->body, R"({"ok":true})");
  EXPECT_EQ(got->header("x-extra"), "yes");
  EXPECT_EQ(got->header("content-type"), "application/json");

  auto put = c.send(json_request("PUT", server.url() + "/b", R"({"k":1})"));
  ASSERT_TRUE(put.ok()) << put.error().message();
  EXPECT_EQ(put->status, 204);

  auto log = server.requests();
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log[0].method, "GET");
  EXPECT_EQ(log[0].header("User-Agent"), "TamberTest/1");
  EXPECT_FALSE(log[0].header("Content-Type"));
  EXPECT_EQ(log[1].method, "PUT");
  EXPECT_EQ(log[1].body, R"({"k":1})");
  EXPECT_EQ(log[1].header("Content-Type"), "application/json");
  EXPECT_FALSE(log[1].header("Expect"));
}

TEST(HttpClient, MethodsWithoutBodyAndBasicAuthentication) {
  FakeHttpServer server;
  server.reply("DELETE", "/p/1", FakeReply::text(200, "gone"));
  auto request = get_request(server.url() + "/p/1");
  request.method = "DELETE";
  set_basic_auth(request, "alice", " pw ");
  auto got = client().send(request);
  ASSERT_TRUE(got.ok());
  EXPECT_EQ(got->body, "gone");
  const auto log = server.requests();
  ASSERT_EQ(log.size(), 1u);
  EXPECT_EQ(log[0].method, "DELETE");
  EXPECT_EQ(log[0].header("Authorization"), "Basic " + encode_base64("alice: pw "));
  EXPECT_FALSE(log[0].header("Content-Type"));
}

TEST(HttpClient, RefusesUrlsItMustNotFetch) {
  auto c = client();
  struct Case {
    std::string url;
    std::string error;
  } cases[] = {
      {"file:///etc/passwd", "unsupported URL scheme \"file\""},
      {"ftp://127.0.0.1/x", "unsupported URL scheme \"ftp\""},
      {"http://user:secret@127.0.0.1:1/", "URLs must not carry a user name or password"},
      {"http://127.0.0.1:99999/", "invalid URL: invalid port number"},
      {"127.0.0.1/api", "invalid URL: relative URL without a base"},
  };
  for (const auto& k : cases) {
    auto got = c.send(get_request(k.url));
    ASSERT_FALSE(got.ok()) << k.url;
    EXPECT_EQ(got.error().message(), k.error);
    EXPECT_EQ(got.error().full_text().find("secret"), std::string::npos);
  }
}

TEST(HttpClient, ARefusedConnectionIsASendFailure) {
  std::string url;
  {
    FakeHttpServer gone;
    url = gone.url() + "/x";
  }
  auto got = client(2s).send(get_request(url));
  ASSERT_FALSE(got.ok());
  EXPECT_FALSE(got.error().message().empty());
}

TEST(HttpClient, RedirectsAreReturnedUnlessFollowingIsAsked) {
  FakeHttpServer server;
  server.reply("GET", "/old", FakeReply::text(302, "moved").with_header("Location", "/new"));
  server.reply("GET", "/new", FakeReply::text(200, "here"));
  server.reply("GET", "/to-file", FakeReply::text(302, "").with_header("Location", "file:///etc/passwd"));

  auto plain = client().send(get_request(server.url() + "/old"));
  ASSERT_TRUE(plain.ok());
  EXPECT_EQ(plain->status, 302);
  EXPECT_EQ(plain->body, "moved");

  auto c = client({}, {}, {}, true);
  auto followed = c.send(get_request(server.url() + "/old"));
  ASSERT_TRUE(followed.ok());
  EXPECT_EQ(followed->status, 200);
  EXPECT_EQ(followed->body, "here");
  EXPECT_FALSE(followed->header("Location"));

  EXPECT_FALSE(c.send(get_request(server.url() + "/to-file")).ok());
}

TEST(HttpClient, TimeLimitsSplitIntoSendAndBodyFailures) {
  FakeHttpServer server;
  server.reply("GET", "/stall", FakeReply::stalled());
  server.reply("GET", "/stall-body", FakeReply::json(std::string(100, 'x')).stall_after(10));
  server.reply("GET", "/cut", FakeReply::json(std::string(100, 'x')).cut_off_after(10));
  server.reply("GET", "/slow", FakeReply::json("[]").after(100ms));

  auto total = client({}, 400ms);
  auto stalled = total.send(get_request(server.url() + "/stall"));
  ASSERT_FALSE(stalled.ok());

  auto stalled_body = total.send(get_request(server.url() + "/stall-body"));
  ASSERT_TRUE(stalled_body.ok());
  EXPECT_EQ(stalled_body->status, 200);
  ASSERT_TRUE(stalled_body->body_error);
  EXPECT_TRUE(stalled_body->body.empty());

  auto cut = total.send(get_request(server.url() + "/cut"));
  ASSERT_TRUE(cut.ok());
  EXPECT_TRUE(cut->body_error);
  EXPECT_FALSE(std::move(cut).value().take_body().ok());

  auto slow = total.send(get_request(server.url() + "/slow"));
  ASSERT_TRUE(slow.ok());
  EXPECT_EQ(std::move(slow).value().take_body().value(), "[]");

  // A between-reads limit ends a body that stops arriving, with no overall bound.
  auto reads = client({}, {}, 300ms);
  auto idle = reads.send(get_request(server.url() + "/stall-body"));
  ASSERT_TRUE(idle.ok());
  ASSERT_TRUE(idle->body_error);
  EXPECT_EQ(idle->body_error->message(), "no reply data within 300 ms");
}

TEST(HttpClient, SuccessBodiesOverTheirCapFailAndErrorBodiesAreCutAtTheirs) {
  FakeHttpServer server;
  server.reply("GET", "/ok", FakeReply::json(std::string(2000, 'a')));
  server.reply("GET", "/err", FakeReply::text(500, std::string(2000, 'e')));
  auto c = client();
  auto request = get_request(server.url() + "/ok");
  request.body_cap = 1000;
  auto big = c.send(request);
  ASSERT_TRUE(big.ok());
  ASSERT_TRUE(big->body_error);
  EXPECT_EQ(big->body_error->message(), "reply body is larger than 1000 bytes");

  request.body_cap = 2000;
  EXPECT_EQ(c.send(request)->body.size(), 2000u);

  auto err = get_request(server.url() + "/err");
  err.error_body_cap = 1500;
  auto failed = c.send(err);
  ASSERT_TRUE(failed.ok());
  EXPECT_EQ(failed->status, 500);
  EXPECT_FALSE(failed->body_error);
  EXPECT_EQ(failed->body, std::string(1500, 'e'));
}

TEST(HttpClient, HeadCallbackCanSkipABodyAndASinkStreamsIt) {
  FakeHttpServer server;
  server.reply("GET", "/missing", FakeReply::json(std::string(100, 'x'), 404).stall_after(5));
  server.reply("GET", "/file", FakeReply::bytes(std::string(300000, 'z'), "audio/flac"));
  auto c = client({}, 5s);

  auto skip = get_request(server.url() + "/missing");
  skip.on_head = [](const Response& head) { return head.status != 404; };
  const auto start = std::chrono::steady_clock::now();
  auto skipped = c.send(skip);
  ASSERT_TRUE(skipped.ok());
  EXPECT_EQ(skipped->status, 404);
  EXPECT_FALSE(skipped->body_error);
  EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);

  std::string streamed;
  std::optional<std::string> type_at_head;
  auto stream = get_request(server.url() + "/file");
  stream.body_cap = 10;  // a sink is not capped
  stream.on_head = [&](const Response& head) {
    type_at_head = head.header("Content-Type");
    return true;
  };
  stream.body_sink = [&](std::string_view chunk) {
    streamed.append(chunk);
    return ok_status();
  };
  auto got = c.send(stream);
  ASSERT_TRUE(got.ok());
  EXPECT_FALSE(got->body_error);
  EXPECT_TRUE(got->body.empty());
  EXPECT_EQ(streamed.size(), 300000u);
  EXPECT_EQ(type_at_head, "audio/flac");

  stream.body_sink = [](std::string_view) -> Status { return Error("disk full"); };
  auto stopped = c.send(stream);
  ASSERT_TRUE(stopped.ok());
  ASSERT_TRUE(stopped->body_error);
  EXPECT_EQ(stopped->body_error->message(), "disk full");
}

TEST(HttpStatusText, RegisteredPhrasesAndUnknownCodes) {
  EXPECT_EQ(status_text(404), "404 Not Found");
  EXPECT_EQ(status_text(300), "300 Multiple Choices");
  EXPECT_EQ(status_text(429), "429 Too Many Requests");
  EXPECT_EQ(status_text(500), "500 Internal Server Error");
  EXPECT_EQ(status_text(599), "599 <unknown status code>");
  EXPECT_EQ(status_text(299), "299 <unknown status code>");
}

TEST(FakeHttpServer, SequencesRepeatTheLastReplyAndBarriersHoldReplies) {
  FakeHttpServer server;
  server.reply("GET", "/seq", {FakeReply::text(503, "busy"), FakeReply::text(200, "ready")});
  auto c = client();
  EXPECT_EQ(c.send(get_request(server.url() + "/seq"))->status, 503);
  EXPECT_EQ(c.send(get_request(server.url() + "/seq"))->status, 200);
  EXPECT_EQ(c.send(get_request(server.url() + "/seq"))->status, 200);
  auto unscripted = c.send(get_request(server.url() + "/nothing"));
  EXPECT_EQ(unscripted->status, 404);
  EXPECT_EQ(unscripted->body, "no scripted reply");

  server.reply("POST", "/held", FakeReply::json("{}").held_by("gate"));
  auto pending = std::async(std::launch::async, [&] { return c.send(json_request("POST", server.url() + "/held", "{}")); });
  ASSERT_TRUE(server.wait_held("gate"));
  EXPECT_EQ(pending.wait_for(100ms), std::future_status::timeout);
  EXPECT_EQ(server.requests_to("POST", "/held").size(), 1u);
  server.release("gate");
  EXPECT_EQ(pending.get()->status, 200);
}

}  // namespace
}  // namespace tamber::http
