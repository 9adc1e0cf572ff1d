#include "platform/http_shell.h"

#include <httplib.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <functional>
#include <future>
#include <iostream>
#include <list>
#include <map>
#include <mutex>
#include <optional>
#include <random>
#include <thread>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/capabilities.h"
#include "platform/child_process.h"
#include "platform/detail/http_shell_window.h"
#include "platform/http_connections.h"
#include "platform/process_info.h"

namespace tamber::platform {

namespace {

using nlohmann::json;
using Clock = std::chrono::steady_clock;

// How long a call waits for an earlier-numbered call that has not arrived yet
// before the loop gives up on the gap (a request the page never sent).
constexpr auto kSequenceGapWait = std::chrono::milliseconds(500);
// A request's line and headers must all arrive within this time.
constexpr auto kHeaderDeadline = std::chrono::seconds(5);
// Open event streams at once; more are refused, so streams can never take
// every connection place from the calls.
constexpr std::size_t kMaxEventStreams = 64;

using detail::json_text;
using detail::refuse;

// Each of the 32 rounds keeps the low byte of one device value as two hex digits, so the token is
// 64 characters long and needs no escaping in a URL.
std::string random_token() {
  std::random_device device;
  std::string token;
  static constexpr char kHex[] = "0123456789abcdef";
  for (int i = 0; i < 32; ++i) {
    unsigned value = device();
    token += kHex[value & 0xF];
    token += kHex[(value >> 4) & 0xF];
  }
  return token;
}

// Compares without an early exit, so the time taken says nothing about the token.
bool same_secret(const std::string& given, const std::string& expected) {
  // The loop below indexes both strings by the length of `given`, so unequal lengths must leave
  // here.
  if (given.size() != expected.size()) return false;
  unsigned char diff = 0;
  for (std::size_t i = 0; i < given.size(); ++i)
    diff |= static_cast<unsigned char>(given[i] ^ expected[i]);
  return diff == 0;
}

// One Server-Sent Events message; a payload with line breaks (none of ours
// has any) would be split over several data lines.
std::string sse_message(std::string_view name, std::string_view payload) {
  std::string out = "event: ";
  out += name;
  out += '\n';
  std::size_t start = 0;
  // Runs at least once, so an empty payload still gets one data line; a browser does not dispatch
  // an event that has none. The payload "null" gives one data line, a payload of two lines gives
  // two.
  while (true) {
    std::size_t nl = payload.find('\n', start);
    out += "data: ";
    out += payload.substr(start, nl == std::string_view::npos ? std::string_view::npos : nl - start);
    out += '\n';
    if (nl == std::string_view::npos) break;
    start = nl + 1;
  }
  // The empty line ends the message; without it the reader would go on adding to the same event.
  out += '\n';
  return out;
}

// The mailbox of one open event stream, shared by the listeners list and the stream's callbacks.
// `mutex` guards `queue` and `closed`, and `cv` must be notified after either changes.
struct Listener {
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<std::string> queue;
  bool closed = false;
};

// An absent title or default path is written as null, so both keys are there in each recorded
// request.
json dialog_options_json(const OpenDialogOptions& o) {
  json filters = json::array();
  for (const auto& f : o.filters) filters.push_back({{"name", f.name}, {"extensions", f.extensions}});
  return {{"directory", o.directory},
          {"multiple", o.multiple},
          {"filters", filters},
          {"title", o.title ? json(*o.title) : json(nullptr)},
          {"defaultPath", o.default_path ? json(*o.default_path) : json(nullptr)}};
}

}  // namespace

// State shared by the loop thread, the connection threads and callers of HttpShell. loop_mutex
// guards the fields from `tasks` to `stopped`, state_mutex the application state and
// listeners_mutex the list of streams; the window fields of the base have window_mutex. `port`,
// `hooks` and `token` are read without a lock, so they must be settled before the server thread
// starts.
struct HttpShell::Impl : detail::EmulatedWindow {
  HttpShellOptions options;
  std::string token = random_token();
  int port = 0;
  httplib::Server server;
  ShellHooks hooks;

  // The loop: tasks run one at a time on the thread that called run().
  std::mutex loop_mutex;
  std::condition_variable loop_cv;
  std::deque<std::function<void()>> tasks;
  std::map<std::uint64_t, std::pair<std::function<void()>, Clock::time_point>> held;  // by sequence number
  // The page numbers its calls from 1; a lower number means it started again (a reload).
  std::uint64_t next_seq = 1;
  bool exit_requested = false;
  bool stopped = false;

  mutable std::mutex state_mutex;
  std::shared_ptr<AppState> state;

  std::mutex listeners_mutex;
  std::list<std::shared_ptr<Listener>> listeners;

  // ---- the loop ---------------------------------------------------------

  void post(std::function<void()> task) {
    {
      std::lock_guard lock(loop_mutex);
      tasks.push_back(std::move(task));
    }
    loop_cv.notify_all();
  }

  // Moves held calls that are next in line (or whose gap waited long enough)
  // onto the task queue. Called with loop_mutex held.
  void release_held(Clock::time_point now) {
    // `held` is sorted by number, so only its first entry can be next. With next_seq 3 and calls 4
    // and 5 held, the arrival of 3 releases both. If 3 never comes, 4 goes once its wait is over,
    // next_seq becomes 5, and call 5 follows at once even if its own wait is not over.
    while (!held.empty()) {
      auto first = held.begin();
      if (first->first != next_seq && first->second.second > now) break;
      next_seq = first->first + 1;
      tasks.push_back(std::move(first->second.first));
      held.erase(first);
    }
  }

  void post_in_order(std::optional<std::uint64_t> seq, std::function<void()> task) {
    {
      std::lock_guard lock(loop_mutex);
      // A call without a number goes straight to the queue and leaves next_seq alone, so it
      // neither waits for numbered calls nor opens a gap for them.
      if (!seq) {
        tasks.push_back(std::move(task));
      } else if (*seq < next_seq) {
        // Counting goes on from the lower number: when call 1 arrives while next_seq is 8, it runs
        // at once and next_seq becomes 2.
        next_seq = *seq + 1;
        tasks.push_back(std::move(task));
        release_held(Clock::now());
      } else if (*seq == next_seq) {
        ++next_seq;
        tasks.push_back(std::move(task));
        release_held(Clock::now());
      } else {
        held[*seq] = {std::move(task), Clock::now() + kSequenceGapWait};
      }
    }
    loop_cv.notify_all();
  }

  // Runs tasks until an exit is requested.
  void run_loop() {
    std::unique_lock lock(loop_mutex);
    while (true) {
      release_held(Clock::now());
      if (!tasks.empty()) {
        auto task = std::move(tasks.front());
        tasks.pop_front();
        // Tasks run without the lock, because they may post further tasks or take loop_mutex
        // themselves, as the one from request_exit() does.
        lock.unlock();
        task();
        lock.lock();
        continue;
      }
      // Looked at only when the queue is empty, so tasks already queued when the exit is requested
      // still run.
      if (exit_requested) break;
      if (held.empty()) {
        loop_cv.wait(lock);
      } else {
        auto until = held.begin()->second.second;
        for (const auto& [seq, entry] : held) until = std::min(until, entry.second);
        loop_cv.wait_until(lock, until);
      }
    }
    // Set under loop_mutex together with the clearing below. Connection threads whose tasks are
    // dropped here never get an answer; they find this flag through loop_stopped() and return a
    // refusal.
    stopped = true;
    // Calls that arrive from now on are refused by the request handlers.
    tasks.clear();
    held.clear();
  }

  bool loop_stopped() {
    std::lock_guard lock(loop_mutex);
    return stopped;
  }

  // Runs `fn` on the loop and waits for its answer; a refusal when the loop
  // has ended in the meantime.
  PiecedAnswer on_loop(std::optional<std::uint64_t> seq,
                       std::function<void(std::function<void(PiecedAnswer)>)> fn) {
    // Promise and flag are shared because the answer may come after the task has returned, or even
    // after this function has given up; a late answer then goes into a promise nobody reads.
    auto promise = std::make_shared<std::promise<PiecedAnswer>>();
    auto answered = std::make_shared<std::once_flag>();
    auto done = [promise, answered](PiecedAnswer a) {
      // Only the first answer counts. A second set_value() on the same promise would throw.
      std::call_once(*answered, [&] { promise->set_value(std::move(a)); });
    };
    auto future = promise->get_future();
    post_in_order(seq, [fn = std::move(fn), done] { fn(done); });
    // Nothing signals the future when the loop ends with this task still queued, so the wait wakes
    // every 200 ms to check for that. An answer that is ready ends the wait at once.
    while (future.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
      if (loop_stopped()) return {false, json_text("The shell is shutting down")};
    }
    return future.get();
  }

  // ---- events -------------------------------------------------------------

  void broadcast(const std::string& message) {
    // Locks are taken in the order listeners_mutex, then the listener's own mutex. The stream
    // callbacks hold just one of the two at a time; code that needs both must keep this order.
    std::lock_guard lock(listeners_mutex);
    for (const auto& l : listeners) {
      {
        std::lock_guard l_lock(l->mutex);
        l->queue.push_back(message);
      }
      l->cv.notify_all();
    }
  }

  void close_listeners() {
    std::lock_guard lock(listeners_mutex);
    for (const auto& l : listeners) {
      {
        std::lock_guard l_lock(l->mutex);
        l->closed = true;
      }
      l->cv.notify_all();
    }
  }

  // ---- HTTP -----------------------------------------------------------------

  std::string expected_host() const { return "127.0.0.1:" + std::to_string(port); }
  std::string expected_origin() const { return "http://" + expected_host(); }

  // A token header, when present, decides alone: if it is wrong, the query parameter is not tried.
  bool token_ok(const httplib::Request& req, bool query_allowed) const {
    if (req.has_header("X-Tamber-Token")) return same_secret(req.get_header_value("X-Tamber-Token"), token);
    if (query_allowed && req.has_param("token")) return same_secret(req.get_param_value("token"), token);
    return false;
  }

  // A large answer goes out from where its pieces lie: a large library's
  // answer is tens of megabytes, most of them the kept library's rows, and a
  // copy of them costs more than building the answer.
  static void answer(httplib::Response& res, PiecedAnswer a) {
    // A refused call is a 422 whose body is still JSON, so the page can tell it from the 403 of a
    // failed check.
    res.status = a.ok ? 200 : 422;
    if (a.text.size() < kLargeAnswerBytes) {
      res.body = std::move(a.text).join();
      res.set_header("Content-Type", "application/json");
      return;
    }
    // The server calls the content provider after this function has returned. The views in
    // `pieces` point into `body`, so the callback holds both.
    auto body = std::make_shared<const AnswerText>(std::move(a.text));
    auto pieces = std::make_shared<const std::vector<std::string_view>>(body->pieces());
    res.set_content_provider(
        body->size(), "application/json",
        [body, pieces](std::size_t offset, std::size_t, httplib::DataSink& sink) {
          // `offset` counts bytes over the whole answer and `at` is where the current piece
          // begins. With pieces of 10, 20 and 30 bytes and offset 15, the first is passed over,
          // the second is written from its byte 5, offset becomes 30, and the third goes out
          // whole. Empty pieces are passed over.
          std::size_t at = 0;
          for (const std::string_view piece : *pieces) {
            if (offset < at + piece.size()) {
              const std::size_t from = offset - at;
              if (!sink.write(piece.data() + from, piece.size() - from)) return false;
              offset = at + piece.size();
            }
            at += piece.size();
          }
          return true;
        });
  }

  // Reads the call's number. A missing or malformed one gives none, and the call then runs in
  // order of arrival instead of being refused.
  static std::optional<std::uint64_t> sequence_of(const httplib::Request& req) {
    if (!req.has_header("X-Tamber-Seq")) return std::nullopt;
    const std::string text = req.get_header_value("X-Tamber-Seq");
    // The largest number of 19 digits is just under 10^19 and fits in 64 bits, whose limit is
    // about 1.8 * 10^19, so the sum below cannot overflow.
    if (text.empty() || text.size() > 19) return std::nullopt;
    std::uint64_t v = 0;
    for (char c : text) {
      if (c < '0' || c > '9') return std::nullopt;
      v = v * 10 + static_cast<std::uint64_t>(c - '0');
    }
    return v;
  }

  void install_routes(HttpShell& shell) {
    // Host and Origin are checked before any route: a page of another origin,
    // or a name that resolves to loopback by DNS rebinding, gets nothing.
    server.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
      // Comes first so that the header deadline stops before the call waits on the loop, which may
      // take far longer than five seconds.
      ConnectionThreads::headers_complete();
      // Loopback gains nothing from compression, and httplib's Brotli at its
      // default quality takes many seconds over a large library's payload.
      const_cast<httplib::Request&>(req).headers.erase("Accept-Encoding");
      // Two Host headers could name two different servers to two readers.
      if (req.get_header_value_count("Host") > 1) {
        refuse(res, 400, "Bad Request: more than one Host header");
        return httplib::Server::HandlerResponse::Handled;
      }
      // The comparison is exact and includes the port, so "localhost" with the right port is
      // refused as well.
      if (req.get_header_value("Host") != expected_host()) {
        refuse(res, 403, "Forbidden: unexpected Host");
        return httplib::Server::HandlerResponse::Handled;
      }
      // A request without an Origin header passes, since browsers send none when a page is simply
      // opened; it still needs the token below unless it asks for an asset.
      if (req.has_header("Origin") && req.get_header_value("Origin") != expected_origin()) {
        refuse(res, 403, "Forbidden: unexpected Origin");
        return httplib::Server::HandlerResponse::Handled;
      }
      // The interface's own files are public build output.
      if (req.method == "GET" || req.method == "HEAD") {
        // Assets are answered before the token check, because the page's own script and style
        // requests carry no token. A path that is no asset falls through to that check.
        if (options.assets) {
          std::string_view path = req.path;
          if (path == "/" || find_asset(*options.assets, path)) {
            if (auto asset = serve_embedded_asset(*options.assets, path)) {
              res.status = 200;
              res.set_content(*asset->body, std::string(asset->content_type));
              res.set_header("Cache-Control", "no-store");
              return httplib::Server::HandlerResponse::Handled;
            }
          }
        }
      }
      // Only the event stream may carry its token in the query: a browser's EventSource cannot set
      // request headers.
      const bool is_events = req.path == "/events";
      if (!token_ok(req, is_events)) {
        refuse(res, 403, "Forbidden: missing or wrong token");
        return httplib::Server::HandlerResponse::Handled;
      }
      return httplib::Server::HandlerResponse::Unhandled;
    });

    // The pattern takes any character, slashes and line breaks included, so an odd command name
    // reaches the hook and is rejected there by name.
    server.Post(R"(/invoke/([\s\S]*))", [this](const httplib::Request& req, httplib::Response& res) {
      std::string name = req.matches[1];
      CommandPayload payload;
      // Tests for a prefix, so a content type followed by parameters also counts as bytes. Any
      // other type, or none, is taken as JSON text.
      if (req.get_header_value("Content-Type").rfind("application/octet-stream", 0) == 0)
        payload = CommandPayload::bytes(req.body);
      else
        payload = CommandPayload::json(req.body);
      answer(res, on_loop(sequence_of(req), [this, name = std::move(name), payload = std::move(payload)](
                                                 std::function<void(PiecedAnswer)> done) mutable {
               auto responder = Responder::taking_pieces(std::move(done));
               CommandCall call{name, std::move(payload), responder};
               bool taken = hooks.invoke && hooks.invoke(call);
               // With no invoke hook, or one that does not take the call, the page gets a
               // rejection at once; otherwise the connection thread would wait until the loop
               // ends.
               if (!taken) responder->reject(json_text(command_not_found_text(name)));
             }));
    });

    server.Post(R"(/(window|dialog|event|operation)/([A-Za-z_.]+))",
                [this, &shell](const httplib::Request& req, httplib::Response& res) {
                  const std::string family = req.matches[1];
                  std::string operation = req.matches[2];
                  // "/window/x" becomes the operation "window.x", while "/operation/a.b" already
                  // holds the full name "a.b".
                  if (family != "operation") operation = family + "." + operation;
                  std::string args = req.body;
                  answer(res, on_loop(sequence_of(req), [&shell, operation, args](
                                                            std::function<void(PiecedAnswer)> done) {
                           run_page_operation(shell, operation, args, kMainWindowLabel, RequestOrigin::kApp,
                                              [done = std::move(done)](CommandAnswer a) {
                                                done({a.ok, AnswerText(std::move(a.json))});
                                              });
                         }));
                });

    server.Get("/events", [this](const httplib::Request&, httplib::Response& res) {
      auto listener = std::make_shared<Listener>();
      // Queued before the listener joins the list, so "ready" comes before any broadcast event on
      // this stream.
      listener->queue.push_back(sse_message("ready", "null"));
      {
        // The count and the insertion share one lock, so two streams opened at the same moment
        // cannot both take the last place.
        std::lock_guard lock(listeners_mutex);
        if (listeners.size() >= kMaxEventStreams) return refuse(res, 503, "Too many event streams");
        listeners.push_back(listener);
      }
      res.set_header("Cache-Control", "no-store");
      res.set_chunked_content_provider(
          "text/event-stream",
          [listener](std::size_t, httplib::DataSink& sink) {
            // Waits at most five seconds and needs no loop around it: an early wake with an empty
            // queue only sends a comment line sooner.
            std::unique_lock lock(listener->mutex);
            if (listener->queue.empty() && !listener->closed)
              listener->cv.wait_for(lock, std::chrono::seconds(5));
            // Closing wins over queued messages, which are dropped.
            if (listener->closed) {
              lock.unlock();
              sink.done();
              return true;
            }
            std::deque<std::string> out;
            // The batch is taken out and written without the lock, so a slow reader does not hold
            // up broadcast(), which needs this mutex for each listener.
            out.swap(listener->queue);
            lock.unlock();
            // A comment line keeps the connection checked while nothing happens.
            if (out.empty()) return sink.write(":\n\n", 3);
            for (const auto& message : out)
              if (!sink.write(message.data(), message.size())) return false;
            return true;
          },
          [this, listener](bool) {
            // Runs when the stream is over, however it ended, and frees its place under
            // kMaxEventStreams.
            std::lock_guard lock(listeners_mutex);
            listeners.remove(listener);
          });
    });

    // These routes go through the pre-routing handler above like the others, so the same Host,
    // Origin and token checks apply to them.
    detail::install_test_routes(server, *this, shell);
  }
};

HttpShell::HttpShell(HttpShellOptions options) : impl_(std::make_unique<Impl>()) {
  impl_->options = options;
  if (!impl_->options.announce) impl_->options.announce = &std::cout;
}

HttpShell::~HttpShell() {
  impl_->server.stop();
  impl_->close_listeners();
}

// Goes straight to the stream queues, not through the loop. Events are not kept: a stream opened
// later does not get this one.
void HttpShell::emit(std::string_view name, std::string payload_json) {
  impl_->broadcast(sse_message(name, payload_json));
}

// The first state given stays; later calls change nothing.
void HttpShell::manage_state(std::shared_ptr<AppState> state) {
  std::lock_guard lock(impl_->state_mutex);
  if (!impl_->state) impl_->state = std::move(state);
}

// Null until manage_state() has been called. The caller shares ownership of what it gets.
std::shared_ptr<AppState> HttpShell::app_state() const {
  std::lock_guard lock(impl_->state_mutex);
  return impl_->state;
}

std::optional<std::filesystem::path> HttpShell::resource_dir() const {
  auto dir = resource_directory();
  if (dir.empty()) return std::nullopt;
  return dir;
}

// Opens nothing: the URL is only recorded, or the failure that has been set is returned and the
// URL is left out of the record.
Status HttpShell::open_external_url(const std::string& url) {
  std::lock_guard lock(impl_->window_mutex);
  if (impl_->open_url_failure) return Error(*impl_->open_url_failure);
  impl_->opened_urls.push_back(url);
  return ok_status();
}

// Sizes are stored in logical units and scaled on reading: a width of 800 at scale 1.25 gives 1000
// physical pixels, rounded to the nearest whole number.
Result<PhysicalSize> HttpShell::inner_size() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  return PhysicalSize{static_cast<std::uint32_t>(std::lround(impl_->logical_width * impl_->scale)),
                      static_cast<std::uint32_t>(std::lround(impl_->logical_height * impl_->scale))};
}

Result<double> HttpShell::scale_factor() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  return impl_->scale;
}

Result<bool> HttpShell::is_always_on_top() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  return impl_->on_top;
}

Result<bool> HttpShell::is_resizable() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  return impl_->resizable;
}

Result<WindowTheme> HttpShell::theme() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  return impl_->effective_theme();
}

Status HttpShell::set_theme(std::optional<WindowTheme> theme) {
  TAMBER_TRY_STATUS(impl_->take_failure());
  bool changed = false;
  WindowTheme now{};
  {
    std::lock_guard lock(impl_->window_mutex);
    WindowTheme before = impl_->effective_theme();
    impl_->explicit_theme = theme;
    now = impl_->effective_theme();
    // Compares the themes in effect, not the settings: asking for dark while dark is already in
    // effect sends no event.
    changed = now != before;
  }
  // Sent after window_mutex is released, so the stream locks are never taken under it here.
  if (changed) emit(kThemeChangedEvent, json_text(now == WindowTheme::kDark ? "dark" : "light"));
  return ok_status();
}

Status HttpShell::set_size(WindowSize size) {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  // The reverse of inner_size(): a physical width of 1000 at scale 1.25 is stored as 800, a
  // logical one as it is.
  double factor = size.unit == WindowSize::Unit::kPhysical ? impl_->scale : 1.0;
  impl_->logical_width = size.width / factor;
  impl_->logical_height = size.height / factor;
  return ok_status();
}

Status HttpShell::set_resizable(bool resizable) {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  impl_->resizable = resizable;
  return ok_status();
}

Status HttpShell::set_always_on_top(bool on_top) {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  impl_->on_top = on_top;
  return ok_status();
}

Status HttpShell::start_dragging() {
  TAMBER_TRY_STATUS(impl_->take_failure());
  std::lock_guard lock(impl_->window_mutex);
  ++impl_->drags;
  return ok_status();
}

// Answers before it returns, on the caller's thread, from the queue of prepared answers. A failure
// from take_failure() comes first and leaves the request unrecorded.
void HttpShell::open_dialog(OpenDialogOptions options, std::function<void(Result<DialogSelection>)> done) {
  if (auto failed = impl_->take_failure(); !failed.ok()) return done(std::move(failed).error());
  json scripted;
  {
    std::lock_guard lock(impl_->window_mutex);
    impl_->dialog_requests.push_back(dialog_options_json(options));
    if (!impl_->dialog_answers.empty()) {
      scripted = std::move(impl_->dialog_answers.front());
      impl_->dialog_answers.pop_front();
    }
  }
  // A string is a selection of one path, an array one of several. Anything else, including the
  // null left when no answer was prepared, gives a default DialogSelection. `done` runs without
  // window_mutex, so it may call window methods.
  if (scripted.is_string()) return done(DialogSelection(scripted.get<std::string>()));
  if (scripted.is_array()) return done(DialogSelection(scripted.get<std::vector<std::string>>()));
  done(DialogSelection());
}

int HttpShell::run(const AppConfig&, ShellHooks hooks) {
  Impl& s = *impl_;
  s.hooks = std::move(hooks);
  // Each connection has a thread of its own: event streams and waiting calls
  // hold theirs for their whole life.
  s.server.new_task_queue = [&s] { return new ConnectionThreads(s.port, kHeaderDeadline); };
  // Idle connections close before the header deadline would cut them.
  s.server.set_keep_alive_timeout(3);
  // httplib calls the logger after it has written an answer, which is the moment to start the
  // header deadline for the connection's next request.
  s.server.set_logger([](const httplib::Request&, const httplib::Response&) { ConnectionThreads::answered(); });
  s.install_routes(*this);
  // Port 0 lets the system choose a free one. The result must be stored before the server thread
  // starts, since the Host check and the connection threads' search for their sockets both use it.
  s.port = s.options.port == 0 ? s.server.bind_to_any_port("127.0.0.1")
                               : (s.server.bind_to_port("127.0.0.1", s.options.port) ? s.options.port : -1);
  if (s.port <= 0) {
    std::cerr << "Unable to listen on 127.0.0.1:" << s.options.port << "\n";
    return 1;
  }
  // Connections are accepted from here on, but calls that arrive during setup() stay queued until
  // run_loop() starts.
  std::thread server_thread([&s] { s.server.listen_after_bind(); });

  if (s.hooks.run_event) s.hooks.run_event(RunEvent::kReady);
  if (s.hooks.setup) s.hooks.setup();
  *s.options.announce << "listening on http://127.0.0.1:" << s.port << "/?token=" << s.token << std::endl;

  s.run_loop();

  s.server.stop();
  // Wakes the stream threads at once. Without it the join below could wait up to five seconds for
  // a stream that is sleeping until its next comment line.
  s.close_listeners();
  server_thread.join();
  return 0;
}

void HttpShell::request_exit() {
  // Posted rather than done here, so the exit hooks run on the loop thread, after the tasks queued
  // before them, and the caller may be on any thread.
  impl_->post([this] {
    if (impl_->hooks.run_event) {
      impl_->hooks.run_event(RunEvent::kExitRequested);
      impl_->hooks.run_event(RunEvent::kExit);
    }
    // No notification is needed: this runs on the loop thread, which looks at the flag as soon as
    // its queue is empty.
    std::lock_guard lock(impl_->loop_mutex);
    impl_->exit_requested = true;
  });
}

// 0 until run() has bound the port, and not positive if binding failed.
int HttpShell::port() const { return impl_->port; }
std::string HttpShell::token() const { return impl_->token; }

}  // namespace tamber::platform
