/*
 * Finds the cover picture for a track and returns it as a data URL with a note of where it came
 * from. The search first looks for an image file with a known name in the track's folder and opens
 * the audio file only if there is none. For embedded art, one tag is chosen from those present,
 * and a switch on the file format takes the first picture from that tag. Finding nothing is an
 * empty result; failing to list the folder or to read a matching image is an error.
 */
#include "library/cover_art.h"

#include "shared/base64.h"


#include <taglib/apetag.h>
#include <taglib/attachedpictureframe.h>
#include <taglib/flacfile.h>
#include <taglib/flacpicture.h>
#include <taglib/id3v2tag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/opusfile.h>
#include <taglib/vorbisfile.h>
#include <taglib/xiphcomment.h>
#include <taglib/aifffile.h>
#include <taglib/wavfile.h>

#include <algorithm>
#include <array>
#include <filesystem>
#include <cerrno>
#include <cstdio>
#include <system_error>

#include "library/tag_file.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber {

namespace {

namespace fs = std::filesystem;
using library::AudioFile;
using library::AudioFormat;
using library::TagKind;

constexpr std::array<std::string_view, 6> kSidecarStems{"cover", "folder", "front", "album", "albumart", "artwork"};
constexpr std::array<std::string_view, 4> kSidecarExtensions{"jpg", "jpeg", "png", "webp"};

std::string_view sidecar_mime(std::string_view extension) {
  if (extension == "webp") return "image/webp";
  if (extension == "png") return "image/png";
  return "image/jpeg";
}

// Media type from the image format a tag declares; JPEG when unknown.
std::string embedded_mime(std::string declared) {
  // Tags may declare a media type or a bare format name, in any case, so "PNG" and "image/png"
  // both give image/png.
  declared = lower_ascii(trim_unicode_white_space(declared));
  if (declared == "image/png" || declared == "png") return "image/png";
  if (declared == "image/tiff" || declared == "tiff") return "image/tiff";
  if (declared == "image/bmp" || declared == "bmp") return "image/bmp";
  if (declared == "image/gif" || declared == "gif") return "image/gif";
  return "image/jpeg";
}

struct Picture {
  std::string mime;
  std::string bytes;
};

std::string bytes_of(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

std::optional<Picture> first_id3v2_picture(TagLib::ID3v2::Tag* tag) {
  if (tag == nullptr) return std::nullopt;
  // The first picture frame wins whatever its picture type, so a front cover stored second isn't
  // preferred.
  for (auto* frame : tag->frameList("APIC")) {
    auto* pic = dynamic_cast<TagLib::ID3v2::AttachedPictureFrame*>(frame);
    if (pic != nullptr) return Picture{embedded_mime(pic->mimeType().to8Bit(true)), bytes_of(pic->picture())};
  }
  return std::nullopt;
}

std::optional<Picture> first_flac_picture(const TagLib::List<TagLib::FLAC::Picture*>& pictures) {
  for (auto* pic : pictures)
    if (pic != nullptr) return Picture{embedded_mime(pic->mimeType().to8Bit(true)), bytes_of(pic->data())};
  return std::nullopt;
}

std::optional<Picture> first_xiph_picture(TagLib::Ogg::XiphComment* tag) {
  if (tag == nullptr) return std::nullopt;
  return first_flac_picture(tag->pictureList());
}

std::optional<Picture> first_mp4_picture(TagLib::MP4::Tag* tag) {
  if (tag == nullptr || !tag->contains("covr")) return std::nullopt;
  for (const auto& art : tag->item("covr").toCoverArtList()) {
    std::string mime = "image/jpeg";
    switch (art.format()) {
      case TagLib::MP4::CoverArt::PNG: mime = "image/png"; break;
      case TagLib::MP4::CoverArt::BMP: mime = "image/bmp"; break;
      case TagLib::MP4::CoverArt::GIF: mime = "image/gif"; break;
      default: break;
    }
    // Returns on the first round; the loop form covers an empty list, which falls through to none.
    return Picture{mime, bytes_of(art.data())};
  }
  return std::nullopt;
}

// APE pictures are binary "Cover Art (...)" items: a file name, a NUL, then
// the image; they declare no format.
std::optional<Picture> first_ape_picture(TagLib::APE::Tag* tag) {
  if (tag == nullptr) return std::nullopt;
  for (const auto& [key, item] : tag->itemListMap()) {
    // Upper-casing the key makes the match independent of case. An item without the NUL after its
    // file name is passed over and the search goes on.
    if (item.type() != TagLib::APE::Item::Binary || !key.upper().startsWith("COVER ART")) continue;
    const TagLib::ByteVector value = item.binaryData();
    const int nul = value.find('\0');
    if (nul < 0) continue;
    // For a value starting with "a.jpg" and a NUL, the NUL is at 5 and the image begins at 6.
    return Picture{"image/jpeg", bytes_of(value.mid(static_cast<unsigned>(nul) + 1))};
  }
  return std::nullopt;
}

// The casts rely on AudioFile having opened the class that belongs to its format; ADTS files share
// the MPEG one. Where a format can hold several tags `kind` picks among them, while the Ogg and
// MP4 cases ignore it.
std::optional<Picture> first_picture(AudioFile& audio, TagKind kind) {
  TagLib::File* file = audio.file();
  switch (audio.format()) {
    case AudioFormat::mpeg:
    case AudioFormat::adts: {
      auto* f = static_cast<TagLib::MPEG::File*>(file);
      if (kind == TagKind::id3v2) return first_id3v2_picture(f->ID3v2Tag());
      if (kind == TagKind::ape) return first_ape_picture(f->APETag());
      return std::nullopt;
    }
    case AudioFormat::flac: {
      auto* f = static_cast<TagLib::FLAC::File*>(file);
      if (kind == TagKind::id3v2) return first_id3v2_picture(f->ID3v2Tag());
      if (kind != TagKind::vorbis_comments) return std::nullopt;
      // FLAC keeps its pictures in metadata blocks that belong with the
      // comment block; a picture field inside the comments comes after them.
      if (auto pic = first_flac_picture(f->pictureList())) return pic;
      return first_xiph_picture(f->xiphComment());
    }
    case AudioFormat::ogg_vorbis:
      return first_xiph_picture(static_cast<TagLib::Ogg::Vorbis::File*>(file)->tag());
    case AudioFormat::ogg_opus:
      return first_xiph_picture(static_cast<TagLib::Ogg::Opus::File*>(file)->tag());
    case AudioFormat::mp4:
      return first_mp4_picture(static_cast<TagLib::MP4::File*>(file)->tag());
    case AudioFormat::wav:
      if (kind == TagKind::id3v2) return first_id3v2_picture(static_cast<TagLib::RIFF::WAV::File*>(file)->ID3v2Tag());
      return std::nullopt;
    case AudioFormat::aiff:
      if (kind == TagKind::id3v2) return first_id3v2_picture(static_cast<TagLib::RIFF::AIFF::File*>(file)->tag());
      return std::nullopt;
  }
  return std::nullopt;
}

std::optional<CoverArt> embedded_cover_art(const std::string& track_path) {
  const fs::path path(track_path);
  const std::string extension = path.extension().string();
  if (extension.size() < 2) return std::nullopt;
  const auto format = library::audio_format_for_extension(std::string_view(extension).substr(1));
  if (!format) return std::nullopt;
  auto audio = AudioFile::open(track_path, *format, true);
  if (!audio) return std::nullopt;

  std::vector<TagKind> present = audio->present_tags();
  // A FLAC file may hold picture blocks without a comment block. The present tags alone wouldn't
  // lead to them, so the comment kind is put in front, through which first_picture reaches the
  // blocks.
  if (*format == AudioFormat::flac &&
      std::find(present.begin(), present.end(), TagKind::vorbis_comments) == present.end() &&
      !static_cast<TagLib::FLAC::File*>(audio->file())->pictureList().isEmpty())
    present.insert(present.begin(), TagKind::vorbis_comments);
  if (present.empty()) return std::nullopt;
  const TagKind primary = library::primary_tag_kind(*format);
  // The format's primary tag is used if present, else the first one listed. Pictures in other tags
  // aren't tried: a primary tag without art means no embedded cover.
  const TagKind kind =
      std::find(present.begin(), present.end(), primary) != present.end() ? primary : present.front();
  auto picture = first_picture(*audio, kind);
  if (!picture) return std::nullopt;
  return CoverArt{image_data_url(picture->mime, picture->bytes), "embedded"};
}

Result<std::string> read_whole_file(const fs::path& path) {
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f == nullptr) return Error(std::error_code(errno, std::generic_category()).message());
  std::string bytes;
  char buffer[64 * 1024];
  std::size_t n = 0;
  while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) bytes.append(buffer, n);
  const int failed = std::ferror(f);
  // Read before fclose, which may change errno and so the message.
  const int error = errno;
  std::fclose(f);
  if (failed) return Error(std::error_code(error, std::generic_category()).message());
  return bytes;
}

}  // namespace

// Decides by the name alone, without opening the file. "a.JPG" gives image/jpeg; no extension, a
// lone dot, a dotfile such as ".png" or an extension that isn't UTF-8 gives none.
std::optional<std::string_view> image_mime_for_extension(std::string_view path) {
  const fs::path p{std::string(path)};
  const std::string raw = p.extension().string();
  if (raw.size() < 2) return std::nullopt;
  const std::string extension = raw.substr(1);
  if (!is_valid_utf8(extension)) return std::nullopt;
  const std::string e = lower_ascii(trim_unicode_white_space(extension));
  if (e == "jpg" || e == "jpeg") return "image/jpeg";
  if (e == "png") return "image/png";
  if (e == "webp") return "image/webp";
  if (e == "gif") return "image/gif";
  if (e == "bmp") return "image/bmp";
  return std::nullopt;
}

Result<std::optional<CoverArt>> find_cover_art(const std::string& track_path) {
  const fs::path folder = fs::path(track_path).parent_path();
  std::error_code ec;
  // A bare file name has an empty parent; it skips the folder search and goes straight to the
  // embedded art, as does a folder that doesn't exist.
  if (!folder.empty() && fs::is_directory(folder, ec)) {
    std::vector<fs::path> entries;
    fs::directory_iterator it(folder, ec);
    if (ec) return Error(ec.message()).context("read_dir failed for " + folder.string());
    for (; it != fs::directory_iterator(); it.increment(ec)) {
      // A failure while listing ends the loop but keeps the names read so far; failing to open the
      // folder above is an error.
      if (ec) break;
      entries.push_back(it->path());
    }
    // Lower-cased names worked out once, matched up to 24 times below.
    struct Candidate {
      fs::path path;
      std::string stem;
      std::string extension;
    };
    std::vector<Candidate> candidates;
    for (const auto& entry : entries) {
      const std::string stem = entry.stem().string();
      const std::string raw_extension = entry.extension().string();
      if (raw_extension.size() < 2) continue;
      const std::string extension = raw_extension.substr(1);
      if (!is_valid_utf8(stem) || !is_valid_utf8(extension)) continue;
      candidates.push_back({entry, lower_ascii(stem), lower_ascii(extension)});
    }
    for (auto stem : kSidecarStems) {
      for (auto extension : kSidecarExtensions) {
        // If names differ just in case, such as Cover.jpg and cover.jpg, the one the directory
        // lists first wins.
        for (const auto& c : candidates) {
          if (c.stem != stem || c.extension != extension) continue;
          std::error_code type_ec;
          // A directory named cover.jpg is passed over. A matching file that can't be read ends
          // the whole search with an error instead of trying the next name.
          if (!fs::is_regular_file(c.path, type_ec)) continue;
          auto bytes = read_whole_file(c.path);
          if (!bytes.ok()) return std::move(bytes).error().context("read failed for " + c.path.string());
          return std::optional<CoverArt>(CoverArt{image_data_url(sidecar_mime(extension), *bytes), "sidecar"});
        }
      }
    }
  }
  // Reached when no sidecar was found. The embedded search reports no errors, so an audio file
  // that can't be opened counts as having no cover.
  return embedded_cover_art(track_path);
}

std::string serialize_cover_art(const CoverArt& cover) { return write_cover_art_json(cover); }

}  // namespace tamber
