#pragma once
// The HTTP client of the program (libcurl underneath, loaded by the first
// Client::build), for http and https only.
//
// A Client holds its limits and user agent; each send() is one request on a
// fresh connection. Transfers run on one engine thread (libcurl's multi
// interface): a task that sends parks until its reply is in and holds no
// thread meanwhile. Bulk requests of tasks (the covers and photos a view
// asks for by the screenful) have at most kMaxRequestsPerHost in flight to
// one origin, later ones waiting in order; the wait counts against the
// request's total limit. send() fails only when no reply head arrived (connection,
// TLS, sending, time limit, a refused URL); once a head is in, the reply is
// returned and a failure while reading its body is reported in
// Response::body_error, so callers can tell "not sent" from "unreadable".
//
// URLs never carry credentials (a URL with a user name or password is refused)
// and no message of this module shows a URL.

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shared/result.h"

namespace tamber::http {

struct Header {
  std::string name;
  std::string value;
};

struct ClientOptions {
  std::string user_agent;
  // Each limit is off when absent.
  std::optional<std::chrono::milliseconds> connect_timeout;
  // The whole request, connecting included, up to the last byte of the body.
  std::optional<std::chrono::milliseconds> total_timeout;
  // Each wait for more reply data (head or body); no overall bound.
  std::optional<std::chrono::milliseconds> read_timeout;
  // Off: a 3xx reply is returned as it is. On: up to ten redirects are
  // followed, to http and https targets only.
  bool follow_redirects = false;
};

constexpr std::size_t kMiB = std::size_t{1} << 20;

// Bulk requests of tasks in flight at once to one origin (scheme, host, port).
constexpr std::size_t kMaxRequestsPerHost = 6;

struct Response {
  int status = 0;
  std::vector<Header> headers;  // of the final reply, in arrival order
  std::string body;             // empty when body_error is set or the body was skipped
  std::optional<Error> body_error;

  bool success() const { return status >= 200 && status <= 299; }
  // First header of that name, compared without regard to ASCII case.
  std::optional<std::string> header(std::string_view name) const;
  // The body, or its read failure.
  Result<std::string> take_body() &&;
};

struct Request {
  std::string method = "GET";
  std::string url;
  std::vector<Header> headers;
  std::optional<std::string> body;
  // Bodies read whole are capped. A 2xx body over its cap is a body_error; the
  // body of any other status is cut at its cap and kept, so that its message
  // still carries the server's explanation.
  std::size_t body_cap = 32 * kMiB;       // 2xx replies
  std::size_t error_body_cap = 1 * kMiB;  // every other status
  // Called once the final reply head is in, before any body byte; false skips
  // the body (the connection is closed without reading it).
  std::function<bool(const Response& head)> on_head;
  // When set, the body of a 2xx reply goes here chunk by chunk instead of into
  // Response::body (no cap); a failed Status stops the transfer and becomes
  // the body_error.
  std::function<Status(std::string_view chunk)> body_sink;
  // One of many alike requests a view sends at once (a cover, a photo). Sent
  // from a task, it waits in its origin's line for one of the
  // kMaxRequestsPerHost places; other requests never wait behind it.
  bool bulk = false;
};

// A GET without body or Content-Type.
Request get_request(std::string url);
// A request whose body is `json`, sent with exactly "Content-Type: application/json".
Request json_request(std::string method, std::string url, std::string json);
// Adds "Authorization: Basic <base64(user:password)>".
void set_basic_auth(Request& request, std::string_view user, std::string_view password);

class Client {
 public:
  // Fails when libcurl cannot be loaded (the loader's reason, naming it) or
  // set up (libcurl's description).
  static Result<Client> build(ClientOptions options);

  Result<Response> send(const Request& request) const;

  const ClientOptions& options() const { return options_; }

 private:
  explicit Client(ClientOptions options) : options_(std::move(options)) {}
  ClientOptions options_;
};

// Bulk requests of tasks to one origin now: in flight, and waiting for a place.
struct HostTransfers {
  std::size_t running = 0;
  std::size_t waiting = 0;
};
// `origin` as Url::origin writes it ("http://127.0.0.1:8080").
HostTransfers host_transfers(std::string_view origin);

// The registered reason phrase of a status code, or none.
std::optional<std::string_view> reason_phrase(int status);
// "404 Not Found"; a code without a phrase gives "599 <unknown status code>".
std::string status_text(int status);

}  // namespace tamber::http
