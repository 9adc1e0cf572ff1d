// Many requests at once: tasks park while they wait, at most
// kMaxRequestsPerHost bulk requests are in flight to one origin and the rest
// wait, within their time limits; other requests, blocking callers and other
// origins are not held back.

#include <gtest/gtest.h>

#include <chrono>
#include <algorithm>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/http_client.h"
#include "shared/task_fibers.h"
#include "support/fake_http_server.h"

namespace tamber::http {
namespace {

using namespace std::chrono_literals;
using testing::FakeHttpServer;
using testing::FakeReply;

struct Outcomes {
  std::mutex mutex;
  std::condition_variable cv;
  std::vector<std::string> bodies;

  void add(std::string body) {
    std::lock_guard lock(mutex);
    bodies.push_back(std::move(body));
    cv.notify_all();
  }
  bool wait_for(std::size_t n) {
    std::unique_lock lock(mutex);
    return cv.wait_for(lock, 5min, [&] { return bodies.size() >= n; });
  }
};

bool eventually(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + 5min;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(5ms);
  }
  return true;
}

Client plain_client(ClientOptions options = {}) {
  auto built = Client::build(std::move(options));
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

Request bulk_request(std::string url) {
  Request r = get_request(std::move(url));
  r.bulk = true;
  return r;
}

void send_into(Outcomes& outcomes, const Client& client, const Request& request) {
  auto got = client.send(request);
  outcomes.add(got.ok() ? got->body : "error: " + got.error().message());
}

TEST(HttpTransfers, BulkRequestsToOneHostAreBoundedAndNothingElseWaitsBehindThem) {
  FakeHttpServer held, other;
  constexpr std::size_t kSent = kMaxRequestsPerHost + 5;
  for (std::size_t i = 0; i < kSent; ++i)
    held.reply("GET", "/r" + std::to_string(i), FakeReply::json("\"r" + std::to_string(i) + "\"").held_by("gate"));
  other.reply("GET", "/free", FakeReply::json("\"free\""));
  held.reply("GET", "/direct", FakeReply::json("\"direct\""));
  held.reply("GET", "/edit", FakeReply::json("\"edit\""));

  // Two workers for eleven requests: a parked task holds none.
  fibers::TaskPool pool(2, 2, 256 * 1024);
  auto outcomes = std::make_shared<Outcomes>();
  for (std::size_t i = 0; i < kSent; ++i) {
    // Sent one after another, so that the line's order is known.
    ASSERT_TRUE(eventually([&] {
      auto t = host_transfers(held.url());
      return t.running + t.waiting == i;
    }));
    pool.spawn([outcomes, url = held.url() + "/r" + std::to_string(i)] {
      send_into(*outcomes, plain_client(), bulk_request(url));
    });
  }
  ASSERT_TRUE(held.wait_held("gate", kMaxRequestsPerHost));
  ASSERT_TRUE(eventually([&] { return host_transfers(held.url()).waiting == kSent - kMaxRequestsPerHost; }));
  EXPECT_EQ(held.requests().size(), kMaxRequestsPerHost);

  // Another origin from a task, a request that is not bulk to the same
  // origin from a task, and a bulk one from a blocking caller, are answered
  // meanwhile.
  pool.spawn([outcomes, url = other.url() + "/free"] { send_into(*outcomes, plain_client(), bulk_request(url)); });
  ASSERT_TRUE(outcomes->wait_for(1));
  EXPECT_EQ(outcomes->bodies[0], "\"free\"");
  pool.spawn([outcomes, url = held.url() + "/edit"] { send_into(*outcomes, plain_client(), get_request(url)); });
  ASSERT_TRUE(outcomes->wait_for(2));
  EXPECT_EQ(outcomes->bodies[1], "\"edit\"");
  auto direct = plain_client().send(bulk_request(held.url() + "/direct"));
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  EXPECT_EQ(direct->body, "\"direct\"");

  held.release("gate");
  ASSERT_TRUE(outcomes->wait_for(kSent + 2));
  EXPECT_EQ(held.requests().size(), kSent + 2);
  std::vector<std::string> bodies(outcomes->bodies.begin() + 2, outcomes->bodies.end());
  std::sort(bodies.begin(), bodies.end());
  std::vector<std::string> expected;
  for (std::size_t i = 0; i < kSent; ++i) expected.push_back("\"r" + std::to_string(i) + "\"");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(bodies, expected);
  EXPECT_TRUE(eventually([&] {
    auto t = host_transfers(held.url());
    return t.running == 0 && t.waiting == 0;
  }));
}

// The line is part of the request's time: one whose total limit runs out
// while it waits ends with the client's time-out, never having been sent, as
// the held ones go on.
TEST(HttpTransfers, ABulkRequestsTotalLimitCountsItsWaitInLine) {
  FakeHttpServer held;
  for (std::size_t i = 0; i < kMaxRequestsPerHost; ++i)
    held.reply("GET", "/r" + std::to_string(i), FakeReply::json("\"r\"").held_by("gate"));
  held.reply("GET", "/late", FakeReply::json("\"late\""));

  fibers::TaskPool pool(2, 2, 256 * 1024);
  auto outcomes = std::make_shared<Outcomes>();
  for (std::size_t i = 0; i < kMaxRequestsPerHost; ++i)
    pool.spawn([outcomes, url = held.url() + "/r" + std::to_string(i)] {
      send_into(*outcomes, plain_client(), bulk_request(url));
    });
  ASSERT_TRUE(held.wait_held("gate", kMaxRequestsPerHost));
  pool.spawn([outcomes, url = held.url() + "/late"] {
    ClientOptions limited;
    limited.total_timeout = 300ms;
    send_into(*outcomes, plain_client(limited), bulk_request(url));
  });
  ASSERT_TRUE(outcomes->wait_for(1));
  EXPECT_EQ(outcomes->bodies[0], "error: Timeout was reached");
  EXPECT_EQ(host_transfers(held.url()).running, kMaxRequestsPerHost);
  EXPECT_EQ(held.requests().size(), kMaxRequestsPerHost);

  held.release("gate");
  ASSERT_TRUE(outcomes->wait_for(kMaxRequestsPerHost + 1));
  EXPECT_EQ(held.requests().size(), kMaxRequestsPerHost);
}

}  // namespace
}  // namespace tamber::http
