/*
 * Decodes audio headers and text fields straight from bytes, on top of TagLib's stream class.
 * Every read seeks to an absolute offset first, so the functions don't depend on the stream
 * position they are given. The FLAC readers walk the metadata blocks, the MPEG and ADTS readers
 * skip ID3v2 tags and then search a limited window for a first frame, and the AIFF reader steps
 * through chunks. Input of another format gives an empty result rather than an error. The path
 * overloads open the file and pass it to the stream versions.
 */
#include "library/audio_probe.h"

#include <taglib/tiostream.h>

#include <algorithm>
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
      // Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes two
      // UTF-8 bytes: 0xE9 gives 0xC3 0xA9.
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
    // The top bit marks the last block and the other seven give the type; the next three bytes are
    // a big-endian body length, so 00 00 22 means 34 bytes.
    const bool last = (header[0] & 0x80) != 0;
    const int type = header[0] & 0x7F;
    const std::size_t length = (std::size_t{header[1]} << 16) | (std::size_t{header[2]} << 8) | header[3];
    at += 4;
    if (type == wanted_type) {
      std::string body(length, '\0');
      if (!read_exact(in, at, reinterpret_cast<unsigned char*>(body.data()), body.size())) return std::nullopt;
      return body;
    }
    // An unwanted block is stepped over without reading its body. The offset grows by at least the
    // 4 header bytes per round, so the loop ends at the last block or at the first failed read.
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
  // Bytes 10 to 17 hold, from the top, 20 bits of sample rate, 3 of channels less one, 5 of bit
  // depth less one and 36 of sample count. With 0A C4 42 F0 in front, the shift by 44 gives
  // 0x0AC44 = 44100, and the shift by 36 masked with 31 gives 15, so 16 bits.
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
    // `at` never passes the size, so the subtraction can't wrap; the length checks below likewise
    // compare with what is left before moving on.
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
  // The count isn't used to reserve memory: an oversized one just runs out of bytes, and then the
  // whole structure is refused, including entries already parsed.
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

namespace {

constexpr std::array<std::uint32_t, 13> kAdtsRates{96000, 88200, 64000, 48000, 44100, 32000, 24000,
                                                   22050, 16000, 12000, 11025, 8000,  7350};

// The offset after the leading ID3v2 tags (possibly several).
std::uint64_t skip_id3v2_tags(TagLib::IOStream& in) {
  std::uint64_t offset = 0;
  for (;;) {
    unsigned char h[10];
    if (!read_exact(in, offset, h, 10)) return offset;
    if (h[0] != 'I' || h[1] != 'D' || h[2] != '3') return offset;
    // Tag sizes use 7 bits per byte: 00 00 02 01 is 2 * 128 + 1 = 257. The size leaves out the
    // 10-byte header and the optional 10-byte footer that flag 0x10 announces, so both are added.
    const std::uint64_t size = (std::uint64_t{h[6] & 0x7Fu} << 21) | (std::uint64_t{h[7] & 0x7Fu} << 14) |
                               (std::uint64_t{h[8] & 0x7Fu} << 7) | std::uint64_t{h[9] & 0x7Fu};
    offset += 10 + size + ((h[5] & 0x10) ? 10 : 0);
  }
}

// The length of the ADTS frame whose header starts at `h` (7 bytes); 0 when
// it is none.
std::uint64_t adts_frame_length(const unsigned char* h) {
  // Sync word, and layer bits that must be zero for ADTS.
  if (h[0] != 0xFF || (h[1] & 0xF6) != 0xF0) return 0;
  if (((h[2] >> 2) & 0x0F) >= kAdtsRates.size()) return 0;
  // A 13-bit length spread over three bytes, header included: low bits 0 in h[3], then 0x2E and
  // 0x7F, give 46 * 8 + 3 = 371. Less than 7 couldn't hold the header, and refusing it keeps a
  // frame walk moving forward.
  const std::uint64_t length =
      (std::uint64_t{h[3] & 0x03u} << 11) | (std::uint64_t{h[4]} << 3) | (std::uint64_t{h[5]} >> 5);
  return length < 7 ? 0 : length;
}

bool is_mpeg_audio_header(const unsigned char* h) {
  return h[0] == 0xFF && (h[1] & 0xE0) == 0xE0 && ((h[1] >> 3) & 0x03) != 1 && ((h[1] >> 1) & 0x03) != 0 &&
         (h[2] >> 4) != 0x0F && ((h[2] >> 2) & 0x03) != 0x03;
}

// The first offset at or after `from`, within the window, where `header` (which
// sees at least `need` bytes) holds. Read in small steps: the first frame is
// nearly always right after the tags, and a scan reads thousands of files.
template <class Header>
std::optional<std::uint64_t> find_header(TagLib::IOStream& in, std::uint64_t from, std::size_t need,
                                         const Header& header) {
  std::size_t step = 4096;
  std::vector<unsigned char> bytes;
  for (std::uint64_t chunk = from; chunk - from <= kFirstFrameWindow;) {
    in.seek(static_cast<long>(chunk), TagLib::IOStream::Beginning);
    // Reads `need` bytes beyond the step so that a header straddling two chunks is seen whole.
    // Offsets from `step` on are left to the next chunk, so none is tested twice.
    const TagLib::ByteVector got = in.readBlock(static_cast<unsigned long>(step + need));
    bytes.assign(got.begin(), got.end());
    for (std::size_t at = 0; at + need <= bytes.size() && at < step; ++at) {
      if (chunk + at - from > kFirstFrameWindow) return std::nullopt;
      if (header(bytes.data() + at, chunk + at)) return chunk + at;
    }
    if (bytes.size() < step + need) return std::nullopt;  // the end of the file
    chunk += step;
    step = std::min<std::size_t>(step * 4, 1 << 18);
  }
  return std::nullopt;
}

// The first ADTS frame at or after `from` within the window, as decoders find
// it past junk: a header whose frame is followed by another header or by the
// end of the file.
std::optional<std::uint64_t> find_first_adts_frame(TagLib::IOStream& in, std::uint64_t from) {
  const auto file_end = static_cast<std::uint64_t>(std::max(0L, in.length()));
  return find_header(in, from, 7, [&](const unsigned char* h, std::uint64_t at) {
    const std::uint64_t length = adts_frame_length(h);
    if (length == 0) return false;
    if (at == from) return true;  // right after the tags: no junk to be fooled by
    unsigned char next[7];
    return at + length == file_end || (read_exact(in, at + length, next, 7) && adts_frame_length(next) != 0);
  });
}

struct LayerOneHeader {
  unsigned version = 0;  // 3 MPEG-1, 2 MPEG-2, 0 MPEG-2.5
  std::uint32_t sample_rate = 0;
  std::uint32_t bitrate = 0;  // bits per second
  std::uint64_t frame_length = 0;
};

std::optional<LayerOneHeader> layer_one_header(const unsigned char* h) {
  static constexpr std::array<std::uint32_t, 15> kMpeg1{0,   32,  64,  96,  128, 160, 192, 224,
                                                        256, 288, 320, 352, 384, 416, 448};
  static constexpr std::array<std::uint32_t, 15> kMpeg2{0,   32,  48,  56,  64,  80,  96, 112,
                                                        128, 144, 160, 176, 192, 224, 256};
  static constexpr std::array<std::uint32_t, 3> kRates{44100, 48000, 32000};
  if (h[0] != 0xFF || (h[1] & 0xE0) != 0xE0 || ((h[1] >> 1) & 0x03) != 0x03) return std::nullopt;
  LayerOneHeader out;
  out.version = (h[1] >> 3) & 0x03;
  const unsigned bitrate_index = h[2] >> 4;
  const unsigned rate_index = (h[2] >> 2) & 0x03;
  if (out.version == 1 || bitrate_index == 0 || bitrate_index == 0x0F || rate_index == 0x03) return std::nullopt;
  out.bitrate = (out.version == 3 ? kMpeg1 : kMpeg2)[bitrate_index] * 1000;
  out.sample_rate = kRates[rate_index] >> (out.version == 3 ? 0 : out.version == 2 ? 1 : 2);
  const unsigned padding = (h[2] >> 1) & 0x01;
  out.frame_length = (12ull * out.bitrate / out.sample_rate + padding) * 4;
  return out;
}

}  // namespace

std::optional<MpegLayerOneProperties> read_mpeg_layer_one_properties(TagLib::IOStream& in) {
  auto file_end = static_cast<std::uint64_t>(std::max(0L, in.length()));
  unsigned char tail[3];
  // A trailing 128-byte ID3v1 tag is cut off, so that the last frame can end exactly at `file_end`
  // and the tag doesn't add to the duration.
  if (file_end >= 128 && read_exact(in, file_end - 128, tail, 3) && std::memcmp(tail, "TAG", 3) == 0) file_end -= 128;
  std::optional<LayerOneHeader> first_header;
  // The callback leaves its latest parse in `first_header`; the search stops at the first accepted
  // header, so after a hit it describes that frame. After a miss it may hold a refused candidate,
  // hence the check of `first`.
  const auto first = find_header(in, skip_id3v2_tags(in), 4, [&](const unsigned char* h, std::uint64_t at) {
    first_header = layer_one_header(h);
    if (!first_header) return false;
    // The next frame must follow, of the same stream, unless this one ends the file.
    const std::uint64_t next = at + first_header->frame_length;
    if (next == file_end) return true;
    unsigned char following[4];
    if (next > file_end || !read_exact(in, next, following, 4)) return false;
    const auto second = layer_one_header(following);
    return second && second->version == first_header->version && second->sample_rate == first_header->sample_rate;
  });
  if (!first) return std::nullopt;
  MpegLayerOneProperties p;
  p.sample_rate = first_header->sample_rate;
  // The first frame's bitrate stands for the whole stream: 4800000 bytes at 384000 bit/s last 100
  // s. Bitrate index 0 was refused, so the divisor isn't zero.
  p.duration_seconds = static_cast<double>(file_end - *first) * 8.0 / first_header->bitrate;
  return p;
}

bool has_mpeg_frame_near_start(TagLib::IOStream& in) {
  return find_header(in, skip_id3v2_tags(in), 4,
                     [](const unsigned char* h, std::uint64_t) { return is_mpeg_audio_header(h); })
      .has_value();
}

std::optional<AdtsProperties> read_adts_properties(TagLib::IOStream& in) {
  const auto first = find_first_adts_frame(in, skip_id3v2_tags(in));
  if (!first) return std::nullopt;
  std::uint64_t offset = *first;
  std::uint64_t samples = 0;
  std::uint32_t rate = 0;
  bool found = false;
  // The walk ends at the first position without a frame header, such as a trailing tag or the end
  // of the file. Frame bodies aren't read, and the first frame's rate stands for all.
  for (;;) {
    unsigned char h[7];
    if (!read_exact(in, offset, h, 7)) break;
    const std::uint64_t frame_length = adts_frame_length(h);
    if (frame_length == 0) break;
    if (!found) rate = kAdtsRates[(h[2] >> 2) & 0x0F];
    found = true;
    // The low two bits of h[6] hold the number of 1024-sample blocks less one. 441 frames of one
    // block at 44100 Hz make 451584 samples, 10.24 s.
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
    // Other chunks, sound data among them, are skipped by their size. The breaks below keep the
    // texts already found.
    if (id == "NAME" || id == "AUTH" || id == "ANNO" || id == "(c) ") {
      // Text chunks are short; refuse absurd sizes rather than allocate them.
      if (size > (1u << 20)) break;
      std::vector<unsigned char> data(size);
      if (!read_exact(in, offset + 8, data.data(), size)) break;
      out.push_back({id, chunk_text(data)});
    }
    // Chunks are padded to an even length, and the pad byte isn't in the size: 5 bytes of text
    // move the offset by 8 + 5 + 1 = 14.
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
