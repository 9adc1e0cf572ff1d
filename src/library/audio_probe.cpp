#include "library/audio_probe.h"

#include <taglib/tiostream.h>

#include <array>
#include <cstring>
#include <utility>

#include "library/read_stream.h"
#include "shared/text.h"

namespace tamber::library {
namespace {

// Reads exactly n bytes at `at`.
bool read_exact(TagLib::IOStream& in, std::uint64_t at, unsigned char* buf, std::size_t n) {
  if (n == 0) return true;
  in.seek(static_cast<long>(at), TagLib::IOStream::Beginning);
  const TagLib::ByteVector got = in.readBlock(static_cast<unsigned long>(n));
  if (got.size() != n) return false;
  std::memcpy(buf, got.data(), n);
  return true;
}

std::uint32_t be32(const unsigned char* p) {
  return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
         std::uint32_t{p[3]};
}

// AIFF texts are meant to be ASCII; take UTF-8 when it is valid, else Latin-1.
std::string chunk_text(const std::vector<unsigned char>& data) {
  std::string raw(data.begin(), data.end());
  while (!raw.empty() && raw.back() == '\0') raw.pop_back();
  if (is_valid_utf8(raw)) return raw;
  std::string out;
  for (unsigned char c : raw) {
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The body of the first metadata block of the given type in a FLAC file;
// none when the file is not FLAC, is cut short or has no such block.
std::optional<std::string> read_flac_block(TagLib::IOStream& in, int wanted_type) {
  unsigned char marker[4];
  if (!read_exact(in, 0, marker, 4) || std::memcmp(marker, "fLaC", 4) != 0) return std::nullopt;
  std::uint64_t at = 4;
  for (;;) {
    unsigned char header[4];
    if (!read_exact(in, at, header, 4)) return std::nullopt;
    const bool last = (header[0] & 0x80) != 0;
    const int type = header[0] & 0x7F;
    const std::size_t length = (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
    at += 4;
    if (type == wanted_type) {
      std::string body(length, '\0');
      if (!read_exact(in, at, reinterpret_cast<unsigned char*>(body.data()), body.size())) return std::nullopt;
      return body;
    }
    if (last) return std::nullopt;
    at += length;
  }
}

template <class F>
auto with_file(const std::string& path, F&& read) -> decltype(read(std::declval<TagLib::IOStream&>())) {
  auto in = ReadStream::open(path);
  if (!in) return {};
  return read(*in);
}

}  // namespace

std::optional<FlacStreamInfo> read_flac_stream_info(TagLib::IOStream& in) {
  const auto block = read_flac_block(in, 0);
  if (!block || block->size() < 18) return std::nullopt;
  std::uint64_t n = 0;
  for (int i = 0; i < 8; ++i) n = (n << 8) | static_cast<unsigned char>((*block)[10 + i]);
  FlacStreamInfo info;
  const auto rate = static_cast<std::uint32_t>(n >> 44);
  if (rate != 0) info.sample_rate = rate;
  const auto bits_field = static_cast<unsigned>((n >> 36) & 31);
  if (bits_field != 0) info.bits_per_sample = static_cast<std::uint8_t>(bits_field + 1);
  return info;
}

std::optional<VorbisEntries> parse_vorbis_comment(const std::string& bytes) {
  std::size_t at = 0;
  auto le32 = [&](std::uint32_t& out) {
    if (bytes.size() - at < 4) return false;
    const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
    out = std::uint32_t{p[0]} | (std::uint32_t{p[1]} << 8) | (std::uint32_t{p[2]} << 16) |
          (std::uint32_t{p[3]} << 24);
    at += 4;
    return true;
  };
  std::uint32_t vendor = 0;
  if (!le32(vendor) || bytes.size() - at < vendor) return std::nullopt;
  at += vendor;
  std::uint32_t count = 0;
  if (!le32(count)) return std::nullopt;
  VorbisEntries out;
  for (std::uint32_t i = 0; i < count; ++i) {
    std::uint32_t len = 0;
    if (!le32(len) || bytes.size() - at < len) return std::nullopt;
    const std::string_view entry(bytes.data() + at, len);
    at += len;
    const auto eq = entry.find('=');
    if (eq == std::string_view::npos || eq == 0) continue;
    out.emplace_back(std::string(entry.substr(0, eq)), std::string(entry.substr(eq + 1)));
  }
  return out;
}

std::optional<VorbisEntries> read_flac_vorbis_comment(TagLib::IOStream& in) {
  const auto block = read_flac_block(in, 4);
  if (!block) return std::nullopt;
  return parse_vorbis_comment(*block);
}

std::optional<AdtsProperties> read_adts_properties(TagLib::IOStream& in) {
  static constexpr std::array<std::uint32_t, 13> kRates{96000, 88200, 64000, 48000, 44100,
                                                        32000, 24000, 22050, 16000, 12000,
                                                        11025, 8000,  7350};
  std::uint64_t offset = 0;
  // Leading ID3v2 tags (possibly several).
  for (;;) {
    unsigned char h[10];
    if (!read_exact(in, offset, h, 10)) break;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') break;
    const std::uint64_t size = (std::uint64_t{h[6] & 0x7Fu} << 21) | (std::uint64_t{h[7] & 0x7Fu} << 14) |
                               (std::uint64_t{h[8] & 0x7Fu} << 7) | std::uint64_t{h[9] & 0x7Fu};
    offset += 10 + size + ((h[5] & 0x10) ? 10 : 0);
  }
  std::uint64_t samples = 0;
  std::uint32_t rate = 0;
  bool found = false;
  for (;;) {
    unsigned char h[7];
    if (!read_exact(in, offset, h, 7)) break;
    // Sync word, and layer bits that must be zero for ADTS.
    if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) break;
    const unsigned index = (h[2] >> 2) & 0x0F;
    if (index >= kRates.size()) break;
    const std::uint64_t frame_length =
        (std::uint64_t{h[3] & 0x03u} << 11) | (std::uint64_t{h[4]} << 3) | (std::uint64_t{h[5]} >> 5);
    if (frame_length < 7) break;
    if (!found) rate = kRates[index];
    found = true;
    samples += 1024u * (static_cast<unsigned>(h[6] & 0x03) + 1u);
    offset += frame_length;
  }
  if (!found) return std::nullopt;
  AdtsProperties p;
  p.sample_rate = rate;
  p.duration_seconds = static_cast<double>(samples) / rate;
  return p;
}

std::vector<AiffTextChunk> read_aiff_text_chunks(TagLib::IOStream& in) {
  std::vector<AiffTextChunk> out;
  unsigned char form[12];
  if (!read_exact(in, 0, form, 12) || form[0] != 'F' || form[1] != 'O' || form[2] != 'R' ||
      form[3] != 'M') {
    return out;
  }
  const std::string kind(reinterpret_cast<char*>(form + 8), 4);
  if (kind != "AIFF" && kind != "AIFC") return out;
  const std::uint64_t form_end = 8 + std::uint64_t{be32(form + 4)};
  std::uint64_t offset = 12;
  while (offset + 8 <= form_end) {
    unsigned char h[8];
    if (!read_exact(in, offset, h, 8)) break;
    const std::string id(reinterpret_cast<char*>(h), 4);
    const std::uint32_t size = be32(h + 4);
    if (id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ") {
      // Text chunks are short; refuse absurd sizes rather than allocate them.
      if (size > (1u << 20)) break;
      std::vector<unsigned char> data(size);
      if (!read_exact(in, offset + 8, data.data(), size)) break;
      out.push_back({id, chunk_text(data)});
    }
    offset += 8 + std::uint64_t{size} + (size & 1);
  }
  return out;
}

std::optional<FlacStreamInfo> read_flac_stream_info(const std::string& path) {
  return with_file(path, [](TagLib::IOStream& in) { return read_flac_stream_info(in); });
}
std::optional<VorbisEntries> read_flac_vorbis_comment(const std::string& path) {
  return with_file(path, [](TagLib::IOStream& in) { return read_flac_vorbis_comment(in); });
}
std::optional<AdtsProperties> read_adts_properties(const std::string& path) {
  return with_file(path, [](TagLib::IOStream& in) { return read_adts_properties(in); });
}
std::vector<AiffTextChunk> read_aiff_text_chunks(const std::string& path) {
  return with_file(path, [](TagLib::IOStream& in) { return read_aiff_text_chunks(in); });
}

}  // namespace tamber::library
