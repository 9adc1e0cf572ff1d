#pragma once
// Readers for the bits of audio files that the tag library leaves out: the FLAC
// stream-info fallback, ADTS AAC properties and the AIFF text chunks (internal
// to the library module). Each reads from a stream the caller already has
// open, or opens the file at a path for itself.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace TagLib {
class IOStream;
}

namespace tamber::library {

struct FlacStreamInfo {
  std::optional<std::uint32_t> sample_rate;  // none when the stored value is 0
  std::optional<std::uint8_t> bits_per_sample;  // none when the stored field is 0
};
// Reads the STREAMINFO block from the start of a FLAC file; none when the file
// does not begin with "fLaC", the block is missing or short, or a read fails.
std::optional<FlacStreamInfo> read_flac_stream_info(TagLib::IOStream& in);
std::optional<FlacStreamInfo> read_flac_stream_info(const std::string& path);

struct AdtsProperties {
  double duration_seconds = 0;
  std::uint32_t sample_rate = 0;
};
// How far past the leading ID3v2 tags the first audio frame is looked for.
// Decoders skip junk there; a file whose first frame lies further, or that has
// none (a file of zeros), holds no audio for us, so that one bad file never
// makes a scan read it through.
inline constexpr std::uint64_t kFirstFrameWindow = 1 << 20;

// Walks the ADTS frames from the first one after any leading ID3v2 tags (junk
// between them skipped); none when no frame is found within the window.
std::optional<AdtsProperties> read_adts_properties(TagLib::IOStream& in);
// Whether an MPEG audio frame header starts within the window after any
// leading ID3v2 tags.
bool has_mpeg_frame_near_start(TagLib::IOStream& in);

// MPEG Layer I, for the streams TagLib finds no frame in: without a checksum
// a Layer I header begins with two 0xFF bytes, which TagLib never takes for a
// frame. The first frame within the window that the next one follows;
// duration from the stream's length at its bitrate.
struct MpegLayerOneProperties {
  double duration_seconds = 0;
  std::uint32_t sample_rate = 0;
};
std::optional<MpegLayerOneProperties> read_mpeg_layer_one_properties(TagLib::IOStream& in);
std::optional<AdtsProperties> read_adts_properties(const std::string& path);

// One text chunk of an AIFF file: NAME, AUTH, ANNO or "(c) ", in file order.
struct AiffTextChunk {
  std::string id;
  std::string text;
};
std::vector<AiffTextChunk> read_aiff_text_chunks(TagLib::IOStream& in);
std::vector<AiffTextChunk> read_aiff_text_chunks(const std::string& path);

// The "KEY=value" entries of a Vorbis comment structure (vendor string, count,
// entries), in stored order; none when the bytes do not hold one.
using VorbisEntries = std::vector<std::pair<std::string, std::string>>;
std::optional<VorbisEntries> parse_vorbis_comment(const std::string& bytes);
// The VORBIS_COMMENT block of a FLAC file that begins with "fLaC".
std::optional<VorbisEntries> read_flac_vorbis_comment(TagLib::IOStream& in);
std::optional<VorbisEntries> read_flac_vorbis_comment(const std::string& path);

}  // namespace tamber::library
