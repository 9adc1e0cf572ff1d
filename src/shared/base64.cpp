/*
 * Turns bytes into Base64 text with GLib and decodes such text with a strict decoder of its own.
 * image_data_url feeds a Base64Appender that writes straight into the URL being built; an appender
 * takes its append calls in order and then one finish, without which up to two last bytes stay
 * unwritten. Both decoders share one template and differ only in the container they fill.
 */
#include "shared/base64.h"

#include <algorithm>
#include <array>

#include <glib.h>

namespace tamber {

namespace {

int base64_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

}  // namespace

std::string encode_base64(std::string_view bytes) {
  gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
  // Copied before g_free, since GLib allocated the text.
  std::string out(encoded);
  g_free(encoded);
  return out;
}

void Base64Appender::append(std::string_view bytes) {
  // GLib writes at most (n / 3 + 1) * 4 + 4 characters per step.
  constexpr std::size_t kPiece = 48 * 1024;
  char buffer[(kPiece / 3 + 1) * 4 + 4];
  while (!bytes.empty()) {
    const std::size_t n = std::min(bytes.size(), kPiece);
    // state_ and save_ carry bytes that do not fill a group of three over to the next step, so "a"
    // then "bc" gives the same "YWJj" as "abc".
    const gsize written = g_base64_encode_step(reinterpret_cast<const guchar*>(bytes.data()), n, FALSE, buffer,
                                               &state_, &save_);
    out_.append(buffer, written);
    bytes.remove_prefix(n);
  }
}

void Base64Appender::finish() {
  char buffer[8];
  const gsize written = g_base64_encode_close(FALSE, buffer, &state_, &save_);
  out_.append(buffer, written);
}

std::string image_data_url(std::string_view mime, std::string_view bytes) {
  std::string url;
  // 5 is the length of "data:", 8 that of ";base64,".
  url.reserve(5 + mime.size() + 8 + base64_length(bytes.size()));
  url = "data:";
  url.append(mime);
  url += ";base64,";
  Base64Appender encoder(url);
  encoder.append(bytes);
  encoder.finish();
  return url;
}

namespace {

template <class Out>
std::optional<Out> decode_strict_into(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  Out out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    int pad = 0;
    // Padding counts only at the end of the last group; any other "=" has no value and is refused
    // below.
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::array<int, 4> v{};
    for (int k = 0; k < 4 - pad; ++k) {
      v[k] = base64_value(text[i + k]);
      if (v[k] < 0) return std::nullopt;
    }
    const std::uint32_t n = (static_cast<std::uint32_t>(v[0]) << 18) | (static_cast<std::uint32_t>(v[1]) << 12) |
                            (static_cast<std::uint32_t>(v[2]) << 6) | static_cast<std::uint32_t>(v[3]);
    // Non-canonical encodings carry set bits below the last whole byte.
    if (pad == 2 && (v[1] & 0x0f) != 0) return std::nullopt;
    // Three characters carry 18 bits for two bytes, so the low two must be zero: "TWE=" passes (E
    // is 4), "TWF=" (F is 5) does not.
    if (pad == 1 && (v[2] & 0x03) != 0) return std::nullopt;
    out.push_back(static_cast<std::uint8_t>(n >> 16));
    if (pad < 2) out.push_back(static_cast<std::uint8_t>(n >> 8));
    if (pad < 1) out.push_back(static_cast<std::uint8_t>(n));
  }
  return out;
}

}  // namespace

std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text) {
  return decode_strict_into<std::vector<std::uint8_t>>(text);
}

std::optional<std::string> decode_base64_strict_text(std::string_view text) {
  return decode_strict_into<std::string>(text);
}

}  // namespace tamber
