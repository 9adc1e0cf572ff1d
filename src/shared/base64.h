#pragma once
// Standard Base64 (RFC 4648 section 4, "+" and "/", "=" padding).

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace tamber {

std::string encode_base64(std::string_view bytes);
// "data:<mime>;base64,<standard padded Base64 of bytes>".
std::string image_data_url(std::string_view mime, std::string_view bytes);
// Strict decoding: padding required and canonical, no white space, no stray
// trailing bits.
std::optional<std::vector<std::uint8_t>> decode_base64_strict(std::string_view text);

}  // namespace tamber
