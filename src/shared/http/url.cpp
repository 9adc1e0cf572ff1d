/*
 * Parses http and https URLs into normalised parts, resolving a reference against a base when one
 * is given, and writes them back as text. Url::parse settles the scheme first, then takes the
 * authority from the input or the base, and last builds path, query and fragment from what is
 * left. The host goes through parse_host, which hands bracketed text to parse_ipv6 and names
 * ending in a number to parse_ipv4, so that different spellings of one address come out alike. A
 * URL of another scheme is kept as opaque text after its colon.
 */
#include "shared/http/url.h"

#include <array>
#include <charconv>
#include <vector>

#include "shared/text.h"

namespace tamber::http {
namespace {

constexpr const char* kEmptyHost = "empty host";
constexpr const char* kInvalidPort = "invalid port number";
constexpr const char* kInvalidIpv4 = "invalid IPv4 address";
constexpr const char* kInvalidIpv6 = "invalid IPv6 address";
constexpr const char* kInvalidDomainCharacter = "invalid domain character";
constexpr const char* kInternationalDomain = "international domain names are not supported";
constexpr const char* kRelativeWithoutBase = "relative URL without a base";
constexpr const char* kCannotBeABase = "relative URL with a cannot-be-a-base base";

bool is_alpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_hex(char c) { return is_digit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool is_slash(char c) { return c == '/' || c == '\\'; }
int hex_value(char c) {
  if (is_digit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return c - 'A' + 10;
}

enum class EncodeSet { Fragment, Query, SpecialQuery, Path, Userinfo };

bool in_set(unsigned char c, EncodeSet set) {
  // Control bytes, DEL and every byte beyond ASCII are encoded whatever the set.
  if (c < 0x20 || c > 0x7E) return true;
  switch (set) {
    case EncodeSet::Fragment:
      return c == ' ' || c == '"' || c == '<' || c == '>' || c == '`';
    case EncodeSet::Query:
      return c == ' ' || c == '"' || c == '#' || c == '<' || c == '>';
    case EncodeSet::SpecialQuery:
      return in_set(c, EncodeSet::Query) || c == '\'';
    case EncodeSet::Path:
      return in_set(c, EncodeSet::Query) || c == '?' || c == '`' || c == '{' || c == '}';
    case EncodeSet::Userinfo:
      return in_set(c, EncodeSet::Path) || c == '/' || c == ':' || c == ';' || c == '=' || c == '@' ||
             (c >= '[' && c <= '^') || c == '|';
  }
  return true;
}

void append_encoded(std::string& out, std::string_view text, EncodeSet set) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // No set holds "%", so an escape already in the text passes unchanged: "%20" stays "%20", and
    // a plain space becomes the same.
    if (in_set(c, set)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    } else {
      out += ch;
    }
  }
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    // A "%" without two hex digits after it is kept as it stands.
    if (text[i] == '%' && i + 2 < text.size() && is_hex(text[i + 1]) && is_hex(text[i + 2])) {
      out += static_cast<char>(hex_value(text[i + 1]) * 16 + hex_value(text[i + 2]));
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

bool is_forbidden_domain_char(unsigned char c) {
  if (c <= 0x20 || c == 0x7F) return true;
  switch (c) {
    case '#': case '%': case '/': case ':': case '<': case '>': case '?': case '@':
    case '[': case '\\': case ']': case '^': case '|':
      return true;
    default:
      return false;
  }
}

// One IPv4 part: decimal, octal with a leading 0, or hexadecimal with 0x.
std::optional<uint64_t> parse_ipv4_number(std::string_view part) {
  if (part.empty()) return std::nullopt;
  int radix = 10;
  if (part.size() >= 2 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    radix = 16;
    part.remove_prefix(2);
  } else if (part.size() >= 2 && part[0] == '0') {
    radix = 8;
    part.remove_prefix(1);
  }
  // A bare "0x" counts as zero.
  if (part.empty()) return 0;
  uint64_t value = 0;
  for (char c : part) {
    int digit;
    // A digit outside the radix makes the part no number, so "08" fails as octal.
    if (radix == 16 && is_hex(c)) digit = hex_value(c);
    else if (is_digit(c) && c - '0' < radix) digit = c - '0';
    else return std::nullopt;
    value = value * static_cast<uint64_t>(radix) + static_cast<uint64_t>(digit);
    if (value > 0xFFFFFFFFull * 256) value = 0xFFFFFFFFull * 256;  // saturate: only "too big" matters
  }
  return value;
}

bool ends_in_number(std::string_view host) {
  std::vector<std::string_view> parts = split_any(host, ".");
  // One trailing dot is overlooked, so "1.2.3.4." still ends in a number.
  if (parts.back().empty()) {
    if (parts.size() == 1) return false;
    parts.pop_back();
  }
  std::string_view last = parts.back();
  if (!last.empty()) {
    bool digits = true;
    for (char c : last) digits = digits && is_digit(c);
    if (digits) return true;
  }
  return parse_ipv4_number(last).has_value();
}

Result<std::string> parse_ipv4(std::string_view host) {
  std::vector<std::string_view> parts = split_any(host, ".");
  if (parts.back().empty() && parts.size() > 1) parts.pop_back();
  if (parts.size() > 4) return Error(kInvalidIpv4);
  std::vector<uint64_t> numbers;
  for (auto part : parts) {
    auto n = parse_ipv4_number(part);
    if (!n) return Error(kInvalidIpv4);
    numbers.push_back(*n);
  }
  for (size_t i = 0; i + 1 < numbers.size(); ++i)
    if (numbers[i] > 255) return Error(kInvalidIpv4);
  // The last number fills all the bytes the others leave: "127.1" has two numbers, so the last
  // must be below 2^24, and the address comes out as 127.0.0.1. A lone number may take all 32
  // bits.
  const uint64_t limit = uint64_t{1} << (8 * (5 - numbers.size()));
  if (numbers.back() >= limit) return Error(kInvalidIpv4);
  uint64_t address = numbers.back();
  for (size_t i = 0; i + 1 < numbers.size(); ++i) address += numbers[i] << (8 * (3 - i));
  return std::to_string((address >> 24) & 0xFF) + "." + std::to_string((address >> 16) & 0xFF) + "." +
         std::to_string((address >> 8) & 0xFF) + "." + std::to_string(address & 0xFF);
}

Result<std::string> parse_ipv6(std::string_view input) {
  std::array<uint16_t, 8> pieces{};
  int piece_index = 0;
  int compress = -1;
  size_t p = 0;
  // Reading past the end gives '\0', which matches none of the characters tested below, so looking
  // ahead needs no length check.
  auto at = [&](size_t i) -> char { return i < input.size() ? input[i] : '\0'; };
  if (at(p) == ':') {
    if (at(p + 1) != ':') return Error(kInvalidIpv6);
    p += 2;
    // compress remembers the index just after the "::"; the piece stepped over stays zero, so "::"
    // stands for at least one piece.
    compress = ++piece_index;
  }
  while (p < input.size()) {
    if (piece_index == 8) return Error(kInvalidIpv6);
    if (at(p) == ':') {
      if (compress != -1) return Error(kInvalidIpv6);
      ++p;
      compress = ++piece_index;
      continue;
    }
    unsigned value = 0;
    int length = 0;
    while (length < 4 && p < input.size() && is_hex(at(p))) {
      value = value * 16 + static_cast<unsigned>(hex_value(at(p)));
      ++p;
      ++length;
    }
    if (at(p) == '.') {
      if (length == 0) return Error(kInvalidIpv6);
      // The digits just read as hexadecimal were the first decimal number, so step back and read
      // them again.
      p -= static_cast<size_t>(length);
      // The dotted tail fills two pieces, so it may start at piece 6 at the latest.
      if (piece_index > 6) return Error(kInvalidIpv6);
      int numbers_seen = 0;
      while (p < input.size()) {
        int ipv4_piece = -1;
        if (numbers_seen > 0) {
          if (at(p) == '.' && numbers_seen < 4) ++p;
          else return Error(kInvalidIpv6);
        }
        if (!is_digit(at(p))) return Error(kInvalidIpv6);
        while (is_digit(at(p))) {
          const int number = at(p) - '0';
          if (ipv4_piece == -1) ipv4_piece = number;
          else if (ipv4_piece == 0) return Error(kInvalidIpv6);
          else ipv4_piece = ipv4_piece * 10 + number;
          if (ipv4_piece > 255) return Error(kInvalidIpv6);
          ++p;
        }
        // Two numbers make one piece, high byte first: 1.2 becomes 1 * 0x100 + 2 = 0x102.
        pieces[static_cast<size_t>(piece_index)] =
            static_cast<uint16_t>(pieces[static_cast<size_t>(piece_index)] * 0x100 + ipv4_piece);
        ++numbers_seen;
        if (numbers_seen == 2 || numbers_seen == 4) ++piece_index;
      }
      if (numbers_seen != 4) return Error(kInvalidIpv6);
      break;
    }
    if (at(p) == ':') {
      ++p;
      // A single colon at the end is refused; a second colon is left for the "::" case at the top
      // of the loop.
      if (p >= input.size()) return Error(kInvalidIpv6);
    } else if (p < input.size()) {
      return Error(kInvalidIpv6);
    }
    pieces[static_cast<size_t>(piece_index)] = static_cast<uint16_t>(value);
    ++piece_index;
  }
  if (compress != -1) {
    // The pieces read after "::" move to the end and zeros take their place. "::1" has compress 1
    // and piece_index 2, so one swap moves the 1 from place 1 to place 7.
    int swaps = piece_index - compress;
    piece_index = 7;
    while (piece_index != 0 && swaps > 0) {
      std::swap(pieces[static_cast<size_t>(piece_index)], pieces[static_cast<size_t>(compress + swaps - 1)]);
      --piece_index;
      --swaps;
    }
  } else if (piece_index != 8) {
    return Error(kInvalidIpv6);
  }
  // Serialise: lower-case hexadecimal, the first longest run of two or more
  // zero pieces written as "::".
  int best_start = -1, best_length = 1;
  for (int i = 0; i < 8;) {
    if (pieces[static_cast<size_t>(i)] != 0) { ++i; continue; }
    int j = i;
    while (j < 8 && pieces[static_cast<size_t>(j)] == 0) ++j;
    if (j - i > best_length) { best_start = i; best_length = j - i; }
    i = j;
  }
  std::string out = "[";
  bool ignore0 = false;
  for (int i = 0; i < 8; ++i) {
    if (ignore0 && pieces[static_cast<size_t>(i)] == 0) continue;
    ignore0 = false;
    if (i == best_start) {
      // After another piece its ":" is already written, so one more completes the "::"; at the
      // start both are needed.
      out += i == 0 ? "::" : ":";
      ignore0 = true;
      continue;
    }
    char buf[8];
    auto r = std::to_chars(buf, buf + sizeof buf, pieces[static_cast<size_t>(i)], 16);
    out.append(buf, r.ptr);
    if (i != 7) out += ':';
  }
  out += ']';
  return out;
}

Result<std::string> parse_host(std::string_view input) {
  if (!input.empty() && input.front() == '[') {
    if (input.back() != ']') return Error(kInvalidIpv6);
    return parse_ipv6(input.substr(1, input.size() - 2));
  }
  // Decoding comes before the checks, so an escaped "/" or "@" is refused like a plain one, and
  // "%41" ends up as "a" after lower-casing.
  const std::string decoded = percent_decode(input);
  for (char c : decoded)
    if (static_cast<unsigned char>(c) >= 0x80) return Error(kInternationalDomain);
  std::string domain = lower_ascii(decoded);
  if (domain.empty()) return Error(kEmptyHost);
  for (char c : domain)
    if (is_forbidden_domain_char(static_cast<unsigned char>(c))) return Error(kInvalidDomainCharacter);
  // A name whose last part is a number must be a valid IPv4 address: "example.1" is an error, not
  // a domain.
  if (ends_in_number(domain)) return parse_ipv4(domain);
  return domain;
}

bool is_single_dot(std::string_view s) { return s == "." || s == "%2e" || s == "%2E"; }
bool is_double_dot(std::string_view s) {
  if (s == "..") return true;
  const std::string lower = lower_ascii(s);
  return lower == ".%2e" || lower == "%2e." || lower == "%2e%2e";
}

// Also serves as the test for the schemes Url::parse takes apart: without a default port the rest
// is kept opaque.
std::optional<uint16_t> default_port(std::string_view scheme) {
  if (scheme == "http") return 80;
  if (scheme == "https") return 443;
  return std::nullopt;
}

}  // namespace

Result<Url> Url::parse(std::string_view raw, const Url* base) {
  // Leading and trailing C0 controls and spaces go; tabs and newlines go everywhere.
  while (!raw.empty() && static_cast<unsigned char>(raw.front()) <= 0x20) raw.remove_prefix(1);
  while (!raw.empty() && static_cast<unsigned char>(raw.back()) <= 0x20) raw.remove_suffix(1);
  std::string cleaned;
  for (char c : raw)
    if (c != '\t' && c != '\n' && c != '\r') cleaned += c;
  const std::string text = utf8_lossy(cleaned);
  std::string_view in = text;

  Url url;
  // Scheme.
  std::string_view rest = in;
  bool has_scheme = false;
  if (!in.empty() && is_alpha(in[0])) {
    size_t i = 1;
    while (i < in.size() && (is_alpha(in[i]) || is_digit(in[i]) || in[i] == '+' || in[i] == '-' || in[i] == '.'))
      ++i;
    // Without the colon the letters were no scheme, and the whole input is taken as a relative
    // reference.
    if (i < in.size() && in[i] == ':') {
      has_scheme = true;
      url.scheme_ = lower_ascii(in.substr(0, i));
      rest = in.substr(i + 1);
    }
  }

  if (has_scheme && !default_port(url.scheme_)) {
    url.opaque_ = std::string(rest);
    return url;
  }

  // Where the authority comes from: the input, or the base.
  bool relative = false;
  if (!has_scheme) {
    if (!base) return Error(kRelativeWithoutBase);
    if (!base->special_) return Error(kCannotBeABase);
    url.scheme_ = base->scheme_;
    relative = true;
  } else if (base && base->special_ && base->scheme_ == url.scheme_ &&
             !(rest.size() >= 2 && rest[0] == '/' && rest[1] == '/')) {
    // The base's own scheme without "//" adds nothing: "http:a" against an http base resolves as
    // "a" does.
    relative = true;
  }
  url.special_ = true;

  std::vector<std::string> segments;
  std::string_view after_authority;
  bool from_base_path = false;

  auto copy_base_authority = [&] {
    url.username_ = base->username_;
    url.password_ = base->password_;
    url.host_ = base->host_;
    url.port_ = base->port_;
  };

  // Two slashes of either kind start an authority even in a relative reference, so "//host/x"
  // keeps only the base's scheme.
  if (relative && !(rest.size() >= 2 && is_slash(rest[0]) && is_slash(rest[1]))) {
    copy_base_authority();
    if (rest.empty()) {
      // An empty reference takes the base's path and query but not its fragment.
      url.path_ = base->path_;
      url.query_ = base->query_;
      return url;
    }
    if (is_slash(rest[0])) {
      after_authority = rest;
    } else if (rest[0] == '?' || rest[0] == '#') {
      url.path_ = base->path_;
      // A fragment alone keeps the base's query; a "?" brings its own, set further down.
      if (rest[0] == '#') url.query_ = base->query_;
      after_authority = rest;
      from_base_path = true;
    } else {
      // Merge: the base path without its last segment, then the reference.
      std::string_view base_path = base->path_;
      if (!base_path.empty() && base_path.front() == '/') base_path.remove_prefix(1);
      for (auto seg : split_any(base_path, "/")) segments.emplace_back(seg);
      // With base path "/a/b/c" and reference "d" the segments a and b remain, and the result is
      // "/a/b/d".
      if (!segments.empty()) segments.pop_back();
      after_authority = rest;
    }
  } else {
    // Authority: skip every slash (either kind) in front of it.
    size_t i = 0;
    while (i < rest.size() && is_slash(rest[i])) ++i;
    // The number of slashes does not matter: without a base, "https:host" names the same host as
    // the form with two or three.
    std::string_view tail = rest.substr(i);
    size_t end = 0;
    while (end < tail.size() && !is_slash(tail[end]) && tail[end] != '?' && tail[end] != '#') ++end;
    std::string_view authority = tail.substr(0, end);
    after_authority = tail.substr(end);

    // The last "@" ends the credentials; earlier ones belong to them and are encoded as "%40".
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) {
      std::string_view userinfo = authority.substr(0, at);
      const size_t colon = userinfo.find(':');
      append_encoded(url.username_, userinfo.substr(0, colon), EncodeSet::Userinfo);
      if (colon != std::string_view::npos) append_encoded(url.password_, userinfo.substr(colon + 1), EncodeSet::Userinfo);
      authority = authority.substr(at + 1);
      if (authority.empty()) return Error(kEmptyHost);
    }
    // The port follows the last colon outside brackets.
    size_t colon = std::string_view::npos;
    bool in_brackets = false;
    // Colons inside a bracketed IPv6 address are passed over. The scan stops at the first one
    // outside, so in "a:1:2" the port text is "1:2", which fails the digit check.
    for (size_t k = 0; k < authority.size(); ++k) {
      if (authority[k] == '[') in_brackets = true;
      else if (authority[k] == ']') in_brackets = false;
      else if (authority[k] == ':' && !in_brackets) { colon = k; break; }
    }
    std::string_view host_text = authority.substr(0, colon);
    if (host_text.empty()) return Error(kEmptyHost);
    TAMBER_ASSIGN_OR_RETURN(url.host_, parse_host(host_text));
    if (colon != std::string_view::npos) {
      std::string_view port_text = authority.substr(colon + 1);
      // A colon with nothing after it counts as no port.
      if (!port_text.empty()) {
        uint32_t port = 0;
        for (char c : port_text) {
          if (!is_digit(c)) return Error(kInvalidPort);
          port = port * 10 + static_cast<uint32_t>(c - '0');
          // Tested after each digit, so that a long run of digits is refused before port can
          // overflow.
          if (port > 65535) return Error(kInvalidPort);
        }
        // The scheme's default port is not stored, so an http URL with ":80" is written the same
        // as one without it.
        if (port != default_port(url.scheme_)) url.port_ = static_cast<uint16_t>(port);
      }
    }
  }

  // Path, then query, then fragment.
  size_t path_end = 0;
  while (path_end < after_authority.size() && after_authority[path_end] != '?' && after_authority[path_end] != '#')
    ++path_end;
  if (!from_base_path) {
    std::string_view path_text = after_authority.substr(0, path_end);
    // This slash only separates the first segment. The loop below runs once even on empty text and
    // adds an empty segment, so a URL with a host and no path gets "/".
    if (!path_text.empty() && is_slash(path_text.front())) path_text.remove_prefix(1);
    size_t start = 0;
    while (true) {
      size_t stop = start;
      while (stop < path_text.size() && !is_slash(path_text[stop])) ++stop;
      const bool last = stop >= path_text.size();
      std::string buffer;
      append_encoded(buffer, path_text.substr(start, stop - start), EncodeSet::Path);
      // The tests run on the encoded segment, where "%2e" is still spelled out, so escaped dots
      // count as dots.
      if (is_double_dot(buffer)) {
        if (!segments.empty()) segments.pop_back();
        // A closing ".." or "." leaves an empty segment, which keeps the slash at the end:
        // "/a/b/.." becomes "/a/".
        if (last) segments.emplace_back();
      } else if (is_single_dot(buffer)) {
        if (last) segments.emplace_back();
      } else {
        segments.push_back(std::move(buffer));
      }
      if (last) break;
      start = stop + 1;
    }
    url.path_.clear();
    for (const auto& seg : segments) url.path_ += "/" + seg;
  }
  std::string_view tail = after_authority.substr(path_end);
  if (!tail.empty() && tail.front() == '?') {
    const size_t hash = tail.find('#');
    // Set even when nothing follows the "?", so an empty query stays distinct from none and href
    // writes the "?" back.
    url.query_.emplace();
    // In "?a=1#f" the hash is at 4, so the 3 characters after the "?" are the query and "#f" is
    // left for the fragment.
    append_encoded(*url.query_, tail.substr(1, hash == std::string_view::npos ? tail.npos : hash - 1),
                   EncodeSet::SpecialQuery);
    tail = hash == std::string_view::npos ? std::string_view{} : tail.substr(hash);
  }
  if (!tail.empty() && tail.front() == '#') {
    url.fragment_.emplace();
    append_encoded(*url.fragment_, tail.substr(1), EncodeSet::Fragment);
  }
  return url;
}

std::optional<uint16_t> Url::port_or_default() const {
  if (port_) return port_;
  return default_port(scheme_);
}

std::string Url::href() const {
  if (!special_) return scheme_ + ":" + opaque_;
  std::string out = href_without_credentials();
  if (has_credentials()) {
    std::string userinfo = username_;
    if (!password_.empty()) userinfo += ":" + password_;
    // scheme_.size() + 3 is the place just after "://".
    out.insert(scheme_.size() + 3, userinfo + "@");
  }
  return out;
}

std::string Url::href_without_credentials() const {
  if (!special_) return scheme_ + ":" + opaque_;
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  out += path_;
  if (query_) out += "?" + *query_;
  if (fragment_) out += "#" + *fragment_;
  return out;
}

std::string Url::origin() const {
  if (!special_) return "null";
  std::string out = scheme_ + "://" + host_;
  if (port_) out += ":" + std::to_string(*port_);
  return out;
}

bool same_origin(const Url& a, const Url& b) {
  // An opaque URL shares no origin, not even with itself.
  return a.special_ && b.special_ && a.scheme_ == b.scheme_ && a.host_ == b.host_ &&
         a.port_or_default() == b.port_or_default();
}

std::string percent_encode_segment(std::string_view text) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (char ch : text) {
    const auto c = static_cast<unsigned char>(ch);
    // Only these characters pass. "%" and "/" are encoded too, so the text must come in unescaped:
    // "a/b%20" becomes "a%2Fb%2520".
    if (is_alpha(ch) || is_digit(ch) || ch == '-' || ch == '.' || ch == '_' || ch == '~') {
      out += ch;
    } else {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 0xF];
    }
  }
  return out;
}

}  // namespace tamber::http
