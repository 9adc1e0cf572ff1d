#pragma once
// Talking to a running tamber-http-shell from a test: the announced address,
// its commands, and its event stream collected as text and as parsed messages.

#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>
#include "support/ceiling.h"

namespace tamber::app::testing {

// The port and token of the shell's first line.
struct Listening {
  int port = 0;
  std::string token;
};

inline std::optional<Listening> parse_listening(const std::optional<std::string>& line) {
  static const std::regex pattern(R"(^listening on http://127\.0\.0\.1:([0-9]+)/\?token=([0-9a-f]{64})$)");
  std::smatch m;
  if (!line || !std::regex_match(*line, m, pattern)) return std::nullopt;
  return Listening{std::stoi(m[1]), m[2]};
}

// Invokes commands with the shell's token; answers the status and the parsed
// body (null where the request failed, which is reported as a failure).
class ShellClient {
 public:
  explicit ShellClient(const Listening& listening,
                       std::chrono::milliseconds read_timeout = tamber::testing::kWaitCeiling)
      : client_("127.0.0.1", listening.port), auth_{{"X-Tamber-Token", listening.token}} {
    client_.set_read_timeout(read_timeout);
    client_.set_write_timeout(read_timeout);
  }

  // `seq` numbers the call as the page does (X-Tamber-Seq), for calls sent without waiting.
  std::pair<int, nlohmann::json> operator()(const std::string& command, const nlohmann::json& args,
                                            std::optional<std::uint64_t> seq = std::nullopt) {
    httplib::Headers headers = auth_;
    if (seq) headers.emplace("X-Tamber-Seq", std::to_string(*seq));
    auto r = client_.Post(("/invoke/" + command).c_str(), headers, args.dump(), "application/json");
    EXPECT_TRUE(r) << command;
    return r ? std::make_pair(r->status, nlohmann::json::parse(r->body, nullptr, false))
             : std::make_pair(0, nlohmann::json());
  }
  // Any other route, with the token.
  httplib::Result post(const std::string& path, const std::string& body) {
    return client_.Post(path.c_str(), auth_, body, "application/json");
  }

 private:
  httplib::Client client_;
  httplib::Headers auth_;
};

struct StreamEvent {
  std::string name;
  nlohmann::json data;
};

// Reads /events on a thread of its own until hung up.
class EventStream {
 public:
  EventStream(int port, const std::string& token) : client_(std::make_unique<httplib::Client>("127.0.0.1", port)) {
    // A quiet stream is no failure: the waits below decide how long is too long.
    client_->set_read_timeout(tamber::testing::kWaitCeiling);
    reader_ = std::thread([this, token] {
      client_->Get(("/events?token=" + token).c_str(), [this](const char* d, std::size_t n) {
        std::lock_guard lock(m_);
        raw_.append(d, n);
        pending_.append(d, n);
        for (std::size_t end; (end = pending_.find("\n\n")) != std::string::npos;) {
          parse(pending_.substr(0, end));
          pending_.erase(0, end + 2);
        }
        cv_.notify_all();
        return !hang_up_.load();
      });
    });
  }
  ~EventStream() {
    hang_up_ = true;
    client_->stop();  // a quiet stream would otherwise hold the reader until its read time-out
    if (reader_.joinable()) reader_.join();
  }
  EventStream(const EventStream&) = delete;
  EventStream& operator=(const EventStream&) = delete;

  // True once the raw stream holds the text.
  bool saw(const std::string& text, std::chrono::milliseconds timeout = tamber::testing::kWaitCeiling) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return raw_.find(text) != std::string::npos; });
  }
  // True once a parsed message matches.
  bool wait_for(const std::function<bool(const StreamEvent&)>& match,
                std::chrono::milliseconds timeout = tamber::testing::kWaitCeiling) {
    std::unique_lock lock(m_);
    return cv_.wait_for(lock, timeout, [&] { return std::any_of(events_.begin(), events_.end(), match); });
  }
  std::vector<StreamEvent> events() {
    std::lock_guard lock(m_);
    return events_;
  }
  std::string text() {
    std::lock_guard lock(m_);
    return raw_;
  }
  // Hangs up at the next message.
  void hang_up() { hang_up_ = true; }

 private:
  void parse(const std::string& block) {
    StreamEvent e;
    std::istringstream in(block);
    for (std::string line; std::getline(in, line);) {
      if (line.rfind("event: ", 0) == 0) e.name = line.substr(7);
      if (line.rfind("data: ", 0) == 0) e.data = nlohmann::json::parse(line.substr(6), nullptr, false);
    }
    events_.push_back(std::move(e));
  }

  std::mutex m_;
  std::condition_variable cv_;
  std::string raw_;
  std::string pending_;
  std::vector<StreamEvent> events_;
  std::atomic<bool> hang_up_{false};
  std::unique_ptr<httplib::Client> client_;
  std::thread reader_;
};

}  // namespace tamber::app::testing
