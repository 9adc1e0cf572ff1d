/*
 * Reads and edits the tags of one audio file through TagLib, behind an interface that does not
 * depend on the container. AudioFile::open builds the TagLib class for the given format over a
 * stream that AudioFile keeps. Reading goes from present_tags to items, which flattens a native
 * tag into a list of TagItem values. For editing, ensure_primary_tag names the tag to change, the
 * set_ methods change it in memory, and save writes it out. A tag added by ensure_primary_tag is
 * remembered in created_, so that present_tags and save count it before the file itself holds it.
 */
#include "library/tag_file.h"

#include <taglib/aifffile.h>
#include <taglib/apeitem.h>
#include <taglib/apetag.h>
#include <taglib/commentsframe.h>
#include <taglib/flacfile.h>
#include <taglib/id3v1genres.h>
#include <taglib/id3v1tag.h>
#include <taglib/id3v2tag.h>
#include <taglib/infotag.h>
#include <taglib/mp4file.h>
#include <taglib/mp4tag.h>
#include <taglib/mpegfile.h>
#include <taglib/oggfile.h>
#include <taglib/opusfile.h>
#include <taglib/textidentificationframe.h>
#include <taglib/tfilestream.h>
#include <taglib/vorbisfile.h>
#include <taglib/wavfile.h>
#include <taglib/xiphcomment.h>

#include <algorithm>
#include <array>
#include <charconv>

#include "library/audio_probe.h"
#include "library/read_stream.h"
#include "shared/text.h"

namespace tamber::library {
namespace {

// The flag selects UTF-8. Without it to8Bit gives Latin-1, which loses characters outside that
// set.
std::string utf8(const TagLib::String& s) { return s.to8Bit(true); }
TagLib::String tstr(const std::string& s) { return TagLib::String(s, TagLib::String::UTF8); }
// Built from pointer and size because a ByteVector may contain zero bytes.
std::string bytes(const TagLib::ByteVector& v) { return std::string(v.data(), v.size()); }

// Keys of free-form items that hold source tags; compared trimmed and
// ASCII-lower-cased, the same way the reader recognises them.
bool is_source_key(std::string_view key) {
  // set_source_tags removes the free-form items these keys match, so a key added here is also
  // erased on writing. It must keep accepting "TAGS", the key written there, or each edit would
  // leave the previous entry behind.
  const std::string k = lower_ascii(trim_unicode_white_space(key));
  return k == "tag" || k == "tags" || k == "source" || k == "keywords" || k == "media_source" ||
         k == "release_source";
}

// "3/12" -> "3": the number part of a number-and-total field.
std::string number_part(const std::string& text) { return text.substr(0, text.find('/')); }

// Resolves the short codes an ID3v2 genre may hold: "17" becomes "Rock" through the ID3v1 table.
// The limit of three digits keeps std::stoi in range and leaves a text such as "2020" alone. A
// number outside the table, such as "999", gives an empty name and is returned unchanged.
std::string id3_genre_text(const std::string& value) {
  if (value == "RX") return "Remix";
  if (value == "CR") return "Cover";
  if (!value.empty() && value.size() <= 3 &&
      std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; })) {
    const int n = std::stoi(value);
    const TagLib::String name = TagLib::ID3v1::genre(n);
    if (!name.isEmpty()) return utf8(name);
  }
  return value;
}

// Testing the ID3v2.4 names is enough for older tags too: TagLib's frame factory renames their
// frames while parsing, for example TYER to TDRC.
ItemKind id3v2_kind(const std::string& id) {
  if (id == "TIT2") return ItemKind::title;
  if (id == "TPE1") return ItemKind::artist;
  if (id == "TALB") return ItemKind::album;
  if (id == "TPE2") return ItemKind::album_artist;
  if (id == "TCON") return ItemKind::genre;
  if (id == "TBPM") return ItemKind::integer_bpm;
  if (id == "TDRC") return ItemKind::recording_date;
  if (id == "TRCK") return ItemKind::track_number;
  if (id == "TPOS") return ItemKind::disc_number;
  if (id == "TKWD") return ItemKind::keywords;
  return ItemKind::other;
}

void id3v2_items(TagLib::ID3v2::Tag* tag, std::vector<TagItem>& out) {
  for (TagLib::ID3v2::Frame* frame : tag->frameList()) {
    const std::string id = bytes(frame->frameID());
    // This test must come before the one for TextIdentificationFrame, which is the base class of
    // the user text frame. In the other order a TXXX frame would be taken as plain text and its
    // description listed as a value.
    if (auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame)) {
      const TagLib::StringList fields = user->fieldList();
      const std::string key = utf8(user->description());
      // TagLib puts the description in field 0 and the values after it. A frame with a description
      // alone still yields one item with an empty text, so its key is not lost. Fields {"TAGS",
      // "cd", "vinyl"} yield two items, both under the key "TAGS".
      if (fields.size() <= 1) {
        out.push_back({ItemKind::custom, key, std::string()});
      }
      for (unsigned i = 1; i < fields.size(); ++i) {
        out.push_back({ItemKind::custom, key, utf8(fields[i])});
      }
    } else if (auto* text = dynamic_cast<TagLib::ID3v2::TextIdentificationFrame*>(frame)) {
      const ItemKind kind = id3v2_kind(id);
      // A frame with nothing after its encoding byte holds one empty text;
      // TagLib gives it no field at all.
      if (text->fieldList().isEmpty()) out.push_back({kind, id, std::string()});
      // One item per value, since a text frame may hold several. They share the frame's kind and
      // id and keep their order.
      for (const auto& field : text->fieldList()) {
        std::string value = utf8(field);
        if (kind == ItemKind::track_number || kind == ItemKind::disc_number) {
          // Cuts the total off before the item is stored. A text without a slash stays whole,
          // because find then answers npos and substr takes everything.
          value = number_part(value);
        } else if (kind == ItemKind::genre) {
          value = id3_genre_text(value);
        }
        out.push_back({kind, id, std::move(value)});
      }
    } else if (auto* comment = dynamic_cast<TagLib::ID3v2::CommentsFrame*>(frame)) {
      // Only the text is passed on. The comment's language and description are dropped, so several
      // comment frames become items with the same key.
      out.push_back({ItemKind::comment, id, utf8(comment->text())});
    } else {
      // No text at all, unlike the empty string used for an empty text frame. The item still shows
      // that the frame is there.
      out.push_back({ItemKind::other, id, std::nullopt});
    }
  }
}

// ID3v1 has fixed fields with no presence flag: TagLib reports a missing text as empty and a
// missing year or track as 0. Those are skipped, so an item appears only for a field with content.
// The keys are names chosen here, as the format stores none.
void id3v1_items(TagLib::ID3v1::Tag* tag, std::vector<TagItem>& out) {
  auto add = [&](ItemKind kind, const char* key, const TagLib::String& value) {
    if (!value.isEmpty()) out.push_back({kind, key, utf8(value)});
  };
  add(ItemKind::title, "title", tag->title());
  add(ItemKind::artist, "artist", tag->artist());
  add(ItemKind::album, "album", tag->album());
  if (tag->year() > 0) out.push_back({ItemKind::year, "year", std::to_string(tag->year())});
  add(ItemKind::comment, "comment", tag->comment());
  if (tag->track() > 0) {
    out.push_back({ItemKind::track_number, "track", std::to_string(tag->track())});
  }
  add(ItemKind::genre, "genre", tag->genre());
}

// TagLib keys this map by the upper-cased name, so the comparisons below need one spelling each.
// The item keeps the name as stored in the file, and that is the key passed on.
void ape_items(TagLib::APE::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [upper, item] : tag->itemListMap()) {
    const std::string u = utf8(upper);
    ItemKind kind = ItemKind::custom;
    if (u == "TITLE") kind = ItemKind::title;
    else if (u == "ARTIST") kind = ItemKind::artist;
    else if (u == "ALBUM") kind = ItemKind::album;
    else if (u == "ALBUM ARTIST" || u == "ALBUMARTIST") kind = ItemKind::album_artist;
    else if (u == "GENRE") kind = ItemKind::genre;
    // APE has no BPM field of its own (the writers cannot set one there), so a
    // "BPM" item is free-form: reading it would pin a BPM no edit can change.
    else if (u == "YEAR") kind = ItemKind::year;
    else if (u == "TRACK") kind = ItemKind::track_number;
    else if (u == "DISC") kind = ItemKind::disc_number;
    else if (u == "COMMENT") kind = ItemKind::comment;
    const std::string key = utf8(item.key());
    // Binary items, such as cover art, and locators have no usable text. They are listed without
    // one but keep the kind their name gave them.
    if (item.type() != TagLib::APE::Item::Text) {
      out.push_back({kind, key, std::nullopt});
      continue;
    }
    // An APE text item can hold several values. Each becomes an item of its own, with the total
    // cut off from track and disc numbers.
    for (const auto& v : item.values()) {
      std::string value = utf8(v);
      if (kind == ItemKind::track_number || kind == ItemKind::disc_number) value = number_part(value);
      out.push_back({kind, key, std::move(value)});
    }
  }
}

// Vorbis field names are case-insensitive, and the raw entries may arrive in any case, hence the
// lower-casing. Names must otherwise match whole: "albumartist" is recognised, while "album
// artist" with a space stays a custom key.
ItemKind xiph_kind(const std::string& key) {
  const std::string u = lower_ascii(key);
  if (u == "title") return ItemKind::title;
  if (u == "artist") return ItemKind::artist;
  if (u == "album") return ItemKind::album;
  if (u == "albumartist") return ItemKind::album_artist;
  if (u == "genre") return ItemKind::genre;
  if (u == "bpm") return ItemKind::bpm;
  if (u == "year") return ItemKind::year;
  if (u == "date") return ItemKind::recording_date;
  if (u == "tracknumber") return ItemKind::track_number;
  if (u == "discnumber") return ItemKind::disc_number;
  if (u == "comment") return ItemKind::comment;
  // Known fields of no use here; as generic fields they are not custom keys.
  if (u == "description" || u == "metadata_block_picture") return ItemKind::other;
  return ItemKind::custom;
}

// TagLib keeps Vorbis comments in a map sorted by key; the stored order comes
// from the raw comment structure where it can be read.
void xiph_items(TagLib::Ogg::XiphComment* tag, const std::optional<VorbisEntries>& raw,
                std::vector<TagItem>& out) {
  // The raw entries keep the file's order and its spelling of the keys. A field of kind other is
  // listed without its value, so an embedded picture's long encoded text is not copied into the
  // result.
  if (raw) {
    for (const auto& [key, value] : *raw) {
      const ItemKind kind = xiph_kind(key);
      out.push_back({kind, key, kind == ItemKind::other ? std::nullopt : std::optional(value)});
    }
    return;
  }
  // Fallback when the raw structure could not be parsed. Keys come out upper-cased and sorted, as
  // TagLib holds them; values under the same key keep their order.
  for (const auto& [field, values] : tag->fieldListMap()) {
    const std::string key = utf8(field);
    const ItemKind kind = xiph_kind(key);
    for (const auto& v : values) out.push_back({kind, key, utf8(v)});
  }
}

// Packets count from 0, so packet 1 is the second one, where both Vorbis and Opus put their
// comments. The magic must match before the rest is parsed. A packet shorter than the magic
// compares unequal, so substr below cannot start past the end. None sends xiph_items to TagLib's
// own map.
std::optional<VorbisEntries> ogg_comment_packet(TagLib::Ogg::File* file, std::string_view magic) {
  const TagLib::ByteVector packet = file->packet(1);
  const std::string bytes(packet.data(), packet.size());
  if (bytes.compare(0, magic.size(), magic) != 0) return std::nullopt;
  return parse_vorbis_comment(bytes.substr(magic.size()));
}

// The two free-form atoms written by this class. kMp4Bpm is matched whole when read, so another
// case of the name counts as a custom item. kMp4Tags is read back as the custom key "TAGS".
const TagLib::String kMp4Bpm("----:com.apple.iTunes:BPM");
const TagLib::String kMp4Tags("----:com.apple.iTunes:TAGS");

// "----:mean:name" -> "name"; none for other atoms.
std::optional<std::string> mp4_free_form_name(const std::string& key) {
  // rfind with position 0 is a prefix test. The search for the next colon starts at 5, just past
  // "----:", and so skips the mean part: "----:com.apple.iTunes:TAGS" gives "TAGS". Further colons
  // stay in the name: "----:m:a:b" gives "a:b".
  if (key.rfind("----:", 0) != 0) return std::nullopt;
  const auto colon = key.find(':', 5);
  if (colon == std::string::npos) return std::nullopt;
  return key.substr(colon + 1);
}

void mp4_items(TagLib::MP4::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [atom, item] : tag->itemMap()) {
    const std::string key = utf8(atom);
    auto pair_item = [&](ItemKind kind) {
      // The pair is number and total, and the total is dropped. A number of 0 means that none is
      // set, so (0, 12) gives an item without text and (3, 12) gives "3".
      const int n = item.toIntPair().first;
      out.push_back({kind, key, n > 0 ? std::optional<std::string>(std::to_string(n)) : std::nullopt});
    };
    auto text_items = [&](ItemKind kind) {
      const TagLib::StringList list = item.toStringList();
      // The list is empty when the atom holds another type of value, such as an integer or a flag.
      // The atom is then listed without text instead of being left out.
      if (list.isEmpty()) {
        out.push_back({kind, key, std::nullopt});
        return;
      }
      for (const auto& v : list) out.push_back({kind, key, utf8(v)});
    };
    if (key == "trkn") pair_item(ItemKind::track_number);
    else if (key == "disk") pair_item(ItemKind::disc_number);
    else if (key == "tmpo") out.push_back({ItemKind::integer_bpm, key, std::to_string(item.toInt())});
    else if (key == "covr") out.push_back({ItemKind::other, key, std::nullopt});
    else if (key == "\xC2\xA9nam") text_items(ItemKind::title);
    else if (key == "\xC2\xA9" "ART") text_items(ItemKind::artist);
    else if (key == "\xC2\xA9" "alb") text_items(ItemKind::album);
    else if (key == "aART") text_items(ItemKind::album_artist);
    else if (key == "\xC2\xA9gen") text_items(ItemKind::genre);
    else if (key == "\xC2\xA9" "day") text_items(ItemKind::recording_date);
    else if (key == "keyw") text_items(ItemKind::keywords);
    else if (key == "\xC2\xA9" "cmt") text_items(ItemKind::comment);
    else if (atom == kMp4Bpm) text_items(ItemKind::bpm);
    else if (auto name = mp4_free_form_name(key)) {
      // The key passed on is the bare name, so is_source_key can compare it like the free-form
      // keys of the other tag formats.
      const TagLib::StringList list = item.toStringList();
      if (list.isEmpty()) out.push_back({ItemKind::custom, *name, std::nullopt});
      for (const auto& v : list) out.push_back({ItemKind::custom, *name, utf8(v)});
    } else {
      text_items(ItemKind::other);
    }
  }
}

// INFO ids are four-character codes, compared here as raw bytes and in their exact case. TagLib
// holds one text per id, so each field gives one item. An id not listed becomes a custom item
// under its code.
void info_items(TagLib::RIFF::Info::Tag* tag, std::vector<TagItem>& out) {
  for (const auto& [id_bytes, value] : tag->fieldListMap()) {
    const std::string id = bytes(id_bytes);
    ItemKind kind = ItemKind::custom;
    if (id == "INAM") kind = ItemKind::title;
    else if (id == "IART") kind = ItemKind::artist;
    else if (id == "IPRD") kind = ItemKind::album;
    else if (id == "IGNR") kind = ItemKind::genre;
    else if (id == "ICRD") kind = ItemKind::recording_date;
    else if (id == "IPRT" || id == "ITRK") kind = ItemKind::track_number;
    else if (id == "ICMT") kind = ItemKind::comment;
    else if (id == "IKEY") kind = ItemKind::keywords;
    out.push_back({kind, id, utf8(value)});
  }
}

// For the TagLib classes that open builds without naming a frame factory. The stream is borrowed:
// the caller must keep it alive as long as the returned file.
template <class F>
std::unique_ptr<TagLib::File> parse(TagLib::IOStream* stream) {
  return std::make_unique<F>(stream, true, TagLib::AudioProperties::Average);
}

}  // namespace

// Expects the extension without its dot, in any ASCII case: "MP3" is accepted and ".mp3" is not.
// The choice rests on the name alone; whether the content fits shows only in open, through
// isValid.
std::optional<AudioFormat> audio_format_for_extension(std::string_view extension) {
  const std::string e = lower_ascii(extension);
  if (e == "mp3") return AudioFormat::mpeg;
  if (e == "aac") return AudioFormat::adts;
  if (e == "flac") return AudioFormat::flac;
  if (e == "ogg") return AudioFormat::ogg_vorbis;
  if (e == "opus") return AudioFormat::ogg_opus;
  if (e == "m4a") return AudioFormat::mp4;
  if (e == "wav") return AudioFormat::wav;
  if (e == "aif" || e == "aiff") return AudioFormat::aiff;
  return std::nullopt;
}

// The tag to create in a file that has none. The default branch covers mpeg, adts, wav and aiff,
// so a new format without a case of its own would get ID3v2.
TagKind primary_tag_kind(AudioFormat format) {
  switch (format) {
    case AudioFormat::flac:
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
      return TagKind::vorbis_comments;
    case AudioFormat::mp4:
      return TagKind::mp4;
    default:
      return TagKind::id3v2;
  }
}

AudioFile::AudioFile(AudioFormat format, std::unique_ptr<TagLib::IOStream> stream,
                     std::unique_ptr<TagLib::File> file)
    : format_(format), stream_(std::move(stream)), file_(std::move(file)) {
  // The AIFF text chunks are read directly from the stream, beside TagLib, which offers only the
  // ID3v2 tag of such a file. They are read once, here: present_tags and items work from this
  // copy.
  if (format_ == AudioFormat::aiff) aiff_text_ = read_aiff_text_chunks(*stream_);
}

AudioFile::~AudioFile() = default;

std::unique_ptr<AudioFile> AudioFile::open(const std::string& path, AudioFormat format,
                                           bool read_only) {
  // Reading goes through ReadStream, whose write methods do nothing, so a file opened this way is
  // not for the set_ and save path.
  if (read_only) {
    auto stream = ReadStream::open(path);
    return stream ? open(std::move(stream), format) : nullptr;
  }
  auto stream = std::make_unique<TagLib::FileStream>(path.c_str(), false);
  // TagLib's FileStream falls back to read-only access when the file cannot be opened for writing.
  // Checking isOpen alone would accept such a file, and the failure would surface only at save.
  if (!stream->isOpen() || stream->readOnly()) return nullptr;
  return open(std::move(stream), format);
}

// Takes over the stream and lends its raw pointer to the TagLib file, so the two must stay
// together. On success both move into the AudioFile. On failure both are released here, the file
// before the stream it points to.
std::unique_ptr<AudioFile> AudioFile::open(std::unique_ptr<TagLib::IOStream> stream, AudioFormat format) {
  auto* factory = TagLib::ID3v2::FrameFactory::instance();
  const auto style = TagLib::AudioProperties::Average;
  std::unique_ptr<TagLib::File> file;
  switch (format) {
    case AudioFormat::mpeg:
      file = std::make_unique<TagLib::MPEG::File>(stream.get(), factory, true, style);
      break;
    case AudioFormat::adts:
      // ADTS frames are no MPEG audio frames: only the tags are read here.
      file = std::make_unique<TagLib::MPEG::File>(stream.get(), factory, false, style);
      break;
    case AudioFormat::flac:
      file = std::make_unique<TagLib::FLAC::File>(stream.get(), factory, true, style);
      break;
    case AudioFormat::ogg_vorbis:
      file = parse<TagLib::Ogg::Vorbis::File>(stream.get());
      break;
    case AudioFormat::ogg_opus:
      file = parse<TagLib::Ogg::Opus::File>(stream.get());
      break;
    case AudioFormat::mp4:
      file = parse<TagLib::MP4::File>(stream.get());
      break;
    case AudioFormat::wav:
      file = parse<TagLib::RIFF::WAV::File>(stream.get());
      break;
    case AudioFormat::aiff:
      file = parse<TagLib::RIFF::AIFF::File>(stream.get());
      break;
  }
  // TagLib's constructors do not throw on content they cannot parse; they leave the file marked
  // invalid. This check turns that into the null result callers get.
  if (!file || !file->isValid()) return nullptr;
  return std::unique_ptr<AudioFile>(
      new AudioFile(format, std::move(stream), std::move(file)));
}

// The order of the result matters: ensure_primary_tag takes the first entry when the primary kind
// is missing. The has… calls tell what the file held, which a non-null pointer from native_tag
// does not, since TagLib also hands out empty tag objects.
std::vector<TagKind> AudioFile::present_tags() const {
  std::vector<TagKind> out;
  auto add = [&](bool present, TagKind kind) {
    if (present) out.push_back(kind);
  };
  switch (format_) {
    case AudioFormat::mpeg:
    case AudioFormat::adts: {
      auto* f = static_cast<TagLib::MPEG::File*>(file_.get());
      add(f->hasID3v2Tag(), TagKind::id3v2);
      add(f->hasAPETag(), TagKind::ape);
      add(f->hasID3v1Tag(), TagKind::id3v1);
      break;
    }
    case AudioFormat::flac: {
      auto* f = static_cast<TagLib::FLAC::File*>(file_.get());
      add(f->hasXiphComment(), TagKind::vorbis_comments);
      add(f->hasID3v2Tag(), TagKind::id3v2);
      add(f->hasID3v1Tag(), TagKind::id3v1);
      break;
    }
    case AudioFormat::ogg_vorbis:
    case AudioFormat::ogg_opus:
      // The comment header is a mandatory packet of both streams.
      out.push_back(TagKind::vorbis_comments);
      break;
    case AudioFormat::mp4:
      add(static_cast<TagLib::MP4::File*>(file_.get())->hasMP4Tag(), TagKind::mp4);
      break;
    case AudioFormat::wav: {
      auto* f = static_cast<TagLib::RIFF::WAV::File*>(file_.get());
      add(f->hasID3v2Tag(), TagKind::id3v2);
      add(f->hasInfoTag(), TagKind::riff_info);
      break;
    }
    case AudioFormat::aiff:
      add(static_cast<TagLib::RIFF::AIFF::File*>(file_.get())->hasID3v2Tag(), TagKind::id3v2);
      add(!aiff_text_.empty(), TagKind::aiff_text);
      break;
  }
  // Adds the tags made in memory since opening. The search avoids a second entry once the file has
  // been saved and reports the tag itself.
  for (TagKind kind : created_) {
    if (std::find(out.begin(), out.end(), kind) == out.end()) out.push_back(kind);
  }
  return out;
}

// Finds the TagLib object for a kind by testing which file class is open. The create flag has an
// effect for MPEG and FLAC only; the other classes hand out the tag object they already hold. Null
// means that the format has no such tag or that TagLib has none to give, so callers must check.
// The tag stays owned by the TagLib file and can be modified, although this method is const.
TagLib::Tag* AudioFile::native_tag(TagKind kind, bool create) const {
  TagLib::File* f = file_.get();
  switch (kind) {
    case TagKind::id3v2:
      if (auto* m = dynamic_cast<TagLib::MPEG::File*>(f)) return m->ID3v2Tag(create);
      if (auto* fl = dynamic_cast<TagLib::FLAC::File*>(f)) return fl->ID3v2Tag(create);
      if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(f)) return w->ID3v2Tag();
      if (auto* a = dynamic_cast<TagLib::RIFF::AIFF::File*>(f)) return a->tag();
      return nullptr;
    case TagKind::id3v1:
      if (auto* m = dynamic_cast<TagLib::MPEG::File*>(f)) return m->ID3v1Tag(create);
      if (auto* fl = dynamic_cast<TagLib::FLAC::File*>(f)) return fl->ID3v1Tag(create);
      return nullptr;
    case TagKind::ape:
      if (auto* m = dynamic_cast<TagLib::MPEG::File*>(f)) return m->APETag(create);
      return nullptr;
    case TagKind::vorbis_comments:
      if (auto* fl = dynamic_cast<TagLib::FLAC::File*>(f)) return fl->xiphComment(create);
      if (auto* v = dynamic_cast<TagLib::Ogg::Vorbis::File*>(f)) return v->tag();
      if (auto* o = dynamic_cast<TagLib::Ogg::Opus::File*>(f)) return o->tag();
      return nullptr;
    case TagKind::mp4:
      if (auto* m = dynamic_cast<TagLib::MP4::File*>(f)) return m->tag();
      return nullptr;
    case TagKind::riff_info:
      if (auto* w = dynamic_cast<TagLib::RIFF::WAV::File*>(f)) return w->InfoTag();
      return nullptr;
    case TagKind::aiff_text:
      return nullptr;
  }
  return nullptr;
}

std::vector<TagItem> AudioFile::items(TagKind kind) const {
  std::vector<TagItem> out;
  // Handled first because these chunks have no TagLib tag: native_tag answers null for this kind.
  if (kind == TagKind::aiff_text) {
    for (const auto& chunk : aiff_text_) {
      ItemKind k = ItemKind::other;
      if (chunk.id == "NAME") k = ItemKind::title;
      else if (chunk.id == "AUTH") k = ItemKind::artist;
      else if (chunk.id == "ANNO") k = ItemKind::comment;
      out.push_back({k, chunk.id, chunk.text});
    }
    return out;
  }
  TagLib::Tag* tag = native_tag(kind, false);
  if (tag == nullptr) return out;
  switch (kind) {
    // The static casts rely on native_tag returning the class that belongs to the kind. A kind
    // added to one switch must be added to the other with the same type.
    case TagKind::id3v2: id3v2_items(static_cast<TagLib::ID3v2::Tag*>(tag), out); break;
    case TagKind::id3v1: id3v1_items(static_cast<TagLib::ID3v1::Tag*>(tag), out); break;
    case TagKind::ape: ape_items(static_cast<TagLib::APE::Tag*>(tag), out); break;
    case TagKind::vorbis_comments: {
      // Stays empty when the raw comment cannot be read, and xiph_items then uses the TagLib tag.
      // For FLAC the raw entries come from the stream, so an edit made by a set_ method shows in
      // them only after save.
      std::optional<VorbisEntries> raw;
      if (format_ == AudioFormat::flac) {
        raw = read_flac_vorbis_comment(*stream_);
      } else if (format_ == AudioFormat::ogg_vorbis) {
        // The length is given explicitly: one type byte with value 3 plus the six letters of
        // "vorbis" make 7.
        raw = ogg_comment_packet(static_cast<TagLib::Ogg::File*>(file_.get()), std::string_view("\x03vorbis", 7));
      } else if (format_ == AudioFormat::ogg_opus) {
        raw = ogg_comment_packet(static_cast<TagLib::Ogg::File*>(file_.get()), "OpusTags");
      }
      xiph_items(static_cast<TagLib::Ogg::XiphComment*>(tag), raw, out);
      break;
    }
    case TagKind::mp4: mp4_items(static_cast<TagLib::MP4::Tag*>(tag), out); break;
    case TagKind::riff_info: info_items(static_cast<TagLib::RIFF::Info::Tag*>(tag), out); break;
    case TagKind::aiff_text: break;
  }
  return out;
}

// Picks the tag an edit should go to. The primary kind wins if present, then the first tag the
// file has: an MP3 with only an APE tag answers ape and gets no ID3v2 tag beside it. Only a file
// without tags gets a new one.
TagKind AudioFile::ensure_primary_tag() {
  const std::vector<TagKind> present = present_tags();
  const TagKind primary = primary_tag_kind(format_);
  if (std::find(present.begin(), present.end(), primary) != present.end()) return primary;
  if (!present.empty()) return present.front();
  native_tag(primary, true);
  // Without this entry present_tags would not list the new tag, and save would leave it out of an
  // MPEG file. It also makes a second call return at the first test instead of adding the tag
  // again.
  created_.push_back(primary);
  return primary;
}

// Replaces the tempo in one tag, or clears it when bpm is none. Old entries are removed before the
// new one is added, so duplicates in the file shrink to one. Does nothing if the tag does not
// exist; ensure_primary_tag has to come first for a file without tags.
void AudioFile::set_bpm(TagKind kind, std::optional<long long> bpm) {
  TagLib::Tag* tag = native_tag(kind, false);
  if (tag == nullptr) return;
  const TagLib::String text = bpm ? TagLib::String(std::to_string(*bpm)) : TagLib::String();
  switch (kind) {
    case TagKind::id3v2: {
      auto* t = static_cast<TagLib::ID3v2::Tag*>(tag);
      t->removeFrames("TBPM");
      if (bpm) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TBPM", TagLib::String::UTF8);
        frame->setText(text);
        // The tag takes ownership of the frame, so it is not deleted here.
        t->addFrame(frame);
      }
      break;
    }
    case TagKind::vorbis_comments: {
      auto* t = static_cast<TagLib::Ogg::XiphComment*>(tag);
      t->removeFields("BPM");
      if (bpm) t->addField("BPM", text);
      break;
    }
    case TagKind::mp4: {
      auto* t = static_cast<TagLib::MP4::Tag*>(tag);
      // Both forms go before one is written, as mp4_items reads either. Changing 70000 to 128
      // would otherwise leave the old text item beside the new tmpo.
      t->removeItem(kMp4Bpm);
      t->removeItem("tmpo");
      if (bpm) {
        // tmpo holds 16 bits; a larger value keeps its digits in the text item.
        if (*bpm <= 65535) {
          t->setItem("tmpo", TagLib::MP4::Item(static_cast<int>(*bpm)));
        } else {
          t->setItem(kMp4Bpm, TagLib::MP4::Item(TagLib::StringList(text)));
        }
      }
      break;
    }
    default:
      break;  // APE, ID3v1, RIFF INFO and AIFF texts have no BPM field
  }
}

// Replaces the genre in one tag, or clears it when genre is none. As in set_bpm, a missing tag is
// left missing and earlier entries are removed first, so a file with several genres ends up with
// the one given.
void AudioFile::set_genre(TagKind kind, const std::optional<std::string>& genre) {
  TagLib::Tag* tag = native_tag(kind, false);
  if (tag == nullptr) return;
  switch (kind) {
    case TagKind::id3v2: {
      auto* t = static_cast<TagLib::ID3v2::Tag*>(tag);
      t->removeFrames("TCON");
      if (genre) {
        auto* frame = new TagLib::ID3v2::TextIdentificationFrame("TCON", TagLib::String::UTF8);
        frame->setText(tstr(*genre));
        t->addFrame(frame);
      }
      break;
    }
    case TagKind::id3v1:
      // ID3v1 stores an index into a fixed genre table, so a name outside that table is not kept.
      // The empty string clears the field.
      static_cast<TagLib::ID3v1::Tag*>(tag)->setGenre(genre ? tstr(*genre) : TagLib::String());
      break;
    case TagKind::ape: {
      auto* t = static_cast<TagLib::APE::Tag*>(tag);
      const auto& map = t->itemListMap();
      // An item marked read-only is left as it is, for setting and clearing alike. The contains
      // test must come first, because the lookup on a const map needs an existing key.
      if (map.contains("GENRE") && map["GENRE"].isReadOnly()) break;
      if (genre) t->addValue("GENRE", tstr(*genre), true);
      else t->removeItem("GENRE");
      break;
    }
    case TagKind::vorbis_comments: {
      auto* t = static_cast<TagLib::Ogg::XiphComment*>(tag);
      t->removeFields("GENRE");
      if (genre) t->addField("GENRE", tstr(*genre));
      break;
    }
    case TagKind::mp4: {
      auto* t = static_cast<TagLib::MP4::Tag*>(tag);
      t->removeItem(TagLib::String("\251gen", TagLib::String::Latin1));
      t->removeItem("gnre");
      if (genre) {
        t->setItem(TagLib::String("\251gen", TagLib::String::Latin1),
                   TagLib::MP4::Item(TagLib::StringList(tstr(*genre))));
      }
      break;
    }
    case TagKind::riff_info: {
      auto* t = static_cast<TagLib::RIFF::Info::Tag*>(tag);
      if (genre) t->setFieldText("IGNR", tstr(*genre));
      else t->removeField("IGNR");
      break;
    }
    case TagKind::aiff_text:
      break;  // AIFF text chunks cannot hold a genre
  }
}

// Replaces the source tags of one tag with a single text under the key "TAGS". Entries under the
// other source keys and the format's own keywords field are removed as well, since leaving them
// would mix old sources into the next read. With joined empty of a value, only the removal takes
// place.
void AudioFile::set_source_tags(TagKind kind, const std::optional<std::string>& joined) {
  TagLib::Tag* tag = native_tag(kind, false);
  if (tag == nullptr) return;
  switch (kind) {
    case TagKind::id3v2: {
      auto* t = static_cast<TagLib::ID3v2::Tag*>(tag);
      t->removeFrames("TKWD");
      // Copy the list: removing frames invalidates the frame list being walked.
      const TagLib::ID3v2::FrameList user_frames = t->frameList("TXXX");
      for (TagLib::ID3v2::Frame* frame : user_frames) {
        auto* user = dynamic_cast<TagLib::ID3v2::UserTextIdentificationFrame*>(frame);
        if (user != nullptr && is_source_key(utf8(user->description()))) t->removeFrame(frame);
      }
      if (joined) {
        auto* frame = new TagLib::ID3v2::UserTextIdentificationFrame(TagLib::String::UTF8);
        // The description serves as the key: id3v2_items returns it as such, and the next call
        // here finds the frame by it.
        frame->setDescription("TAGS");
        frame->setText(tstr(*joined));
        t->addFrame(frame);
      }
      break;
    }
    case TagKind::ape: {
      auto* t = static_cast<TagLib::APE::Tag*>(tag);
      // The keys are collected first and removed afterwards, because removing an item during the
      // walk would invalidate the iterator. The same pattern is used for the other map-based tags
      // below.
      std::vector<TagLib::String> doomed;
      for (const auto& [key, item] : t->itemListMap()) {
        if (is_source_key(utf8(key)) && !item.isReadOnly()) doomed.push_back(key);
      }
      for (const auto& key : doomed) t->removeItem(key);
      const auto& map = t->itemListMap();
      // The map reference shows the state after the removals, so a "TAGS" item still present here
      // is a read-only one. It is kept, and the new text is then not written.
      if (joined && !(map.contains("TAGS") && map["TAGS"].isReadOnly())) {
        t->addValue("TAGS", tstr(*joined), true);
      }
      break;
    }
    case TagKind::vorbis_comments: {
      auto* t = static_cast<TagLib::Ogg::XiphComment*>(tag);
      std::vector<TagLib::String> doomed;
      for (const auto& [key, values] : t->fieldListMap()) {
        if (is_source_key(utf8(key))) doomed.push_back(key);
      }
      for (const auto& key : doomed) t->removeFields(key);
      if (joined) t->addField("TAGS", tstr(*joined));
      break;
    }
    case TagKind::mp4: {
      auto* t = static_cast<TagLib::MP4::Tag*>(tag);
      // The keywords atom is listed up front because it is no free-form item, so the name test
      // below cannot find it. Removing a key that is absent has no effect.
      std::vector<TagLib::String> doomed{"keyw"};
      for (const auto& [atom, item] : t->itemMap()) {
        auto name = mp4_free_form_name(utf8(atom));
        if (name && is_source_key(*name)) doomed.push_back(atom);
      }
      for (const auto& key : doomed) t->removeItem(key);
      if (joined) t->setItem(kMp4Tags, TagLib::MP4::Item(TagLib::StringList(tstr(*joined))));
      break;
    }
    case TagKind::riff_info: {
      auto* t = static_cast<TagLib::RIFF::Info::Tag*>(tag);
      std::vector<TagLib::ByteVector> doomed{"IKEY"};
      for (const auto& [id, value] : t->fieldListMap()) {
        // Ids are trimmed by is_source_key, so a code padded with a space, "TAG ", matches as
        // well.
        if (is_source_key(bytes(id))) doomed.push_back(id);
      }
      for (const auto& id : doomed) t->removeField(id);
      break;  // INFO fields are fixed four-letter codes: no free-form item
    }
    case TagKind::id3v1:
    case TagKind::aiff_text:
      break;
  }
}

// Writes the edited tags back through the stream, which must have been opened with read_only
// false. The result is TagLib's own answer, except for an MPEG file without tags, where there is
// nothing to write and the answer is true.
bool AudioFile::save() {
  switch (format_) {
    case AudioFormat::mpeg:
    case AudioFormat::adts: {
      auto* f = static_cast<TagLib::MPEG::File*>(file_.get());
      int tags = 0;
      // The mask is built from present_tags so that only tags the file has, or that
      // ensure_primary_tag added, are written. Asking for all kinds could put an ID3v1 tag into a
      // file that had none.
      const auto present = present_tags();
      auto has = [&](TagKind k) { return std::find(present.begin(), present.end(), k) != present.end(); };
      if (has(TagKind::id3v2)) tags |= TagLib::MPEG::File::ID3v2;
      if (has(TagKind::ape)) tags |= TagLib::MPEG::File::APE;
      if (has(TagKind::id3v1)) tags |= TagLib::MPEG::File::ID3v1;
      if (tags == 0) return true;
      // StripNone leaves tag kinds outside the mask in place, and DoNotDuplicate stops TagLib from
      // copying values between ID3v1 and ID3v2. Version 4 is needed for the UTF-8 text frames
      // created above, as ID3v2.3 has no such encoding.
      return f->save(tags, TagLib::File::StripNone, TagLib::ID3v2::v4, TagLib::File::DoNotDuplicate);
    }
    case AudioFormat::wav:
      // Both WAV tag kinds are handed over together, with StripNone so that saving one does not
      // remove the other.
      return static_cast<TagLib::RIFF::WAV::File*>(file_.get())
          ->save(TagLib::RIFF::WAV::File::AllTags, TagLib::File::StripNone, TagLib::ID3v2::v4);
    case AudioFormat::aiff:
      return static_cast<TagLib::RIFF::AIFF::File*>(file_.get())->save(TagLib::ID3v2::v4);
    default:
      return file_->save();
  }
}

}  // namespace tamber::library
