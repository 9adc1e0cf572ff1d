#pragma once
// The audio tag reader and writer as the library module sees it: a file opened
// through TagLib with its container chosen from the extension, the tags it
// carries on disk, and each tag as an ordered list of generic or custom items
// (internal to the library module).

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "library/audio_probe.h"

namespace TagLib {
class File;
class IOStream;
class Tag;
}  // namespace TagLib

namespace tamber::library {

enum class AudioFormat { mpeg, adts, flac, ogg_vorbis, ogg_opus, mp4, wav, aiff };
enum class TagKind { id3v2, id3v1, ape, vorbis_comments, mp4, riff_info, aiff_text };

enum class ItemKind {
  custom,  // a key the reader does not map to a generic kind
  other,   // a native field with a meaning not used here (encoder, pictures, ...)
  title,
  artist,
  album,
  album_artist,
  genre,
  bpm,          // decimal BPM text
  integer_bpm,  // ID3v2 TBPM, MP4 tmpo
  year,
  recording_date,
  track_number,
  disc_number,
  keywords,
  comment,
};

struct TagItem {
  ItemKind kind = ItemKind::other;
  std::string key;                  // native key or frame id; the custom key for custom items
  std::optional<std::string> text;  // none when the value is not text
};

// Container by extension, ASCII case ignored; none for extensions without one
// (alac among them).
std::optional<AudioFormat> audio_format_for_extension(std::string_view extension);
TagKind primary_tag_kind(AudioFormat format);

class AudioFile {
 public:
  // Opens and parses the file; none when it cannot be opened or parsed.
  // `read_only` opens without write access (scans); writers open read-write.
  static std::unique_ptr<AudioFile> open(const std::string& path, AudioFormat format,
                                         bool read_only);
  // The same over a stream the caller opened.
  static std::unique_ptr<AudioFile> open(std::unique_ptr<TagLib::IOStream> stream, AudioFormat format);
  ~AudioFile();
  AudioFile(const AudioFile&) = delete;
  AudioFile& operator=(const AudioFile&) = delete;

  AudioFormat format() const { return format_; }
  TagLib::File* file() const { return file_.get(); }
  // The open file, for the readers of what TagLib leaves out.
  TagLib::IOStream& stream() const { return *stream_; }

  // Tags present in the file on disk, in the file's tag-list order.
  std::vector<TagKind> present_tags() const;
  // The items of one tag, in the tag's order.
  std::vector<TagItem> items(TagKind kind) const;

  // The tag a writer edits: the primary kind when present, else the first
  // present tag, else a new tag of the primary kind.
  TagKind ensure_primary_tag();

  // Field edits on one tag, as the writers need them.
  void set_bpm(TagKind kind, std::optional<long long> bpm);
  void set_genre(TagKind kind, const std::optional<std::string>& genre);
  void set_source_tags(TagKind kind, const std::optional<std::string>& joined);

  // Saves every tag in place: nothing stripped, ID3v2.4, no ID3v1 added.
  bool save();

 private:
  AudioFile(AudioFormat format, std::unique_ptr<TagLib::IOStream> stream, std::unique_ptr<TagLib::File> file);
  TagLib::Tag* native_tag(TagKind kind, bool create) const;

  AudioFormat format_;
  // The stream must outlive the file object that reads from it.
  std::unique_ptr<TagLib::IOStream> stream_;
  std::unique_ptr<TagLib::File> file_;
  std::vector<AiffTextChunk> aiff_text_;
  std::vector<TagKind> created_;
};

}  // namespace tamber::library
