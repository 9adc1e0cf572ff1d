/*
 * Builds one track record from a path, starting with what the file name gives and then overlaying
 * what the opened file holds. The name supplies a fallback title, the format and perhaps the
 * numbers. If the extension maps to a container and the file parses, audio properties are read
 * first and the items of a single tag after them, so a bit depth written in a tag counts only
 * where the stream gave none. Disc and track numbers are settled last, since folder and stem fill
 * only what the tag left open. A file that cannot be opened or parsed still yields a record made
 * from its path.
 */
#include "library/tag_reader.h"

#include <taglib/tfile.h>
#include <taglib/aiffproperties.h>
#include <taglib/audioproperties.h>
#include <taglib/flacproperties.h>
#include <taglib/mp4properties.h>
#include <taglib/mpegfile.h>
#include <taglib/wavproperties.h>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

#include "library/audio_probe.h"
#include "library/read_stream.h"
#include "library/tag_file.h"
#include "shared/source_tags.h"
#include "shared/text.h"

namespace tamber {
namespace {

using library::AudioFile;
using library::AudioFormat;
using library::ItemKind;
using library::TagItem;
using library::TagKind;

// Both views point into the name that was split, so that string must outlive them.
struct NameParts {
  std::string_view stem;
  // "song." has an empty extension, while "song" and ".flac" have none.
  std::optional<std::string_view> extension;  // after the last dot that is not the first character
};

// Only the last dot splits: "a.b.mp3" gives the stem "a.b" and the extension "mp3". For ".flac"
// the whole name is the stem.
NameParts split_name(std::string_view name) {
  const auto dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return {name, std::nullopt};
  return {name.substr(0, dot), name.substr(dot + 1)};
}

// Trailing slashes are dropped first, so "/a/b//" gives "b". The size check keeps a lone "/" from
// being stripped, and its name then comes out empty.
std::string_view file_name_of(std::string_view path) {
  while (path.size() > 1 && path.back() == '/') path.remove_suffix(1);
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The first item of the kind decides. If it has no text the answer is null, even when a later item
// of the same kind has some. The pointer is into the vector and lasts only as long as its items
// do.
const TagItem* first_of(const std::vector<TagItem>& items, ItemKind kind) {
  for (const auto& item : items) {
    if (item.kind == kind) return item.text ? &item : nullptr;
  }
  return nullptr;
}

std::optional<std::string> first_text(const std::vector<TagItem>& items, ItemKind kind) {
  const TagItem* item = first_of(items, kind);
  if (item == nullptr) return std::nullopt;
  return *item->text;
}

// The whole text must be an unsigned decimal number of 32 bits ("+" allowed).
std::optional<std::int64_t> whole_number(const std::optional<std::string>& text) {
  if (!text) return std::nullopt;
  std::string_view s = *text;
  // from_chars takes no plus sign, so one is removed here: "+7" gives 7, "++7" gives none.
  if (!s.empty() && s.front() == '+') s.remove_prefix(1);
  if (s.empty()) return std::nullopt;
  std::uint32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  // Requiring the end of the text rejects "3/12" and "3 "; the error code rejects a value such as
  // 4294967296, which does not fit 32 bits.
  if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
  return value;
}

// Takes the first four characters after leading white space, which must all be digits:
// "2021-05-03" gives 2021, "98" gives none. What follows them is not checked.
std::optional<std::int64_t> year_from(const std::string& text) {
  const std::string_view s = trim_leading_unicode_white_space(text);
  if (s.size() < 4) return std::nullopt;
  std::int64_t year = 0;
  for (int i = 0; i < 4; ++i) {
    if (s[i] < '0' || s[i] > '9') return std::nullopt;
    year = year * 10 + (s[i] - '0');
  }
  return year;
}

// Rounds the leading number to a whole BPM, reading a comma as a decimal point: "128,5 BPM" is
// kept as "128.5" and gives 129.
std::optional<std::int64_t> bpm_from(const std::string& text) {
  const std::string_view trimmed = trim_unicode_white_space(text);
  std::string kept;
  for (char c : trimmed) {
    if ((c >= '0' && c <= '9') || c == ',' || c == '.') {
      kept += c == ',' ? '.' : c;
    } else {
      break;
    }
  }
  double value = 0;
  const auto [end, ec] = std::from_chars(kept.data(), kept.data() + kept.size(), value);
  // A second separator stops the parse early, so "1,234.5" becomes "1.234.5" and is refused rather
  // than read as 1.234.
  if (kept.empty() || ec != std::errc() || end != kept.data() + kept.size()) return std::nullopt;
  if (!std::isfinite(value) || value <= 0) return std::nullopt;
  const double rounded = std::round(value);
  std::int64_t bpm;
  // As a double this literal is 2^63, one past the largest int64, and casting such a value would
  // be undefined. It is clamped instead.
  if (rounded >= 9223372036854775807.0) {
    bpm = std::numeric_limits<std::int64_t>::max();
  } else {
    bpm = static_cast<std::int64_t>(rounded);
  }
  // A positive value below one half, such as 0.4, rounds to 0 and counts as no BPM.
  if (bpm < 1) return std::nullopt;
  return bpm;
}

// Looks through custom items for a key naming a bit depth and takes the first run of digits in the
// value, so "24 bit" gives 24. An item that yields nothing usable is passed over and the search
// goes on.
std::optional<std::uint8_t> bit_depth_from_items(const std::vector<TagItem>& items) {
  for (const auto& item : items) {
    if (item.kind != ItemKind::custom || !item.text) continue;
    std::string key = lower_ascii(trim_unicode_white_space(item.key));
    // Spaces and hyphens become underscores, so "Bits Per Sample" and "bits-per-sample" both match
    // "bits_per_sample".
    for (char& c : key) {
      if (c == ' ' || c == '-') c = '_';
    }
    if (key != "bitdepth" && key != "bit_depth" && key != "bit_depths" && key != "bitspersample" &&
        key != "bits_per_sample") {
      continue;
    }
    const std::string_view value = trim_unicode_white_space(*item.text);
    std::size_t start = 0;
    while (start < value.size() && !(value[start] >= '0' && value[start] <= '9')) ++start;
    std::size_t end = start;
    while (end < value.size() && value[end] >= '0' && value[end] <= '9') ++end;
    if (start == end) continue;
    std::uint8_t depth = 0;
    const auto [p, ec] = std::from_chars(value.data() + start, value.data() + end, depth);
    // A run above 255 overflows the eight-bit value and is skipped here; 65 to 255 parse but fail
    // the range check below.
    if (ec != std::errc() || p != value.data() + end) continue;
    if (depth >= 1 && depth <= 64) return depth;
  }
  return std::nullopt;
}

bool is_source_item(const TagItem& item) {
  if (item.kind == ItemKind::keywords) return true;
  if (item.kind != ItemKind::custom) return false;
  const std::string k = lower_ascii(trim_unicode_white_space(item.key));
  return k == "tag" || k == "tags" || k == "source" || k == "keywords" || k == "media_source" ||
         k == "release_source";
}

// Unlike is_source_item, this accepts comments, and it leaves out the custom source keys.
bool is_vinyl_item(const TagItem& item) {
  if (item.kind == ItemKind::keywords || item.kind == ItemKind::comment) return true;
  if (item.kind != ItemKind::custom) return false;
  const std::string k = lower_ascii(trim_unicode_white_space(item.key));
  return k == "keywords" || k == "tags" || k == "tag";
}

// Makes two passes because the source list and the vinyl mark draw on different items. A comment
// can mark a vinyl rip without its words being offered to detect_source_tags.
void apply_source_tags(const std::vector<TagItem>& items, Track& track) {
  std::vector<std::string> texts;
  for (const auto& item : items) {
    if (!item.text || !is_source_item(item)) continue;
    for (auto piece : split_any(*item.text, "\n,/;|")) {
      piece = trim_unicode_white_space(piece);
      if (!piece.empty()) texts.emplace_back(piece);
    }
  }
  track.source_tags = detect_source_tags(texts);

  bool vinyl = false;
  for (const auto& item : items) {
    if (vinyl) break;
    if (!item.text || !is_vinyl_item(item)) continue;
    for (auto piece : split_any(*item.text, ",/;|")) {
      if (is_vinyl_piece_marker(lower_ascii(trim_unicode_white_space(piece)))) {
        vinyl = true;
        break;
      }
    }
  }
  if (!vinyl) return;
  track.is_vinyl_rip = true;
  // "vinyl" is appended only when no detected entry already says so, which keeps the list from
  // naming it twice.
  for (const auto& entry : track.source_tags) {
    if (is_vinyl_list_marker(entry)) return;
  }
  track.source_tags.emplace_back("vinyl");
}

void read_properties(AudioFile& file, Track& track) {
  if (file.format() == AudioFormat::adts) return;  // read by the caller
  const TagLib::AudioProperties* ap = file.file()->audioProperties();
  if (ap == nullptr) return;
  // The clamp matters because a negative length would wrap to a huge unsigned value. Division
  // drops the fraction: 215999 ms gives 215 seconds.
  track.duration_seconds = static_cast<std::uint64_t>(std::max(0, ap->lengthInMilliseconds()) / 1000);
  if (ap->sampleRate() > 0) track.sample_rate = static_cast<std::uint32_t>(ap->sampleRate());
  int bits = 0;
  // The base properties class has no bit depth, so the concrete type is probed. Types not listed
  // here leave bits at 0 and the depth unset.
  if (auto* p = dynamic_cast<const TagLib::FLAC::Properties*>(ap)) bits = p->bitsPerSample();
  else if (auto* w = dynamic_cast<const TagLib::RIFF::WAV::Properties*>(ap)) bits = w->bitsPerSample();
  else if (auto* a = dynamic_cast<const TagLib::RIFF::AIFF::Properties*>(ap)) bits = a->bitsPerSample();
  else if (auto* m = dynamic_cast<const TagLib::MP4::Properties*>(ap)) {
    // The AAC sample entry's sample size is a placeholder, not a bit depth.
    if (m->codec() == TagLib::MP4::Properties::ALAC) bits = m->bitsPerSample();
  }
  if (bits > 0 && bits <= 255) track.bit_depth = static_cast<std::uint8_t>(bits);
}

// Disc number from the nearest folder naming a disc ("CD2", "Disc 1").
std::optional<std::int64_t> folder_disc(std::string_view path) {
  std::string_view rest = path;
  // Each round drops the last path component, the file name first, and tests the folder then at
  // the end. For "/music/Album/CD2/01.flac" the first name tested is "CD2", which gives 2; without
  // a number there the search would climb to "Album".
  for (;;) {
    while (rest.size() > 1 && rest.back() == '/') rest.remove_suffix(1);
    const auto slash = rest.rfind('/');
    if (slash == std::string_view::npos) return std::nullopt;
    rest = rest.substr(0, slash);
    const std::string_view name = file_name_of(rest);
    if (name.empty() || name == "." || name == ".." || name == "/" ||
        !is_valid_utf8(name)) {
      // The root has been passed once nothing is left. Other unusable names are skipped and the
      // climb continues.
      if (rest.empty()) return std::nullopt;
      continue;
    }
    const std::string lowered = lower_ascii(name);
    for (std::string_view word : {"disc", "disk", "cd"}) {
      const auto at = lowered.find(word);
      if (at == std::string::npos) continue;
      // The number must follow the word directly or after white space: "Disc 1" gives 1, while
      // "Disco 1" leaves "o 1" and gives none. The view points into lowered, which lives for this
      // round only.
      std::string_view after = std::string_view(lowered).substr(at + word.size());
      if (auto n = parse_leading_integer(after)) return n;
    }
    if (rest.empty()) return std::nullopt;
  }
}

}  // namespace

// Advances the caller's view past leading white space and the digits, so parsing can resume there:
// "1-03 Song" returns 1 and leaves "-03 Song". Without digits only the white space is gone.
std::optional<std::int64_t> parse_leading_integer(std::string_view& text) {
  text = trim_leading_unicode_white_space(text);
  std::size_t end = 0;
  while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
  if (end == 0) return std::nullopt;
  std::int64_t value = 0;
  const auto [p, ec] = std::from_chars(text.data(), text.data() + end, value);
  // The digits are consumed even when their value overflows and none is returned.
  text.remove_prefix(end);
  if (ec != std::errc()) return std::nullopt;
  return value;
}

namespace {

// The audio file opened for reading, with the ADTS properties of an AAC stream.
struct OpenedAudio {
  // At most one of the two optionals below is set, as each belongs to a different format. With
  // neither, the properties come from TagLib.
  std::unique_ptr<AudioFile> file;
  std::optional<library::AdtsProperties> adts;
  std::optional<library::MpegLayerOneProperties> layer_one;
};

// Parses the opened file as the container its name gives; none when it holds
// no audio of that kind (no single ADTS frame, tags without a single MPEG
// frame).
std::optional<OpenedAudio> open_for_reading(std::unique_ptr<library::ReadStream> stream, AudioFormat format) {
  // TagLib looks for the first frame through the whole file.
  if (format == AudioFormat::mpeg && !library::has_mpeg_frame_near_start(*stream)) return std::nullopt;
  OpenedAudio opened;
  // The stream now belongs to the audio file, so later probes must reach it through stream().
  opened.file = AudioFile::open(std::move(stream), format);
  if (!opened.file) return std::nullopt;
  if (format == AudioFormat::adts) {
    opened.adts = library::read_adts_properties(opened.file->stream());
    if (!opened.adts) return std::nullopt;
  }
  if (format == AudioFormat::mpeg && static_cast<TagLib::MPEG::File*>(opened.file->file())->firstFrameOffset() < 0) {
    opened.layer_one = library::read_mpeg_layer_one_properties(opened.file->stream());
    if (!opened.layer_one) return std::nullopt;
  }
  return opened;
}

void read_audio_properties(OpenedAudio& opened, std::string_view extension, Track& track) {
  if (opened.adts) {
    track.duration_seconds = static_cast<std::uint64_t>(opened.adts->duration_seconds);
    track.sample_rate = opened.adts->sample_rate;
  } else if (opened.layer_one) {
    track.duration_seconds = static_cast<std::uint64_t>(opened.layer_one->duration_seconds);
    track.sample_rate = opened.layer_one->sample_rate;
  } else {
    read_properties(*opened.file, track);
  }
  // A second source for FLAC files: the stream info fills only the sample rate or bit depth still
  // missing, and never replaces a value already read.
  if (lower_ascii(extension) == "flac" && (!track.sample_rate || !track.bit_depth)) {
    if (auto info = library::read_flac_stream_info(opened.file->stream())) {
      if (!track.sample_rate) track.sample_rate = info->sample_rate;
      if (!track.bit_depth) track.bit_depth = info->bits_per_sample;
    }
  }
}

// The format's primary tag when the file has it, else the file's first tag.
std::optional<TagKind> tag_to_read(const AudioFile& file) {
  // One tag is chosen and read alone; fields it lacks are not filled from the others.
  const std::vector<TagKind> present = file.present_tags();
  const TagKind primary = library::primary_tag_kind(file.format());
  if (std::find(present.begin(), present.end(), primary) != present.end()) return primary;
  if (!present.empty()) return present.front();
  return std::nullopt;
}

// Either number can be missing on its own, and apply_numbers fills each separately.
struct Numbers {
  std::optional<std::int64_t> disc;
  std::optional<std::int64_t> track;
};

// The record's fields from the tag's items; answers the tag's disc and track
// numbers, which the location may still have to fill.
Numbers apply_items(const std::vector<TagItem>& items, Track& track) {
  // The title already holds a name-based fallback, so it is replaced only when the tag has one.
  // The fields below have no fallback and are assigned even when absent.
  if (auto title = first_text(items, ItemKind::title)) track.title = *title;
  track.artist = first_text(items, ItemKind::artist);
  track.album = first_text(items, ItemKind::album);
  track.album_artist = first_text(items, ItemKind::album_artist);
  track.genre = first_text(items, ItemKind::genre);
  Numbers numbers{whole_number(first_text(items, ItemKind::disc_number)),
                  whole_number(first_text(items, ItemKind::track_number))};

  // A year item with text settles the matter even if no year can be read from it. The recording
  // date is consulted only when there is no such text.
  if (first_of(items, ItemKind::year) != nullptr) {
    track.year = year_from(*first_text(items, ItemKind::year));
  } else if (auto date = first_text(items, ItemKind::recording_date)) {
    track.year = year_from(*date);
  }

  std::optional<std::string> bpm_text = first_text(items, ItemKind::bpm);
  // The integer field stands in only when the decimal text is missing, not when that text fails to
  // parse.
  if (!bpm_text) bpm_text = first_text(items, ItemKind::integer_bpm);
  if (bpm_text) track.bpm = bpm_from(*bpm_text);

  if (!track.bit_depth) track.bit_depth = bit_depth_from_items(items);
  apply_source_tags(items, track);
  return numbers;
}

// Disc and track numbers from a file stem: "3 Song" is track 3, "1-03 Song"
// (or with " ", "." or "_") disc 1 track 3.
Numbers numbers_from_stem(std::string_view stem) {
  Numbers numbers;
  auto first = parse_leading_integer(stem);
  if (!first) return numbers;
  std::optional<std::int64_t> second;
  // Exactly one separator is dropped before the second number. "1- 03" therefore gives disc 1
  // track 3, but in "1 - 03" a hyphen remains after the space, so the result is track 1 alone.
  if (!stem.empty() && (stem[0] == ' ' || stem[0] == '-' || stem[0] == '.' || stem[0] == '_')) {
    std::string_view after = stem.substr(1);
    second = parse_leading_integer(after);
  }
  if (second) {
    numbers.disc = first;
    numbers.track = second;
  } else {
    numbers.track = first;
  }
  return numbers;
}

// The tag's numbers win; a disc comes next from a folder naming one, then from
// the stem.
void apply_numbers(const Numbers& from_tag, const std::string& path, std::string_view stem, Track& track) {
  // Disc and track are chosen independently: with no tag numbers, "CD2/1-03 Song.mp3" gets disc 2
  // from the folder and track 3 from the stem.
  const Numbers from_stem = numbers_from_stem(stem);
  if (from_tag.disc) {
    track.disc_number = from_tag.disc;
  } else if (auto disc = folder_disc(path)) {
    track.disc_number = disc;
  } else {
    track.disc_number = from_stem.disc;
  }
  track.track_number = from_tag.track ? from_tag.track : from_stem.track;
}

}  // namespace

Track read_track_tags(const std::string& path) { return read_track_tags(path, nullptr); }

// When stamp is not null it is assigned whether or not the file can be parsed.
Track read_track_tags(const std::string& path, std::optional<library::FileStamp>* stamp) {
  Track track;
  track.id.assign(1, '0');  // (assigning the literal trips a GCC 12 -Wrestrict false alarm)
  track.path = utf8_lossy(path);

  const NameParts parts = split_name(file_name_of(path));
  const bool stem_valid = is_valid_utf8(parts.stem);
  // A stem that is not valid UTF-8 cannot serve as the title, so the lossy form of the whole path
  // is used.
  track.title = stem_valid ? std::string(parts.stem) : track.path;
  const bool ext_valid = parts.extension && is_valid_utf8(*parts.extension);
  // The format comes from the name alone and stays set even if the file does not open.
  if (ext_valid && !parts.extension->empty()) track.format = upper_unicode(*parts.extension);

  Numbers from_tag;
  const auto format = ext_valid ? library::audio_format_for_extension(*parts.extension) : std::nullopt;
  std::unique_ptr<library::ReadStream> stream = format ? library::ReadStream::open(path) : nullptr;
  // Must come before the next step, which moves the stream away. An open stream supplies its own
  // stamp; otherwise the path is stamped.
  if (stamp) *stamp = stream ? std::optional(stream->stamp()) : library::stamp_file(path);
  if (auto opened = stream ? open_for_reading(std::move(stream), *format) : std::nullopt) {
    // Runs before the tag items, because apply_items looks for a bit depth only if none is set
    // yet. The extension is present here, since a format is found only for a valid one.
    read_audio_properties(*opened, *parts.extension, track);
    if (auto kind = tag_to_read(*opened->file)) from_tag = apply_items(opened->file->items(*kind), track);
  }

  // Runs even when nothing was opened. An invalid stem is passed as empty and gives no numbers,
  // though a folder may still name the disc.
  apply_numbers(from_tag, path, stem_valid ? parts.stem : std::string_view(), track);
  return track;
}

}  // namespace tamber
