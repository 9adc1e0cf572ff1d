#include "platform/http_shell.h"

#include <arpa/inet.h>
#include <brotli/encode.h>
#include <gtest/gtest.h>
#include <httplib.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <sstream>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/capabilities.h"

namespace tamber::platform {
namespace {

using nlohmann::json;

// How long a test waits for an answer or an event before it fails: a sanitizer
// build on a loaded two-core machine can take many seconds for a large answer.
// A passing test never waits for it.
constexpr std::chrono::milliseconds kCeiling = std::chrono::minutes(3);

// Waits until the shell has bound its port.
template <class Shell>
bool wait_for_port(Shell& shell) {
  const auto end = std::chrono::steady_clock::now() + kCeiling;
  while (shell.port() <= 0 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  return shell.port() > 0;
}

std::string brotli(const std::string& raw) {
  std::string out(BrotliEncoderMaxCompressedSize(raw.size()) + 16, '\0');
  std::size_t size = out.size();
  BrotliEncoderCompress(BROTLI_DEFAULT_QUALITY, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, raw.size(),
                        reinterpret_cast<const uint8_t*>(raw.data()), &size, reinterpret_cast<uint8_t*>(out.data()));
  out.resize(size);
  return out;
}

// A two-entry table laid out the way the generator lays it out.
struct SmallAssets {
  std::string html = "<!doctype html><title>Local Music Player</title><div id=\"root\"></div>";
  std::string js = "console.log('tamber')";
  std::string html_br = brotli(html), js_br = brotli(js);
  std::vector<EmbeddedAsset> entries;
  std::vector<std::int32_t> slots;
  EmbeddedAssetTable table{};

  SmallAssets() {
    entries = {{"/index.html", reinterpret_cast<const unsigned char*>(html_br.data()), html_br.size(), html.size()},
               {"/assets/index-abc.js", reinterpret_cast<const unsigned char*>(js_br.data()), js_br.size(), js.size()}};
    for (std::uint64_t seed = 0;; ++seed) {
      slots.assign(4, -1);
      bool clash = false;
      for (std::size_t i = 0; i < entries.size() && !clash; ++i) {
        auto& slot = slots[asset_key_hash(seed, entries[i].key) % 4];
        if (slot >= 0) clash = true;
        else slot = static_cast<std::int32_t>(i);
      }
      if (!clash) {
        table = {entries.data(), entries.size(), slots.data(), 4, seed};
        break;
      }
    }
  }
};

// A plain TCP connection to the shell, for requests no HTTP client would send.
class RawConnection {
 public:
  explicit RawConnection(int port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(static_cast<std::uint16_t>(port));
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  }
  ~RawConnection() { ::close(fd_); }
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  bool send(const std::string& text) {
    return connected_ && ::send(fd_, text.data(), text.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(text.size());
  }
  // Reads until `until` appears, the peer closes, or `timeout` passes.
  std::string read(const std::string& until, std::chrono::milliseconds timeout) {
    const auto end = std::chrono::steady_clock::now() + timeout;
    while (received_.find(until) == std::string::npos && !closed_) {
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
      if (left.count() <= 0) break;
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
      char buffer[4096];
      ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      if (n <= 0) closed_ = true;
      else received_.append(buffer, static_cast<std::size_t>(n));
    }
    return received_;
  }
  // True once the peer has closed the connection (within `timeout`).
  bool closed_within(std::chrono::milliseconds timeout) {
    read(std::string(1, '\0') + "never", timeout);
    return closed_;
  }

 private:
  int fd_;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// Runs an HttpShell on its own thread with a recording command handler.
class HttpShellTest : public ::testing::Test {
 protected:
  void SetUp() override {
    HttpShellOptions options;
    options.assets = &assets_.table;
    options.announce = &announce_;
    shell_ = std::make_unique<HttpShell>(options);
    ShellHooks hooks;
    hooks.setup = [this] { setup_ran_ = true; };
    hooks.run_event = [this](RunEvent e) {
      std::lock_guard lock(mutex_);
      run_events_.push_back(e);
    };
    hooks.invoke = [this](CommandCall& call) {
      {
        std::lock_guard lock(mutex_);
        calls_.push_back({call.name, call.payload.kind == CommandPayload::Kind::kBytes, call.payload.data});
      }
      if (call.name == "nope") return false;
      if (call.name == "large") {
        call.responder->resolve(large_answer(++large_calls_));
      } else if (call.name == "pieced") {
        call.responder->resolve(pieced_answer(std::stoi(call.payload.data)));
      } else if (call.name == "fails") {
        call.responder->reject(json("It went wrong").dump());
      } else if (call.name == "later") {
        // Answers from another thread after the handler returned, as async commands do.
        std::thread([r = call.responder] {
          std::this_thread::sleep_for(std::chrono::milliseconds(50));
          r->resolve("\"late\"");
        }).detach();
      } else {
        call.responder->resolve(json{{"echo", call.name}}.dump());
      }
      return true;
    };
    loop_ = std::thread([this, hooks] { exit_code_ = shell_->run(AppConfig{}, hooks); });
    ASSERT_TRUE(wait_for_port(*shell_));
    host_ = "127.0.0.1:" + std::to_string(shell_->port());
  }

  void TearDown() override {
    if (loop_.joinable()) {
      shell_->request_exit();
      loop_.join();
    }
  }

  httplib::Client client() {
    httplib::Client c("127.0.0.1", shell_->port());
    c.set_read_timeout(kCeiling);
    c.set_write_timeout(kCeiling);
    return c;
  }
  httplib::Headers auth() const { return {{"X-Tamber-Token", shell_->token()}}; }

  httplib::Result invoke(const std::string& path, const std::string& body = "{}",
                         const std::string& type = "application/json", httplib::Headers extra = {}) {
    auto headers = auth();
    for (auto& h : extra) headers.insert(h);
    return client().Post(path.c_str(), headers, body, type.c_str());
  }

  // A JSON array of some megabytes whose every element differs, so that a
  // misplaced or repeated piece shows; `n` changes it from call to call.
  static std::string large_answer(int n) {
    std::string out = "[";
    for (int i = 0; out.size() < (6u << 20); ++i) out += (i ? "," : "") + std::to_string(i * 7 + n);
    return out + "]";
  }

  // large_answer(n), or the first kilobyte of it for a negative n, in
  // pieces of own text and runs of a block held elsewhere, of sizes from a
  // byte to megabytes.
  static AnswerText pieced_answer(int n) {
    auto block = std::make_shared<const std::string>(large_answer(std::abs(n)));
    const std::string_view whole = n < 0 ? std::string_view(*block).substr(0, 1024) : std::string_view(*block);
    AnswerText out;
    std::size_t at = 0;
    for (std::size_t i = 0; at < whole.size(); ++i) {
      const std::size_t size = std::min<std::size_t>(whole.size() - at, std::size_t{1} << (i * 5 % 23));
      if (i % 2)
        out.splice(whole.substr(at, size), block);
      else
        out.own().append(whole.substr(at, size));
      at += size;
    }
    return out;
  }

  struct SeenCall {
    std::string name;
    bool bytes;
    std::string data;
  };

  SmallAssets assets_;
  std::ostringstream announce_;
  std::unique_ptr<HttpShell> shell_;
  std::thread loop_;
  std::atomic<bool> setup_ran_{false};
  int exit_code_ = -1;
  std::string host_;
  std::mutex mutex_;
  std::vector<SeenCall> calls_;
  std::vector<RunEvent> run_events_;
  std::atomic<int> large_calls_{0};
};

TEST_F(HttpShellTest, ServesThePageWithoutTokenAndAnnouncesAfterSetup) {
  auto page = client().Get("/");
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 200);
  EXPECT_EQ(page->body, assets_.html);
  EXPECT_EQ(page->get_header_value("Content-Type"), "text/html; charset=utf-8");
  auto script = client().Get("/assets/index-abc.js");
  ASSERT_TRUE(script);
  EXPECT_EQ(script->body, assets_.js);
  EXPECT_EQ(script->get_header_value("Content-Type"), "text/javascript; charset=utf-8");

  // A command is answered only once the loop runs, which is after the announcement.
  ASSERT_EQ(invoke("/invoke/ping")->status, 200);
  EXPECT_TRUE(setup_ran_);
  EXPECT_EQ(announce_.str(), "listening on http://" + host_ + "/?token=" + shell_->token() + "\n");
  EXPECT_EQ(shell_->token().size(), 64u);
}

// Chromium accepts Brotli; compressing a large library's answer at httplib's
// default quality took many seconds, so loopback answers go out as they are.
TEST_F(HttpShellTest, AnswersUncompressedWhateverTheClientAccepts) {
  auto c = client();
  c.set_decompress(false);
  httplib::Headers accepts = {{"Accept-Encoding", "gzip, deflate, br"}};
  auto page = c.Get("/", accepts);
  ASSERT_TRUE(page);
  EXPECT_EQ(page->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(page->body, assets_.html);
  auto headers = auth();
  headers.insert(accepts.begin(), accepts.end());
  auto answer = c.Post("/invoke/ping", headers, "{}", "application/json");
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->get_header_value("Content-Encoding"), "");
  EXPECT_EQ(json::parse(answer->body), (json{{"echo", "ping"}}));
}

TEST_F(HttpShellTest, RefusesWithoutTokenOrFromAForeignHostOrOrigin) {
  struct Case {
    const char* what;
    httplib::Headers headers;
    std::string path;
    int status;
  };
  const std::string token = shell_->token();
  const std::vector<Case> cases = {
      {"no token", {}, "/invoke/ping", 403},
      {"wrong token", {{"X-Tamber-Token", std::string(token.size(), 'a')}}, "/invoke/ping", 403},
      {"query token is for the event stream only", {}, "/invoke/ping?token=" + token, 403},
      {"foreign host", {{"X-Tamber-Token", token}, {"Host", "evil.example:80"}}, "/invoke/ping", 403},
      {"loopback by another name", {{"X-Tamber-Token", token}, {"Host", "localhost:" + std::to_string(shell_->port())}},
       "/invoke/ping", 403},
      {"foreign origin", {{"X-Tamber-Token", token}, {"Origin", "http://evil.example"}}, "/invoke/ping", 403},
      {"own origin", {{"X-Tamber-Token", token}, {"Origin", "http://" + host_}}, "/invoke/ping", 200},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto res = client().Post(c.path.c_str(), c.headers, "{}", "application/json");
    ASSERT_TRUE(res);
    EXPECT_EQ(res->status, c.status);
  }
  // The page itself is refused to a foreign Host too (DNS rebinding).
  auto page = client().Get("/", {{"Host", "evil.example"}});
  ASSERT_TRUE(page);
  EXPECT_EQ(page->status, 403);
  // Test routes need the token like everything else.
  EXPECT_EQ(client().Get("/test/window")->status, 403);
  EXPECT_EQ(client().Post("/test/exit", "", "application/json")->status, 403);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(calls_.size(), 1u);  // only the call from the app's own origin got through
}

// Two Host headers could be read as two different servers: refused whatever
// their order.
TEST_F(HttpShellTest, TwoHostHeadersAreABadRequest) {
  for (const std::string& other : {std::string("evil.example"), host_}) {
    RawConnection c(shell_->port());
    ASSERT_TRUE(c.send("POST /invoke/ping HTTP/1.1\r\nHost: " + host_ + "\r\nHost: " + other +
                       "\r\nX-Tamber-Token: " + shell_->token() +
                       "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}"));
    const std::string answer = c.read("\r\n\r\n", kCeiling);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << answer;
  }
  std::lock_guard lock(mutex_);
  EXPECT_TRUE(calls_.empty());
}

// Open event streams and clients that drip their headers line by line never
// take the calls' place: the streams beyond the cap are refused with 503, a
// call is answered at once, and each dripping client is cut off after the
// total header deadline of five seconds.
TEST_F(HttpShellTest, HeldConnectionsLeaveRoomForCalls) {
  using namespace std::chrono_literals;
  std::vector<std::unique_ptr<RawConnection>> streams;
  int refused = 0;
  for (int i = 0; i < 70; ++i) {
    auto c = std::make_unique<RawConnection>(shell_->port());
    ASSERT_TRUE(c->send("GET /events?token=" + shell_->token() + " HTTP/1.1\r\nHost: " + host_ + "\r\n\r\n"));
    if (c->read("\r\n\r\n", kCeiling).rfind("HTTP/1.1 503", 0) == 0) {
      ++refused;
      continue;
    }
    const std::string answer = c->read("event: ready", kCeiling);
    ASSERT_NE(answer.find("event: ready"), std::string::npos) << i << ": " << answer;
    streams.push_back(std::move(c));
  }
  EXPECT_EQ(streams.size(), 64u);
  EXPECT_EQ(refused, 6);

  std::vector<std::unique_ptr<RawConnection>> drippers;
  for (int i = 0; i < 40; ++i) {
    drippers.push_back(std::make_unique<RawConnection>(shell_->port()));
    ASSERT_TRUE(drippers.back()->send("POST /invoke/ping HTTP/1.1\r\nHost: " + host_ + "\r\n"));
  }
  std::atomic<bool> dripping{true};
  std::thread drip([&] {
    for (int line = 0; dripping; ++line) {
      for (auto& d : drippers) d->send("X-Drip-" + std::to_string(line) + ": 1\r\n");
      for (int i = 0; i < 10 && dripping; ++i) std::this_thread::sleep_for(100ms);
    }
  });

  // Measured on the shell's own clock: a call that waited behind the held
  // connections is answered only once the header deadline has cut them loose.
  auto answered = client().Post("/invoke/ping", auth(), "{}", "application/json");
  ASSERT_TRUE(answered);
  EXPECT_EQ(answered->status, 200);
  int cut_before_the_answer = 0;
  for (auto& d : drippers)
    if (d->closed_within(1ms)) ++cut_before_the_answer;
  EXPECT_EQ(cut_before_the_answer, 0) << "a call waited behind the held connections";

  // Without a total deadline the dripping would hold them for good.
  const auto cut_by = std::chrono::steady_clock::now() + kCeiling;
  int still_open = 0;
  for (auto& d : drippers) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(cut_by - std::chrono::steady_clock::now());
    if (!d->closed_within(std::max(left, 0ms))) ++still_open;
  }
  dripping = false;
  drip.join();
  EXPECT_EQ(still_open, 0) << "dripping clients kept their connections past the header deadline";
  std::lock_guard lock(mutex_);
  EXPECT_EQ(calls_.size(), 1u);
}

TEST_F(HttpShellTest, InvokeAnswersValuesErrorsAndUnknownNames) {
  auto ok = invoke("/invoke/play%5Fqueue", R"({"paths":[]})");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_EQ(json::parse(ok->body), (json{{"echo", "play_queue"}}));

  auto failed = invoke("/invoke/fails");
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(json::parse(failed->body), "It went wrong");

  auto unknown = invoke("/invoke/nope");
  EXPECT_EQ(unknown->status, 422);
  EXPECT_EQ(json::parse(unknown->body), "Command nope not found");

  auto late = invoke("/invoke/later");
  EXPECT_EQ(late->status, 200);
  EXPECT_EQ(late->body, "\"late\"");

  auto raw = invoke("/invoke/raw", std::string("\x00\xff", 2), "application/octet-stream");
  EXPECT_EQ(raw->status, 200);

  std::lock_guard lock(mutex_);
  ASSERT_EQ(calls_.size(), 5u);
  EXPECT_EQ(calls_[0].name, "play_queue");  // percent-decoded
  EXPECT_EQ(calls_[0].data, R"({"paths":[]})");
  EXPECT_FALSE(calls_[0].bytes);
  EXPECT_TRUE(calls_[4].bytes);
  EXPECT_EQ(calls_[4].data, std::string("\x00\xff", 2));
}

// Large answers go out from where they lie: each must arrive whole and as
// it was built.
TEST_F(HttpShellTest, LargeAnswersArriveWholeOneAfterAnother) {
  auto c = client();
  for (int n = 1; n <= 3; ++n) {
    auto r = c.Post("/invoke/large", auth(), "{}", "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->get_header_value("Content-Type"), "application/json");
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(large_answer(n).size()));
    EXPECT_TRUE(r->body == large_answer(n)) << "answer " << n << " differs";
  }
}

// An answer in pieces goes out as the text they make, large or small.
TEST_F(HttpShellTest, AnswersInPiecesArriveAsTheirText) {
  auto c = client();
  for (const int n : {1, 2, -3}) {
    auto r = c.Post("/invoke/pieced", auth(), std::to_string(n), "application/json");
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    const std::string expected = pieced_answer(n).join();
    EXPECT_EQ(r->get_header_value("Content-Length"), std::to_string(expected.size()));
    EXPECT_TRUE(r->body == expected) << "answer " << n << " differs";
  }
}

TEST_F(HttpShellTest, NumberedCallsReachTheHandlerInTheirOrder) {
  // Call 2 is sent first; the shell holds it until call 1 has been handed over.
  auto second = std::async(std::launch::async, [&] {
    return invoke("/invoke/second", "{}", "application/json", {{"X-Tamber-Seq", "2"}})->status;
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto first = invoke("/invoke/first", "{}", "application/json", {{"X-Tamber-Seq", "1"}});
  EXPECT_EQ(first->status, 200);
  EXPECT_EQ(second.get(), 200);
  std::lock_guard lock(mutex_);
  ASSERT_EQ(calls_.size(), 2u);
  EXPECT_EQ(calls_[0].name, "first");
  EXPECT_EQ(calls_[1].name, "second");
}

TEST_F(HttpShellTest, StreamsReadyThenEmittedEvents) {
  std::mutex m;
  std::condition_variable cv;
  std::string received;
  std::atomic<bool> stop{false};
  std::thread reader([&] {
    auto c = client();
    c.Get(("/events?token=" + shell_->token()).c_str(), [&](const char* data, std::size_t len) {
      std::lock_guard lock(m);
      received.append(data, len);
      cv.notify_all();
      return !stop.load();
    });
  });
  auto wait_for = [&](const std::string& text) {
    std::unique_lock lock(m);
    return cv.wait_for(lock, kCeiling, [&] { return received.find(text) != std::string::npos; });
  };
  ASSERT_TRUE(wait_for("event: ready\ndata: null\n\n"));
  shell_->emit("mpv-property", R"({"name":"pause","data":true})");
  ASSERT_TRUE(wait_for("event: mpv-property\ndata: {\"name\":\"pause\",\"data\":true}\n\n"));
  stop = true;
  shell_->emit("maintenance-log", "\"done\"");  // wakes the reader so it can hang up
  reader.join();
}

TEST_F(HttpShellTest, EmulatesWindowOperationsWithTheSharedRefusals) {
  auto post = [&](const std::string& path, const std::string& body = "{}") { return invoke(path, body); };
  EXPECT_EQ(post("/window/set_size", R"({"width":360,"height":520})")->status, 200);
  EXPECT_EQ(post("/window/set_resizable", R"({"resizable":false})")->status, 200);
  EXPECT_EQ(post("/window/set_always_on_top", R"({"alwaysOnTop":true})")->status, 200);
  EXPECT_EQ(post("/window/start_dragging")->status, 200);
  EXPECT_EQ(post("/window/set_theme", R"({"theme":"dark"})")->status, 200);
  ASSERT_EQ(post("/test/window-size", R"({"scaleFactor":2})")->status, 200);
  auto size = post("/window/inner_size");
  EXPECT_EQ(json::parse(size->body), (json{{"width", 720}, {"height", 1040}}));

  auto state = json::parse(client().Get("/test/window", auth())->body);
  EXPECT_EQ(state["width"], 360);
  EXPECT_EQ(state["resizable"], false);
  EXPECT_EQ(state["alwaysOnTop"], true);
  EXPECT_EQ(state["drags"], 1);
  EXPECT_EQ(state["theme"], "dark");

  auto refused = post("/window/set_position", R"({"x":1,"y":2})");
  EXPECT_EQ(refused->status, 422);
  EXPECT_EQ(json::parse(refused->body), operation_refused_text("window.set_position", "main"));

  ASSERT_EQ(post("/test/fail-next", R"({"error":"The window is gone"})")->status, 200);
  auto failed = post("/window/is_resizable");
  EXPECT_EQ(failed->status, 422);
  EXPECT_EQ(json::parse(failed->body), "The window is gone");
  EXPECT_EQ(json::parse(post("/window/is_resizable")->body), false);  // one-shot
}

TEST_F(HttpShellTest, DialogAnswersAreScriptedInOrderAndOptionsRecorded) {
  ASSERT_EQ(invoke("/test/dialog-answers", R"({"answers":["/music",null,["/a.png","/b.png"]]})")->status, 200);
  const std::string folder = R"({"directory":true,"multiple":false})";
  EXPECT_EQ(json::parse(invoke("/dialog/open", folder)->body), "/music");
  EXPECT_EQ(json::parse(invoke("/dialog/open", folder)->body), nullptr);
  auto images = invoke("/dialog/open", R"({"filters":[{"name":"Images","extensions":["jpg","png"]}]})");
  EXPECT_EQ(json::parse(images->body), (json{"/a.png", "/b.png"}));
  EXPECT_EQ(json::parse(invoke("/dialog/open", folder)->body), nullptr);  // queue empty: cancelled

  auto requests = json::parse(client().Get("/test/dialog-requests", auth())->body);
  ASSERT_EQ(requests.size(), 4u);
  EXPECT_EQ(requests[0]["directory"], true);
  EXPECT_EQ(requests[2]["filters"][0]["name"], "Images");
}

TEST_F(HttpShellTest, ExitDeliversBothExitEventsAndEndsTheLoop) {
  ASSERT_EQ(invoke("/test/exit", "")->status, 200);
  loop_.join();
  EXPECT_EQ(exit_code_, 0);
  std::lock_guard lock(mutex_);
  EXPECT_EQ(run_events_, (std::vector<RunEvent>{RunEvent::kReady, RunEvent::kExitRequested, RunEvent::kExit}));
}

TEST_F(HttpShellTest, RecordsExternalUrlsAndCanBeMadeToFail) {
  ASSERT_TRUE(shell_->open_external_url("https://example.org/a").ok());
  ASSERT_EQ(invoke("/test/open-url-failure", R"({"error":"No browser"})")->status, 200);
  auto failed = shell_->open_external_url("https://example.org/b");
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error().message(), "No browser");
  auto urls = json::parse(client().Get("/test/opened-urls", auth())->body);
  EXPECT_EQ(urls, (json{"https://example.org/a"}));
}

// The port is bound before setup runs, but a call that arrives meanwhile
// reaches the handler only once setup has returned.
TEST(HttpShellStartUp, CallsWaitForTheSetupStep) {
  std::ostringstream announce;
  HttpShellOptions options;
  options.announce = &announce;
  HttpShell shell(options);
  // Setup goes on only once the call has been sent, so the call surely comes early.
  std::mutex m;
  std::condition_variable cv;
  bool sent = false;
  std::atomic<bool> setup_done{false};
  std::atomic<bool> handled_after_setup{false};
  ShellHooks hooks;
  hooks.setup = [&] {
    std::unique_lock lock(m);
    cv.wait_for(lock, kCeiling, [&] { return sent; });
    setup_done = true;
  };
  hooks.invoke = [&](CommandCall& call) {
    handled_after_setup = setup_done.load();
    call.responder->resolve("null");
    return true;
  };
  std::thread loop([&] { shell.run(AppConfig{}, hooks); });
  const bool bound = wait_for_port(shell);
  std::string answer;
  if (bound) {
    RawConnection c(shell.port());
    const bool written = c.send("POST /invoke/early HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(shell.port()) +
                                "\r\nX-Tamber-Token: " + shell.token() +
                                "\r\nContent-Type: application/json\r\nContent-Length: 2\r\nConnection: close\r\n\r\n{}");
    EXPECT_TRUE(written);
    {
      std::lock_guard lock(m);
      sent = true;
    }
    cv.notify_all();
    answer = c.read("\r\n\r\n", kCeiling);
  }
  shell.request_exit();
  loop.join();
  ASSERT_TRUE(bound);
  EXPECT_EQ(answer.rfind("HTTP/1.1 200", 0), 0u) << answer;
  EXPECT_TRUE(handled_after_setup);
}

}  // namespace
}  // namespace tamber::platform
