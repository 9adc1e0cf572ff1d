#include "platform/http_client.h"
#include "shared/base64.h"

// Only the types and constants: the functions come from the library loaded
// at the first client.
#define CURL_DISABLE_TYPECHECK
#include <curl/curl.h>

#include <fmt/format.h>

#include <algorithm>
#include <deque>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/shared_library.h"
#include "shared/http/url.h"
#include "shared/runtime.h"
#include "shared/task_fibers.h"

namespace tamber::http {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

std::string_view trim_http_space(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n'))
    s.remove_suffix(1);
  return s;
}

// The functions of libcurl this client calls, loaded with the first client.
struct Curl {
  decltype(&curl_global_init) global_init = nullptr;
  decltype(&curl_easy_strerror) easy_strerror = nullptr;
  decltype(&curl_easy_init) easy_init = nullptr;
  decltype(&curl_easy_setopt) easy_setopt = nullptr;
  decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
  decltype(&curl_slist_append) slist_append = nullptr;
  decltype(&curl_slist_free_all) slist_free_all = nullptr;
  decltype(&curl_multi_init) multi_init = nullptr;
  decltype(&curl_multi_add_handle) multi_add_handle = nullptr;
  decltype(&curl_multi_remove_handle) multi_remove_handle = nullptr;
  decltype(&curl_multi_perform) multi_perform = nullptr;
  decltype(&curl_multi_poll) multi_poll = nullptr;
  decltype(&curl_multi_wakeup) multi_wakeup = nullptr;
  decltype(&curl_multi_info_read) multi_info_read = nullptr;
};

Result<Curl> load_curl() {
  TAMBER_ASSIGN_OR_RETURN(auto lib, platform::SharedLibrary::open("libcurl.so.4"));
  Curl c;
  TAMBER_TRY_STATUS(lib.bind(c.global_init, "curl_global_init"));
  TAMBER_TRY_STATUS(lib.bind(c.easy_strerror, "curl_easy_strerror"));
  TAMBER_TRY_STATUS(lib.bind(c.easy_init, "curl_easy_init"));
  TAMBER_TRY_STATUS(lib.bind(c.easy_setopt, "curl_easy_setopt"));
  TAMBER_TRY_STATUS(lib.bind(c.easy_cleanup, "curl_easy_cleanup"));
  TAMBER_TRY_STATUS(lib.bind(c.slist_append, "curl_slist_append"));
  TAMBER_TRY_STATUS(lib.bind(c.slist_free_all, "curl_slist_free_all"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_init, "curl_multi_init"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_add_handle, "curl_multi_add_handle"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_remove_handle, "curl_multi_remove_handle"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_perform, "curl_multi_perform"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_poll, "curl_multi_poll"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_wakeup, "curl_multi_wakeup"));
  TAMBER_TRY_STATUS(lib.bind(c.multi_info_read, "curl_multi_info_read"));
  const CURLcode code = c.global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return Error(c.easy_strerror(code));
  return c;
}

// libcurl, loaded and initialised once; a failure stays the answer. Every
// Client was built after a success.
const Result<Curl>& curl_library() {
  static const Result<Curl> loaded = load_curl();
  return loaded;
}

using Clock = std::chrono::steady_clock;

// State of one transfer, shared with libcurl's callbacks.
struct Transfer {
  const Request* request = nullptr;
  const ClientOptions* options = nullptr;
  Response response;
  int status = 0;
  std::vector<Header> headers;
  bool head_done = false;
  bool skip_body = false;
  bool over_cap = false;
  std::optional<Error> sink_error;
  bool read_timed_out = false;
  Clock::time_point last_data = Clock::now();
};

bool is_followed_redirect(const Transfer& t) {
  if (!t.options->follow_redirects) return false;
  if (t.status != 301 && t.status != 302 && t.status != 303 && t.status != 307 && t.status != 308) return false;
  for (const auto& h : t.headers)
    if (iequals(h.name, "location")) return true;
  return false;
}

size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_data = Clock::now();
  std::string_view line(data, n);
  if (line.starts_with("HTTP/")) {
    t.headers.clear();
    t.status = 0;
    const size_t sp = line.find(' ');
    if (sp != std::string_view::npos) {
      int code = 0;
      for (size_t i = sp + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i) code = code * 10 + (line[i] - '0');
      t.status = code;
    }
    return n;
  }
  if (trim_http_space(line).empty()) {
    if (t.status >= 100 && t.status <= 199) return n;
    if (is_followed_redirect(t)) return n;
    t.head_done = true;
    t.response.status = t.status;
    t.response.headers = std::move(t.headers);
    t.headers.clear();
    if (t.request->on_head && !t.request->on_head(t.response)) {
      t.skip_body = true;
      return 0;  // stops the transfer before the body
    }
    return n;
  }
  const size_t colon = line.find(':');
  if (colon != std::string_view::npos)
    t.headers.push_back({std::string(trim_http_space(line.substr(0, colon))),
                         std::string(trim_http_space(line.substr(colon + 1)))});
  return n;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const size_t n = size * count;
  t.last_data = Clock::now();
  if (t.skip_body) return 0;
  const bool success = t.response.success();
  if (success && t.request->body_sink) {
    Status s = t.request->body_sink(std::string_view(data, n));
    if (!s.ok()) {
      t.sink_error = std::move(s).error();
      return 0;
    }
    return n;
  }
  const size_t cap = success ? t.request->body_cap : t.request->error_body_cap;
  if (t.response.body.size() + n > cap) {
    // An error reply keeps what fits: its start is the server's explanation.
    if (!success) t.response.body.append(data, cap - t.response.body.size());
    t.over_cap = true;
    return 0;
  }
  t.response.body.append(data, n);
  return n;
}

int on_progress(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& t = *static_cast<Transfer*>(user);
  if (t.options->read_timeout && Clock::now() - t.last_data > *t.options->read_timeout) {
    t.read_timed_out = true;
    return 1;
  }
  return 0;
}

struct EasyDeleter {
  void operator()(CURL* c) const { curl_library()->easy_cleanup(c); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_library()->slist_free_all(l); }
};

// One transfer handed to the engine; it lives on its sender's stack until
// `done` has been called.
struct Submission {
  CURL* easy = nullptr;
  std::string host;  // origin of the request URL
  bool bounded = false;
  // A bounded request's total limit, counted from its sending.
  std::optional<Clock::time_point> deadline;
  CURLcode result = CURLE_OK;
  fibers::Wake done;
};

// Every transfer of the process runs on one thread driving libcurl's multi
// interface, so a request waiting for a connection or a slow reply holds no
// thread of its sender (a task parks; a blocking caller blocks as before).
// Bulk requests sent by tasks are bounded per origin: at most
// kMaxRequestsPerHost in flight, the rest wait in order of sending, and the
// wait counts against their total limit, so each still ends within its limit
// of its sending, as it would queued at the server. Other requests are never
// held back: a status probe or an edit must not wait behind a screenful of
// covers from a stalled server. Blocking callers (the event-loop thread, the
// blocking pool) skip the line too: each sends one request at a time, and
// one of them waiting behind a slow server would freeze its whole thread.
//
// The engine belongs to the runtime; ending it stops the thread after its
// current round of callbacks. Transfers still under way then stay unanswered,
// as the program is ending.
class TransferEngine final : public runtime::Executor {
 public:
  static constexpr runtime::Stage kStage = runtime::Stage::kHttp;

  static TransferEngine& instance() { return runtime::Runtime::current().get<TransferEngine>(); }

  TransferEngine() : multi_(curl_library()->multi_init()) { thread_ = std::thread([this] { run(); }); }
  ~TransferEngine() override {
    if (thread_.joinable()) stop();
  }

  void stop() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    curl_library()->multi_wakeup(multi_);
    if (thread_.joinable()) thread_.join();
  }

  HostTransfers counts(std::string_view origin) {
    std::lock_guard lock(mutex_);
    auto found = hosts_.find(std::string(origin));
    if (found == hosts_.end()) return {};
    return {found->second.running, found->second.waiting.size()};
  }

  void submit(Submission* s) {
    {
      std::lock_guard lock(mutex_);
      inbox_.push_back(s);
    }
    curl_library()->multi_wakeup(multi_);
  }

 private:
  struct Host {
    std::size_t running = 0;
    std::deque<Submission*> waiting;
  };

  static bool expired(const Submission* s, Clock::time_point now) { return s->deadline && *s->deadline <= now; }

  static void complete(Submission* s, CURLcode result) {
    s->result = result;
    s->done();  // the sender may free `s` from here on
  }

  void start(Submission* s) {
    if (s->deadline) {
      // What is left of the total limit after the wait in line.
      const auto left = std::chrono::ceil<std::chrono::milliseconds>(*s->deadline - Clock::now());
      curl_library()->easy_setopt(s->easy, CURLOPT_TIMEOUT_MS, static_cast<long>(std::max<long long>(left.count(), 1)));
    }
    running_[s->easy] = s;
    const CURLMcode added = curl_library()->multi_add_handle(multi_, s->easy);
    if (added != CURLM_OK) finish(s->easy, CURLE_FAILED_INIT);
  }

  // hosts_ is read by counts() from other threads: changed under mutex_.
  void admit(Submission* s) {
    if (!s->bounded) return start(s);
    {
      std::lock_guard lock(mutex_);
      Host& host = hosts_[s->host];
      if (host.running >= kMaxRequestsPerHost) {
        host.waiting.push_back(s);
        return;
      }
      ++host.running;
    }
    start(s);
  }

  // A bounded request left its place: the first in line that has time left
  // takes it; those whose limit ran out in line end with a time-out.
  void release_place(const std::string& origin) {
    std::vector<Submission*> timed_out;
    Submission* next = nullptr;
    {
      std::lock_guard lock(mutex_);
      auto host = hosts_.find(origin);
      --host->second.running;
      const auto now = Clock::now();
      auto& waiting = host->second.waiting;
      while (!waiting.empty() && next == nullptr) {
        Submission* first = waiting.front();
        waiting.pop_front();
        if (expired(first, now)) {
          timed_out.push_back(first);
        } else {
          next = first;
          ++host->second.running;
        }
      }
      if (host->second.running == 0 && waiting.empty()) hosts_.erase(host);
    }
    for (Submission* s : timed_out) complete(s, CURLE_OPERATION_TIMEDOUT);
    if (next) start(next);
  }

  // Ends the requests whose total limit ran out while they waited in line;
  // gives the time until the next such limit, at most `longest`.
  std::chrono::milliseconds expire_waiting(std::chrono::milliseconds longest) {
    std::vector<Submission*> timed_out;
    auto wait = longest;
    {
      std::lock_guard lock(mutex_);
      const auto now = Clock::now();
      for (auto host = hosts_.begin(); host != hosts_.end();) {
        auto& waiting = host->second.waiting;
        for (auto it = waiting.begin(); it != waiting.end();) {
          Submission* s = *it;
          if (expired(s, now)) {
            timed_out.push_back(s);
            it = waiting.erase(it);
            continue;
          }
          if (s->deadline)
            wait = std::min(wait, std::chrono::ceil<std::chrono::milliseconds>(*s->deadline - now));
          ++it;
        }
        host = host->second.running == 0 && waiting.empty() ? hosts_.erase(host) : std::next(host);
      }
    }
    for (Submission* s : timed_out) complete(s, CURLE_OPERATION_TIMEDOUT);
    return wait;
  }

  void finish(CURL* easy, CURLcode result) {
    auto found = running_.find(easy);
    if (found == running_.end()) return;
    Submission* s = found->second;
    running_.erase(found);
    curl_library()->multi_remove_handle(multi_, easy);
    if (s->bounded) release_place(s->host);
    complete(s, result);
  }

  void run() {
    const Curl& curl = *curl_library();
    while (true) {
      std::deque<Submission*> arrived;
      {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        arrived.swap(inbox_);
      }
      for (Submission* s : arrived) admit(s);
      int active = 0;
      curl.multi_perform(multi_, &active);
      int left = 0;
      while (CURLMsg* message = curl.multi_info_read(multi_, &left)) {
        if (message->msg == CURLMSG_DONE) finish(message->easy_handle, message->data.result);
      }
      // Wakes for socket activity, libcurl's own timers, a new submission,
      // the next limit of a request in line, and at least once a second for
      // the read-timeout checks.
      const auto wait = expire_waiting(std::chrono::milliseconds(1000));
      curl.multi_poll(multi_, nullptr, 0, static_cast<int>(std::max<long long>(wait.count(), 1)), nullptr);
    }
  }

  CURLM* multi_;
  std::mutex mutex_;
  bool stopping_ = false;
  std::thread thread_;
  std::deque<Submission*> inbox_;
  std::unordered_map<CURL*, Submission*> running_;
  std::map<std::string, Host> hosts_;
};

CURLcode perform(CURL* easy, std::string host, bool bulk, std::optional<std::chrono::milliseconds> total) {
  Submission s;
  s.easy = easy;
  s.host = std::move(host);
  s.bounded = bulk && fibers::on_task();
  if (s.bounded && total) s.deadline = Clock::now() + *total;
  fibers::wait_until_woken([&s](fibers::Wake wake) {
    s.done = std::move(wake);
    TransferEngine::instance().submit(&s);
  });
  return s.result;
}

}  // namespace

std::optional<std::string> Response::header(std::string_view name) const {
  for (const auto& h : headers)
    if (iequals(h.name, name)) return h.value;
  return std::nullopt;
}

Result<std::string> Response::take_body() && {
  if (body_error) return std::move(*body_error);
  return std::move(body);
}

Request get_request(std::string url) {
  Request r;
  r.url = std::move(url);
  return r;
}

Request json_request(std::string method, std::string url, std::string json) {
  Request r;
  r.method = std::move(method);
  r.url = std::move(url);
  r.body = std::move(json);
  r.headers.push_back({"Content-Type", "application/json"});
  return r;
}

void set_basic_auth(Request& request, std::string_view user, std::string_view password) {
  std::string pair;
  pair.reserve(user.size() + 1 + password.size());
  pair.append(user).append(":").append(password);
  request.headers.push_back({"Authorization", "Basic " + encode_base64(pair)});
}

Result<Client> Client::build(ClientOptions options) {
  if (const auto& curl = curl_library(); !curl.ok()) return curl.error();
  return Client(std::move(options));
}

Result<Response> Client::send(const Request& request) const {
  auto url = Url::parse(request.url);
  if (!url.ok()) return Error(fmt::format("invalid URL: {}", url.error().message()));
  if (!url->is_http()) return Error(fmt::format("unsupported URL scheme \"{}\"", url->scheme()));
  if (url->has_credentials()) return Error("URLs must not carry a user name or password");
  const std::string href = url->href();

  const Curl& curl = *curl_library();
  std::unique_ptr<CURL, EasyDeleter> easy(curl.easy_init());
  if (!easy) return Error("unable to start an HTTP transfer");
  CURL* c = easy.get();
  Transfer t;
  t.request = &request;
  t.options = &options_;
  char errbuf[CURL_ERROR_SIZE] = {0};

  curl.easy_setopt(c, CURLOPT_URL, href.c_str());
  curl.easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl.easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
  // One connection per request, as with a client of its own: the engine's
  // shared connection cache keeps nothing between requests.
  curl.easy_setopt(c, CURLOPT_FRESH_CONNECT, 1L);
  curl.easy_setopt(c, CURLOPT_FORBID_REUSE, 1L);
  curl.easy_setopt(c, CURLOPT_ERRORBUFFER, errbuf);
  if (!options_.user_agent.empty()) curl.easy_setopt(c, CURLOPT_USERAGENT, options_.user_agent.c_str());
  if (options_.connect_timeout)
    curl.easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(options_.connect_timeout->count()));
  if (options_.total_timeout)
    curl.easy_setopt(c, CURLOPT_TIMEOUT_MS, static_cast<long>(options_.total_timeout->count()));
  if (options_.follow_redirects) {
    curl.easy_setopt(c, CURLOPT_FOLLOWLOCATION, 1L);
    curl.easy_setopt(c, CURLOPT_MAXREDIRS, 10L);
  }

  bool has_content_type = false;
  std::unique_ptr<curl_slist, ListDeleter> list;
  auto add_header = [&](const std::string& line) {
    list.reset(curl.slist_append(list.release(), line.c_str()));
  };
  for (const auto& h : request.headers) {
    if (iequals(h.name, "content-type")) has_content_type = true;
    add_header(h.name + ": " + h.value);
  }
  add_header("Expect:");  // no 100-continue round trip for large bodies

  if (request.body) {
    if (!has_content_type) add_header("Content-Type:");  // libcurl would add a form type
    curl.easy_setopt(c, CURLOPT_POSTFIELDS, request.body->data());
    curl.easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body->size()));
    if (request.method != "POST") curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  } else if (request.method == "HEAD") {
    curl.easy_setopt(c, CURLOPT_NOBODY, 1L);
  } else if (request.method != "GET") {
    curl.easy_setopt(c, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
  curl.easy_setopt(c, CURLOPT_HTTPHEADER, list.get());

  curl.easy_setopt(c, CURLOPT_HEADERFUNCTION, on_header);
  curl.easy_setopt(c, CURLOPT_HEADERDATA, &t);
  curl.easy_setopt(c, CURLOPT_WRITEFUNCTION, on_body);
  curl.easy_setopt(c, CURLOPT_WRITEDATA, &t);
  if (options_.read_timeout) {
    curl.easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    curl.easy_setopt(c, CURLOPT_XFERINFOFUNCTION, on_progress);
    curl.easy_setopt(c, CURLOPT_XFERINFODATA, &t);
  }

  t.last_data = Clock::now();
  const CURLcode rc = perform(c, url->origin(), request.bulk, options_.total_timeout);

  auto describe = [&]() -> std::string {
    if (t.read_timed_out)
      return fmt::format("no reply data within {} ms", options_.read_timeout ? options_.read_timeout->count() : 0);
    if (errbuf[0] != '\0') return errbuf;
    return curl.easy_strerror(rc);
  };

  if (!t.head_done) {
    if (rc == CURLE_OK) return Error("the server sent no reply head");
    return Error(describe());
  }
  Response response = std::move(t.response);
  if (rc == CURLE_OK || t.skip_body) return response;
  if (t.over_cap && !response.success()) return response;
  response.body.clear();
  if (t.over_cap) {
    response.body_error = Error(fmt::format("reply body is larger than {} bytes", request.body_cap));
  } else if (t.sink_error) {
    response.body_error = std::move(*t.sink_error);
  } else {
    response.body_error = Error(describe());
  }
  return response;
}

HostTransfers host_transfers(std::string_view origin) {
  if (!curl_library().ok()) return {};
  return TransferEngine::instance().counts(origin);
}

std::optional<std::string_view> reason_phrase(int status) {
  switch (status) {
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 103: return "Early Hints";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non-Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 425: return "Too Early";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    default: return std::nullopt;
  }
}

std::string status_text(int status) {
  const auto phrase = reason_phrase(status);
  return fmt::format("{} {}", status, phrase ? *phrase : std::string_view("<unknown status code>"));
}

}  // namespace tamber::http
