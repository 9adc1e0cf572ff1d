// Many requests at once: tasks park while they wait, at most
// kMaxRequestsPerHost of them are in flight to one origin and the rest wait;
// blocking callers and other origins are not held back.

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

Client plain_client() {
  auto built = Client::build(ClientOptions{});
  EXPECT_TRUE(built.ok());
  return std::move(built).value();
}

TEST(HttpTransfers, TasksToOneHostAreBoundedAndTheRestWait) {
  FakeHttpServer held, other;
  constexpr std::size_t kSent = kMaxRequestsPerHost + 5;
  for (std::size_t i = 0; i < kSent; ++i)
    held.reply("GET", "/r" + std::to_string(i), FakeReply::json("\"r" + std::to_string(i) + "\"").held_by("gate"));
  other.reply("GET", "/free", FakeReply::json("\"free\""));
  held.reply("GET", "/direct", FakeReply::json("\"direct\""));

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
      auto got = plain_client().send(get_request(url));
      outcomes->add(got.ok() ? got->body : "error: " + got.error().message());
    });
  }
  ASSERT_TRUE(held.wait_held("gate", kMaxRequestsPerHost));
  ASSERT_TRUE(eventually([&] { return host_transfers(held.url()).waiting == kSent - kMaxRequestsPerHost; }));
  EXPECT_EQ(held.requests().size(), kMaxRequestsPerHost);

  // Another origin from a task, and the same origin from a blocking caller,
  // are answered meanwhile.
  pool.spawn([outcomes, url = other.url() + "/free"] {
    auto got = plain_client().send(get_request(url));
    outcomes->add(got.ok() ? got->body : "error: " + got.error().message());
  });
  ASSERT_TRUE(outcomes->wait_for(1));
  EXPECT_EQ(outcomes->bodies[0], "\"free\"");
  auto direct = plain_client().send(get_request(held.url() + "/direct"));
  ASSERT_TRUE(direct.ok()) << direct.error().message();
  EXPECT_EQ(direct->body, "\"direct\"");

  held.release("gate");
  ASSERT_TRUE(outcomes->wait_for(kSent + 1));
  EXPECT_EQ(held.requests().size(), kSent + 1);
  std::vector<std::string> bodies(outcomes->bodies.begin() + 1, outcomes->bodies.end());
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

}  // namespace
}  // namespace tamber::http
