#pragma once
// The interface's build output (ui/dist), compiled into the executables as an
// immutable table: each file's URL path ("/index.html", "/assets/...") maps to
// its bytes, compressed once at build time as one Brotli stream. The table is
// laid out as a perfect hash by the build-time generator, so a lookup is one
// hash and one comparison.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "shared/result.h"

namespace tamber::platform {

struct EmbeddedAsset {
  std::string_view key;          // URL path, beginning with "/"
  const unsigned char* data;     // Brotli stream
  std::size_t size;              // bytes of the stream
  std::size_t original_size;     // bytes once decompressed
};

struct EmbeddedAssetTable {
  const EmbeddedAsset* entries;  // in the order of the build output listing
  std::size_t count;
  // slots[hash % slot_count] is an index into entries, or -1 for an empty slot.
  const std::int32_t* slots;
  std::size_t slot_count;
  std::uint64_t seed;
};

// The hash both the generator and the lookup use (FNV-1a over the seed and the key).
constexpr std::uint64_t asset_key_hash(std::uint64_t seed, std::string_view key) {
  std::uint64_t h = 14695981039346656037ull ^ (seed * 0x9E3779B97F4A7C15ull);
  for (char c : key) {
    h ^= static_cast<unsigned char>(c);
    h *= 1099511628211ull;
  }
  return h ^ (h >> 29);
}

// The table compiled into this executable (defined by the generated source of
// the target tamber_ui_assets).
const EmbeddedAssetTable& embedded_assets();

// The entry whose key is exactly `path`, or null.
const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path);

// The decompressed bytes of an entry.
Result<std::string> decompress_asset(const EmbeddedAsset& asset);

// The content type that belongs to the path's extension
// ("text/javascript" for .js, "text/html; charset=utf-8" for .html, ...).
std::string_view content_type_for(std::string_view path);

// Looks `path` up (an empty path or "/" means "/index.html") and answers the
// decompressed bytes with their content type; decompressed assets are kept for
// later requests. Null when the table has no such entry. Thread-safe.
struct ServedAsset {
  std::shared_ptr<const std::string> body;
  std::string_view content_type;
};
std::optional<ServedAsset> serve_embedded_asset(const EmbeddedAssetTable& table,
                                                std::string_view path);

}  // namespace tamber::platform
