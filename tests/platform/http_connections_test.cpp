#include "platform/http_connections.h"

#include <gtest/gtest.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace tamber::platform {
namespace {

using namespace std::chrono_literals;

// How long a test waits for a state before it fails; a passing test never
// waits for it.
constexpr auto kStateCeiling = std::chrono::minutes(3);

bool comes_to_hold(const std::function<bool()>& holds) {
  const auto end = std::chrono::steady_clock::now() + kStateCeiling;
  while (!holds()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A server on loopback whose connections run on ConnectionThreads, noting
// the thread each request ran on.
class WhoServer {
 public:
  explicit WhoServer(std::chrono::milliseconds idle_keep) {
    port_ = server_.bind_to_any_port("127.0.0.1");
    server_.new_task_queue = [this, idle_keep] {
      auto* threads = new ConnectionThreads(port_, std::chrono::seconds(5), idle_keep);
      threads_ = threads;
      return threads;
    };
    server_.Get("/who", [this](const httplib::Request&, httplib::Response& res) {
      std::lock_guard lock(mutex_);
      seen_.push_back(std::this_thread::get_id());
      res.set_content("{}", "application/json");
    });
    thread_ = std::thread([this] { server_.listen_after_bind(); });
    EXPECT_TRUE(comes_to_hold([this] { return threads_.load() != nullptr; }));
  }
  ~WhoServer() {
    server_.stop();
    thread_.join();
  }

  bool get() {
    httplib::Client client("127.0.0.1", port_);
    auto r = client.Get("/who");
    return r && r->status == 200;
  }
  ConnectionThreads& threads() { return *threads_; }
  std::vector<std::thread::id> seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::atomic<ConnectionThreads*> threads_{nullptr};
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::thread::id> seen_;
};

TEST(ConnectionThreads, AThreadWhoseConnectionEndedServesTheNext) {
  WhoServer server(ConnectionThreads::kIdleKeep);
  for (int i = 0; i < 3; ++i) {
    ASSERT_TRUE(server.get());
    ASSERT_TRUE(comes_to_hold([&] { return server.threads().idle_threads() == 1; }));
  }
  const auto seen = server.seen();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[1], seen[0]);
  EXPECT_EQ(seen[2], seen[0]);
  EXPECT_EQ(server.threads().threads(), 1u);
}

TEST(ConnectionThreads, IdleThreadsEndAfterTheirKeepAndAtMostAFewStay) {
  WhoServer server(50ms);
  ASSERT_TRUE(server.get());
  EXPECT_TRUE(comes_to_hold([&] { return server.threads().threads() == 0; }));

  // Connections at once each get a thread; of those, only a few stay idle.
  WhoServer burst(ConnectionThreads::kIdleKeep);
  std::vector<std::thread> clients;
  for (int i = 0; i < 20; ++i) clients.emplace_back([&] { EXPECT_TRUE(burst.get()); });
  for (auto& c : clients) c.join();
  EXPECT_TRUE(comes_to_hold([&] { return burst.threads().threads() <= ConnectionThreads::kMaxIdleThreads; }));
  EXPECT_LE(burst.threads().idle_threads(), ConnectionThreads::kMaxIdleThreads);
  // And they still serve.
  ASSERT_TRUE(burst.get());
  EXPECT_EQ(burst.seen().size(), 21u);
}

}  // namespace
}  // namespace tamber::platform
