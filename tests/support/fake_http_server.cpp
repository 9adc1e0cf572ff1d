/*
 * Runs an httplib server on its own thread and answers requests from scripts or callbacks set by
 * the test. Each routed request goes through Impl::handle, which logs it, picks a reply, waits out
 * any barrier, delay or stall, and then fills in the response. The test thread and the server's
 * workers meet in Impl, under one mutex and one condition variable. Two marker headers carry
 * Content-Type wishes from handle to the post-routing handler, which removes them before the reply
 * is sent.
 */
#include "support/fake_http_server.h"

#include <httplib.h>

#include <algorithm>
#include <stdexcept>

namespace tamber::testing {
namespace {

// Marks a reply scripted without Content-Type (see the post-routing handler).
constexpr const char* kDropContentType = "X-Fake-Drop-Content-Type";
// Marks a reply whose Content-Type is sent with an empty value.
constexpr const char* kEmptyContentType = "X-Fake-Empty-Content-Type";

// The size check comes first because std::equal reads as many characters of b as a has. The casts
// matter because tolower is undefined for negative char values.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

}  // namespace

FakeReply FakeReply::json(std::string body, int status) {
  return bytes(std::move(body), "application/json", status);
}

FakeReply FakeReply::text(int status, std::string body) {
  return bytes(std::move(body), "text/plain", status);
}

FakeReply FakeReply::bytes(std::string body, std::string content_type, int status) {
  FakeReply r;
  r.status = status;
  r.body = std::move(body);
  r.headers.emplace_back("Content-Type", std::move(content_type));
  return r;
}

FakeReply FakeReply::stalled() {
  FakeReply r;
  r.stall = true;
  return r;
}

std::optional<std::string> RecordedRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers)
    if (iequals(key, name)) return value;
  return std::nullopt;
}

// The mutex guards the maps, the log, the barrier lists and stopping. Every change that a waiter
// may be looking for is followed by notify_all on changed, since waiters with different conditions
// share it.
struct FakeHttpServer::Impl {
  struct Script {
    std::vector<FakeReply> replies;
    std::size_t next = 0;
  };

  httplib::Server server;
  std::thread thread;
  mutable std::mutex mutex;
  mutable std::condition_variable changed;
  std::map<std::pair<std::string, std::string>, Script> scripts;
  std::map<std::pair<std::string, std::string>, std::function<FakeReply(const RecordedRequest&)>> responders;
  std::vector<RecordedRequest> log;
  // Arrivals per barrier, never lowered: requests already let through, or arriving after the
  // release, still count in wait_held.
  std::map<std::string, std::size_t> held;
  std::vector<std::string> released;
  bool stopping = false;

  bool is_released(const std::string& barrier) const {
    return std::find(released.begin(), released.end(), barrier) != released.end();
  }

  void handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest record{req.method, req.target, {}, req.body};
    for (const auto& [key, value] : req.headers) record.headers.emplace_back(key, value);
    FakeReply reply;
    std::unique_lock lock(mutex);
    log.push_back(record);
    changed.notify_all();
    auto it = scripts.find({req.method, req.target});
    // HEAD shares the GET script and also moves it on by one reply. This fallback covers scripts
    // only; a responder needs the exact method.
    if (it == scripts.end() && req.method == "HEAD") it = scripts.find({"GET", req.target});
    if (auto r = responders.find({req.method, req.target}); r != responders.end()) {
      // Copied because the map entry may be replaced once the lock is dropped. Without the lock,
      // the callback can also call the server's own methods.
      auto respond = r->second;
      lock.unlock();
      reply = respond(record);
      lock.lock();
    } else if (it != scripts.end() && !it->second.replies.empty()) {
      auto& script = it->second;
      // The index stops at the last reply: a sequence of two is served as 0, 1, 1, 1.
      reply = script.replies[std::min(script.next, script.replies.size() - 1)];
      ++script.next;
    } else {
      reply = FakeReply::text(404, "no scripted reply");
    }
    if (!reply.barrier.empty()) {
      ++held[reply.barrier];
      changed.notify_all();
      // The wait gives up the mutex, so other requests go on meanwhile. Any delay is counted from
      // the release, not from the arrival.
      changed.wait(lock, [&] { return stopping || is_released(reply.barrier); });
    }
    if (reply.delay.count() > 0) changed.wait_for(lock, reply.delay, [&] { return stopping; });
    if (reply.stall) {
      changed.wait(lock, [&] { return stopping; });
      return;
    }
    lock.unlock();

    res.status = reply.status;
    if (reply.empty_content_type) res.set_header(kEmptyContentType, "1");
    std::string content_type;
    for (const auto& [key, value] : reply.headers) {
      // Kept apart because httplib takes the type as an argument along with the body; if several
      // are scripted, the last one wins.
      if (iequals(key, "Content-Type")) content_type = value;
      else res.set_header(key, value);
    }
    if (reply.chunk_size) {
      // The provider runs after handle has returned, so it must share ownership of the body.
      auto body = std::make_shared<std::string>(std::move(reply.body));
      // At least 1, or the offset would never advance. Five bytes in pieces of 2 go out as 2, 2
      // and 1, and the next call ends the body.
      const std::size_t piece = std::max<std::size_t>(*reply.chunk_size, 1);
      res.set_chunked_content_provider(content_type, [body, piece](size_t offset, httplib::DataSink& sink) {
        if (offset < body->size()) {
          sink.write(body->data() + offset, std::min(piece, body->size() - offset));
        } else {
          sink.done();
        }
        return true;
      });
      if (content_type.empty()) res.set_header(kDropContentType, "1");
      return;
    }
    if (!reply.body_bytes_sent) {
      res.set_content(reply.body, content_type);
      if (content_type.empty()) res.set_header(kDropContentType, "1");
      return;
    }
    const std::size_t sent = std::min(*reply.body_bytes_sent, reply.body.size());
    const bool stall_body = reply.stall_body;
    auto body = std::make_shared<std::string>(std::move(reply.body));
    // The full size is announced whatever is sent: with a body of 10 bytes and sent at 4, the
    // client is told 10 and gets 4.
    res.set_content_provider(body->size(), content_type,
                             [this, body, sent, stall_body](size_t offset, size_t, httplib::DataSink& sink) {
                               if (offset == 0 && sent > 0) sink.write(body->data(), sent);
                               if (stall_body) {
                                 std::unique_lock wait_lock(mutex);
                                 changed.wait(wait_lock, [&] { return stopping; });
                               }
                               return false;  // closes the connection short of the announced length
                             });
    if (content_type.empty()) res.set_header(kDropContentType, "1");
  }
};

FakeHttpServer::FakeHttpServer() : impl_(std::make_unique<Impl>()) {
  auto& server = impl_->server;
  // Stalled and held replies each keep a worker busy.
  server.new_task_queue = [] { return new httplib::ThreadPool(32); };
  // In seconds. An idle kept-alive connection occupies a worker, which would hold up the shutdown
  // for longer.
  server.set_keep_alive_timeout(1);
  // The library gives every reply with a body a Content-Type; a reply
  // scripted without one loses it here, after the library's defaults.
  server.set_post_routing_handler([](const httplib::Request&, httplib::Response& res) {
    // Tested first because a reply can carry both markers. The old Content-Type is erased before
    // the empty one goes in, as the header map allows duplicates.
    if (res.has_header(kEmptyContentType)) {
      res.headers.erase(kEmptyContentType);
      res.headers.erase(kDropContentType);
      res.headers.erase("Content-Type");
      res.headers.emplace("Content-Type", "");
      return;
    }
    if (!res.has_header(kDropContentType)) return;
    res.headers.erase(kDropContentType);
    res.headers.erase("Content-Type");
  });
  auto handler = [impl = impl_.get()](const httplib::Request& req, httplib::Response& res) { impl->handle(req, res); };
  // httplib sends HEAD requests to the Get handlers too.
  server.Get(".*", handler);
  server.Post(".*", handler);
  server.Put(".*", handler);
  server.Patch(".*", handler);
  server.Delete(".*", handler);
  server.Options(".*", handler);
  // Binding here, before the thread starts, makes the port known and lets a failure throw from the
  // constructor.
  const int port = server.bind_to_any_port("127.0.0.1");
  if (port <= 0) throw std::runtime_error("fake HTTP server: cannot bind 127.0.0.1");
  port_ = static_cast<std::uint16_t>(port);
  impl_->thread = std::thread([&server] { server.listen_after_bind(); });
  // stop() is a no-op until the accept loop runs, so a server destroyed at
  // once would never stop.
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

FakeHttpServer::~FakeHttpServer() {
  {
    std::lock_guard lock(impl_->mutex);
    // Set under the mutex so that no waiter can miss it between testing its condition and going to
    // sleep. Stalled and held workers must wake before the join below can finish.
    impl_->stopping = true;
  }
  impl_->changed.notify_all();
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

std::string FakeHttpServer::url() const { return "http://127.0.0.1:" + std::to_string(port_); }

void FakeHttpServer::reply(const std::string& method, const std::string& target, FakeReply reply) {
  std::vector<FakeReply> one;
  one.push_back(std::move(reply));
  // The parameter hides the method's name, hence this->. A sequence of one repeats forever.
  this->reply(method, target, std::move(one));
}

void FakeHttpServer::reply(const std::string& method, const std::string& target, std::vector<FakeReply> sequence) {
  std::lock_guard lock(impl_->mutex);
  impl_->responders.erase({method, target});
  // Starts again at the first reply. An empty sequence is answered with the 404. Erasing the
  // responder above matters because handle prefers responders to scripts.
  impl_->scripts[{method, target}] = Impl::Script{std::move(sequence), 0};
}

void FakeHttpServer::respond(const std::string& method, const std::string& target,
                             std::function<FakeReply(const RecordedRequest&)> respond) {
  std::lock_guard lock(impl_->mutex);
  impl_->scripts.erase({method, target});
  impl_->responders[{method, target}] = std::move(respond);
}

std::vector<RecordedRequest> FakeHttpServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->log;
}

std::vector<RecordedRequest> FakeHttpServer::requests_to(std::string_view method, std::string_view target) const {
  std::lock_guard lock(impl_->mutex);
  std::vector<RecordedRequest> out;
  for (const auto& r : impl_->log)
    if (r.method == method && r.target == target) out.push_back(r);
  return out;
}

void FakeHttpServer::clear_requests() {
  std::lock_guard lock(impl_->mutex);
  // wait_for_requests counts from here again, while script positions and barrier counts stay as
  // they are.
  impl_->log.clear();
}

bool FakeHttpServer::wait_for_requests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] { return impl_->log.size() >= count; });
}

bool FakeHttpServer::wait_held(const std::string& barrier, std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(impl_->mutex);
  return impl_->changed.wait_for(lock, timeout, [&] {
    auto it = impl_->held.find(barrier);
    return it != impl_->held.end() && it->second >= count;
  });
}

void FakeHttpServer::release(const std::string& barrier) {
  {
    std::lock_guard lock(impl_->mutex);
    // The name is never removed, so a released barrier stays open for the server's lifetime.
    impl_->released.push_back(barrier);
  }
  impl_->changed.notify_all();
}

}  // namespace tamber::testing
