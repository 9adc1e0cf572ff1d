#pragma once
// The origin (scheme, host, port) of a page address, as the window and the
// page extension compare it. Header only: the page extension is built on its
// own, without the window's libraries.

#include <glib.h>

#include <optional>
#include <string>

namespace tamber::platform {

struct WebOrigin {
  std::string scheme;
  std::string host;
  int port = -1;  // the scheme's default
  bool operator==(const WebOrigin&) const = default;
};

// None for an address that does not parse, has no host or carries user
// information. Scheme and host compare without regard to ASCII case, and a
// default port written out is the default.
inline std::optional<WebOrigin> web_origin_of(const char* uri) {
  if (uri == nullptr) return std::nullopt;
  GUri* parsed = g_uri_parse(uri, G_URI_FLAGS_SCHEME_NORMALIZE, nullptr);
  if (parsed == nullptr) return std::nullopt;
  std::optional<WebOrigin> out;
  const char* scheme = g_uri_get_scheme(parsed);
  const char* host = g_uri_get_host(parsed);
  if (scheme != nullptr && host != nullptr && *host != '\0' && g_uri_get_userinfo(parsed) == nullptr) {
    gchar* lower_scheme = g_ascii_strdown(scheme, -1);
    gchar* lower_host = g_ascii_strdown(host, -1);
    out = WebOrigin{lower_scheme, lower_host, g_uri_get_port(parsed)};
    g_free(lower_scheme);
    g_free(lower_host);
  }
  g_uri_unref(parsed);
  return out;
}

// True when both addresses have an origin and it is the same.
inline bool same_web_origin(const char* uri, const char* other) {
  const auto a = web_origin_of(uri);
  return a && a == web_origin_of(other);
}

}  // namespace tamber::platform
