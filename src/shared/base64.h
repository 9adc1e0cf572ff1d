#pragma once
// Standard Base64 (RFC 4648 section 4, "+" and "/", "=" padding).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamber {

std::string encode_base64(std::string_view bytes);
// Standard Base64 encoder fed piece by piece: the pieces' encoding appended to
// `out` equals encode_base64 of their concatenation, with no copy of the whole.
class Base64Appender {
 public:
  explicit Base64Appender(std::string& out) : out_(out) {}
  void append(std::string_view bytes);
  void finish();  // writes the last group and its padding

 private:
  std::string& out_;
  int state_ = 0;
  int save_ = 0;
};
// The length of the standard Base64 text of `bytes` bytes.
constexpr std::size_t base64_length(std::size_t bytes) { return (bytes + 2) / 3 * 4; }
// "data:<mime>;base64,<standard padded Base64 of bytes>".
std::string image_data_url(std::string_view mime, std::string_view bytes);
// Strict decoding: padding required and canonical, no white space, no stray
// trailing bits.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);
// The same decoding into text, for bodies kept as strings.
std::optional<std::string> decode_base64_strict_text(std::string_view text);

}  // namespace tamber
