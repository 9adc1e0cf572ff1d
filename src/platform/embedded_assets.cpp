/*
 * Serves files out of a table of Brotli streams. serve_embedded_asset() finds the entry by hash,
 * decompresses it on the first request and keeps the bytes in a process-wide cache behind a mutex;
 * the content type comes from the entry's key. An unknown path and a stream that fails to decode
 * both end as nullopt.
 */
#include "platform/embedded_assets.h"

#include <brotli/decode.h>

#include <map>
#include <mutex>
#include <utility>

namespace tamber::platform {

const EmbeddedAsset* find_asset(const EmbeddedAssetTable& table, std::string_view path) {
  if (table.slot_count == 0) return nullptr;
  // The seed must be the one the slots were laid out with, or stored keys are looked for in the
  // wrong slots.
  std::int32_t index = table.slots[asset_key_hash(table.seed, path) % table.slot_count];
  if (index < 0 || static_cast<std::size_t>(index) >= table.count) return nullptr;
  const EmbeddedAsset& entry = table.entries[index];
  // An unlisted path can hash to an occupied slot, so the key comparison decides.
  return entry.key == path ? &entry : nullptr;
}

Result<std::string> decompress_asset(const EmbeddedAsset& asset) {
  std::string out(asset.original_size, '\0');
  // Goes in as the buffer's capacity and comes back as the bytes written.
  std::size_t decoded = out.size();
  // One-shot decoding into a buffer of the known size: the generator recorded
  // it, and a stream that decodes to anything else is a broken table.
  BrotliDecoderResult rc = BrotliDecoderDecompress(
      asset.size, asset.data, &decoded, reinterpret_cast<std::uint8_t*>(out.data()));
  if (rc != BROTLI_DECODER_RESULT_SUCCESS || decoded != asset.original_size)
    return Error("Unable to decompress embedded asset " + std::string(asset.key));
  return out;
}

std::string_view content_type_for(std::string_view path) {
  static constexpr std::pair<std::string_view, std::string_view> kTypes[] = {
      {".html", "text/html; charset=utf-8"},
      {".js", "text/javascript; charset=utf-8"},
      {".mjs", "text/javascript; charset=utf-8"},
      {".css", "text/css; charset=utf-8"},
      {".json", "application/json"},
      {".map", "application/json"},
      {".svg", "image/svg+xml"},
      {".png", "image/png"},
      {".jpg", "image/jpeg"},
      {".jpeg", "image/jpeg"},
      {".gif", "image/gif"},
      {".webp", "image/webp"},
      {".bmp", "image/bmp"},
      {".ico", "image/x-icon"},
      {".woff", "font/woff"},
      {".woff2", "font/woff2"},
      {".ttf", "font/ttf"},
      {".txt", "text/plain; charset=utf-8"},
      {".wasm", "application/wasm"},
  };
  // Only the last segment counts: "/v1.2/readme" has no extension, while "/assets/App.JS" gives
  // ".JS", which matches ".js".
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  std::size_t dot = name.rfind('.');
  if (dot != std::string_view::npos) {
    std::string_view ext = name.substr(dot);
    for (const auto& [known, type] : kTypes) {
      if (ext.size() != known.size()) continue;
      bool same = true;
      for (std::size_t i = 0; i < ext.size() && same; ++i) {
        char c = ext[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        same = c == known[i];
      }
      if (same) return type;
    }
  }
  return "application/octet-stream";
}

std::optional<ServedAsset> serve_embedded_asset(const EmbeddedAssetTable& table,
                                                std::string_view path) {
  if (path.empty() || path == "/") path = "/index.html";
  const EmbeddedAsset* asset = find_asset(table, path);
  if (!asset) return std::nullopt;

  static std::mutex mutex;
  // Keyed by the entry's address and never emptied, so a table must stay in place as long as calls
  // follow.
  static std::map<const EmbeddedAsset*, std::shared_ptr<const std::string>> cache;
  {
    std::lock_guard lock(mutex);
    if (auto it = cache.find(asset); it != cache.end())
      return ServedAsset{it->second, content_type_for(asset->key)};
  }
  // Decompressed outside the lock, so a large file does not hold up other requests. Two first
  // requests may both decode; emplace keeps the earlier body, and each caller gets its own equal
  // copy.
  auto bytes = decompress_asset(*asset);
  if (!bytes.ok()) return std::nullopt;
  auto body = std::make_shared<const std::string>(std::move(bytes).value());
  std::lock_guard lock(mutex);
  cache.emplace(asset, body);
  return ServedAsset{body, content_type_for(asset->key)};
}

}  // namespace tamber::platform
