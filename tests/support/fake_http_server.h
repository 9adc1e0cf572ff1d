#pragma once
// A scripted HTTP server on 127.0.0.1 (a free port) for tests of the outside
// services. Replies are scripted per method and request target (the path and
// query exactly as sent); every request is logged before it is answered.
//
//   FakeHttpServer server;
//   server.reply("GET", "/api/tamber/status", FakeReply::json(R"({"enabled":true})"));
//   server.reply("GET", "/slow", FakeReply::json("{}").after(200ms));
//   server.reply("POST", "/api/x", {FakeReply::text(503, "busy"), FakeReply::json("[]")});
//   ... client sends to server.url() + "/api/tamber/status" ...
//   EXPECT_EQ(server.requests().size(), 1u);
//
// An unscripted request is answered 404 with the body "no scripted reply".
// Stalled replies end when the server is destroyed.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>
#include "support/ceiling.h"

namespace tamber::testing {

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct FakeReply {
  int status = 200;
  HeaderList headers{};
  std::string body{};
  // Wait before the head is sent.
  std::chrono::milliseconds delay{0};
  // Never sends the head.
  bool stall = false;
  // Sends the head (announcing the whole body) and the first `body_bytes_sent`
  // bytes, then either closes the connection (cut off) or waits (stalls).
  std::optional<std::size_t> body_bytes_sent{};
  bool stall_body = false;
  // Held before the head until release(barrier).
  std::string barrier{};
  // Sends the body chunked (no Content-Length), this many bytes per chunk.
  std::optional<std::size_t> chunk_size{};
  // Sends "Content-Type:" with an empty value (an empty scripted type sends none).
  bool empty_content_type = false;

  // 200 (or `status`) with Content-Type: application/json.
  static FakeReply json(std::string body, int status = 200);
  // `status` with Content-Type: text/plain.
  static FakeReply text(int status, std::string body);
  // `status` with the given Content-Type.
  static FakeReply bytes(std::string body, std::string content_type, int status = 200);
  static FakeReply stalled();

  FakeReply after(std::chrono::milliseconds wait) && { delay = wait; return std::move(*this); }
  FakeReply held_by(std::string name) && { barrier = std::move(name); return std::move(*this); }
  FakeReply with_header(std::string name, std::string value) && {
    headers.emplace_back(std::move(name), std::move(value));
    return std::move(*this);
  }
  // The head and `sent` bytes of the body, then the connection closes.
  FakeReply cut_off_after(std::size_t sent) && { body_bytes_sent = sent; stall_body = false; return std::move(*this); }
  FakeReply with_empty_content_type() && { empty_content_type = true; return std::move(*this); }
  // Chunked transfer in pieces of `piece` bytes.
  FakeReply chunked(std::size_t piece) && { chunk_size = piece; return std::move(*this); }
  // The head and `sent` bytes of the body, then nothing more.
  FakeReply stall_after(std::size_t sent) && { body_bytes_sent = sent; stall_body = true; return std::move(*this); }
};

struct RecordedRequest {
  std::string method;
  std::string target;  // path and query as sent
  HeaderList headers{};
  std::string body{};
  // First header of that name, any letter case.
  std::optional<std::string> header(std::string_view name) const;
};

class FakeHttpServer {
 public:
  FakeHttpServer();
  ~FakeHttpServer();
  FakeHttpServer(const FakeHttpServer&) = delete;
  FakeHttpServer& operator=(const FakeHttpServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:PORT", no trailing slash.
  std::string url() const;

  // Replies to `method` and `target`: the same reply every time, or the
  // replies of a sequence in order with the last one repeating. A new script
  // for the same pair replaces the old one.
  void reply(const std::string& method, const std::string& target, FakeReply reply);
  void reply(const std::string& method, const std::string& target, std::vector<FakeReply> sequence);

  // Answers `method` and `target` by calling `respond` (outside the server's
  // lock) with each request: for fakes that keep state across requests.
  // Replaces any script for the pair.
  void respond(const std::string& method, const std::string& target,
               std::function<FakeReply(const RecordedRequest&)> respond);

  std::vector<RecordedRequest> requests() const;
  std::vector<RecordedRequest> requests_to(std::string_view method, std::string_view target) const;
  void clear_requests();
  // Waits until at least `count` requests have arrived; false on timeout.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds timeout = kWaitCeiling) const;

  // Waits until `count` requests are held at the barrier; false on timeout.
  bool wait_held(const std::string& barrier, std::size_t count = 1,
                 std::chrono::milliseconds timeout = kWaitCeiling) const;
  // Lets every held and every later request of that barrier through.
  void release(const std::string& barrier);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::uint16_t port_ = 0;
};

}  // namespace tamber::testing
