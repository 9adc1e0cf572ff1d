// Build-time generator of the embedded interface table.
//   embed_assets <dist folder> <output .cpp> <blob folder>
// Compresses every file below the dist folder as one Brotli stream, writes the
// streams into the blob folder and a C++ source that includes them with
// .incbin (large images stay out of the compiler's way) and lays the keys out
// as a perfect hash. A dist folder without index.html is refused: a program
// with an empty table would serve nothing and show an empty window.

#include <brotli/encode.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "platform/embedded_assets.h"

namespace fs = std::filesystem;

namespace {

struct Input {
  std::string key;
  fs::path file;
  std::size_t original_size = 0;
  fs::path blob;
};

bool read_file(const fs::path& p, std::string& out) {
  std::ifstream in(p, std::ios::binary);
  if (!in) return false;
  std::ostringstream ss;
  ss << in.rdbuf();
  out = ss.str();
  return true;
}

// Writes only when the content differs, so an unchanged interface does not
// make the executables relink.
bool write_if_changed(const fs::path& p, const std::string& content) {
  std::string old;
  if (read_file(p, old) && old == content) return true;
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << content;
  return static_cast<bool>(out);
}

bool compress(const std::string& in, std::string& out) {
  // Text compresses well at the top quality; big pictures barely compress at
  // all and would only slow the build down.
  int quality = in.size() > (1u << 20) ? 5 : BROTLI_MAX_QUALITY;
  out.resize(BrotliEncoderMaxCompressedSize(in.size()) + 64);
  std::size_t size = out.size();
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, in.size(),
                             reinterpret_cast<const std::uint8_t*>(in.data()), &size,
                             reinterpret_cast<std::uint8_t*>(out.data())))
    return false;
  out.resize(size);
  return true;
}

std::string asm_string(const std::string& s) {
  std::string out;
  for (char c : s) {
    if (c == '"' || c == '\\') out += '\\';
    out += c;
  }
  return out;
}

std::string cpp_string(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c >= 0x7f) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: embed_assets <dist folder> <output .cpp> <blob folder>\n";
    return 2;
  }
  fs::path dist = argv[1], output = argv[2], blobs = argv[3];
  std::error_code ec;
  fs::create_directories(blobs, ec);

  if (!fs::is_regular_file(dist / "index.html", ec)) {
    std::cerr << "embed_assets: " << (dist / "index.html").string()
              << " is missing: build the interface first (npm ci && npm run build in ui/)\n";
    return 1;
  }
  std::vector<Input> inputs;
  {
    for (const auto& entry : fs::recursive_directory_iterator(dist)) {
      if (!entry.is_regular_file()) continue;
      Input in;
      in.key = "/" + fs::relative(entry.path(), dist).generic_string();
      in.file = entry.path();
      inputs.push_back(std::move(in));
    }
  }
  std::sort(inputs.begin(), inputs.end(), [](const Input& a, const Input& b) { return a.key < b.key; });

  for (std::size_t i = 0; i < inputs.size(); ++i) {
    std::string raw, packed;
    if (!read_file(inputs[i].file, raw) || !compress(raw, packed)) {
      std::cerr << "embed_assets: cannot read or compress " << inputs[i].file << "\n";
      return 1;
    }
    inputs[i].original_size = raw.size();
    inputs[i].blob = fs::absolute(blobs / ("asset_" + std::to_string(i) + ".br"));
    if (!write_if_changed(inputs[i].blob, packed)) {
      std::cerr << "embed_assets: cannot write " << inputs[i].blob << "\n";
      return 1;
    }
  }

  // Perfect hash: the first seed under which no two keys share a slot.
  std::size_t slot_count = 1;
  while (slot_count < inputs.size() * 2) slot_count *= 2;
  std::uint64_t seed = 0;
  std::vector<std::int32_t> slots;
  for (;; ++seed) {
    slots.assign(slot_count, -1);
    bool clash = false;
    for (std::size_t i = 0; i < inputs.size() && !clash; ++i) {
      auto& slot = slots[tamber::platform::asset_key_hash(seed, inputs[i].key) % slot_count];
      if (slot >= 0) clash = true;
      else slot = static_cast<std::int32_t>(i);
    }
    if (!clash) break;
  }

  // The streams' hash goes into the source, so a changed stream of the same
  // size still recompiles the .incbin.
  std::uint64_t content_hash = 1469598103934665603ull;
  for (const auto& in : inputs) {
    std::string packed;
    read_file(in.blob, packed);
    content_hash = tamber::platform::asset_key_hash(content_hash, packed);
  }

  std::ostringstream src;
  src << "// Generated by embed_assets from the interface build. Do not edit.\n"
      << "// content " << content_hash << "\n"
      << "#include \"platform/embedded_assets.h\"\n\n";
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    src << "__asm__(\".section .rodata\\n.balign 16\\n"
        << "tamber_asset_" << i << ":\\n.incbin \\\"" << asm_string(inputs[i].blob.string()) << "\\\"\\n"
        << ".previous\\n\");\n"
        << "extern \"C\" const unsigned char tamber_asset_" << i << "[] __asm__(\"tamber_asset_" << i
        << "\");\n";
  }
  src << "\nnamespace tamber::platform {\nnamespace {\n";
  if (inputs.empty()) {
    src << "const EmbeddedAsset* const kEntries = nullptr;\nconst std::int32_t kSlots[1] = {-1};\n";
  } else {
    src << "const EmbeddedAsset kEntries[] = {\n";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
      std::string packed;
      read_file(inputs[i].blob, packed);
      src << "    {" << cpp_string(inputs[i].key) << ", tamber_asset_" << i << ", " << packed.size()
          << "u, " << inputs[i].original_size << "u},\n";
    }
    src << "};\nconst std::int32_t kSlots[] = {";
    for (std::size_t i = 0; i < slots.size(); ++i) src << (i ? ", " : "") << slots[i];
    src << "};\n";
  }
  src << "}  // namespace\n\nconst EmbeddedAssetTable& embedded_assets() {\n"
      << "  static const EmbeddedAssetTable table{kEntries, " << inputs.size() << "u, kSlots, "
      << (inputs.empty() ? 0 : slot_count) << "u, " << seed << "u};\n"
      << "  return table;\n}\n\n}  // namespace tamber::platform\n";
  if (!write_if_changed(output, src.str())) {
    std::cerr << "embed_assets: cannot write " << output << "\n";
    return 1;
  }
  return 0;
}
