#pragma once
// The part of the WHATWG URL Standard that the program needs: http and https
// URLs parsed, serialised and joined as a browser would, the origin of a URL,
// and percent-encoding of one path segment. Other schemes are recognised as
// absolute URLs and kept as written (nothing here ever fetches them).
//
// Hosts are ASCII only: a host with a non-ASCII character is refused
// ("international domain names are not supported") rather than converted.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace tamber::http {

class Url {
 public:
  // Parses an absolute URL, or a relative reference against `base`. The error
  // is the parser's short description ("invalid port number", "empty host",
  // "relative URL without a base", ...).
  static Result<Url> parse(std::string_view input, const Url* base = nullptr);

  // Lower-case scheme without the colon.
  const std::string& scheme() const { return scheme_; }
  // http or https.
  bool is_http() const { return special_; }
  const std::string& username() const { return username_; }
  const std::string& password() const { return password_; }
  bool has_credentials() const { return !username_.empty() || !password_.empty(); }
  // Serialised host: a domain in lower case, dotted IPv4, or "[v6]".
  const std::string& host() const { return host_; }
  // The explicit port; none when absent or the scheme's default.
  std::optional<uint16_t> port() const { return port_; }
  // The port in effect (the default of http or https when none is written).
  std::optional<uint16_t> port_or_default() const;
  // Path with its leading "/", query without "?", fragment without "#".
  const std::string& path() const { return path_; }
  const std::optional<std::string>& query() const { return query_; }
  const std::optional<std::string>& fragment() const { return fragment_; }

  // The standard serialisation ("href").
  std::string href() const;
  // "scheme://host[:port]" for http and https; "null" (an opaque origin) otherwise.
  std::string origin() const;
  // The serialisation with the user name and password left out, for messages.
  std::string href_without_credentials() const;

  friend bool same_origin(const Url& a, const Url& b);

 private:
  std::string scheme_;
  bool special_ = false;
  std::string username_;
  std::string password_;
  std::string host_;
  std::optional<uint16_t> port_;
  std::string path_;
  std::optional<std::string> query_;
  std::optional<std::string> fragment_;
  // Scheme-specific rest of a URL of another scheme, kept as written.
  std::string opaque_;
};

// Percent-encodes `text` as one path segment: ASCII letters, digits and
// "-._~" are kept, every other byte is written as "%" and two upper-case
// hexadecimal digits.
std::string percent_encode_segment(std::string_view text);

}  // namespace tamber::http
