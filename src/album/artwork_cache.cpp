/*
 * Keeps cover art and artist images as files in a folder beside the database, while the database
 * rows hold the path and media type. Storing takes a data URL, checks it, writes the decoded bytes
 * under a name hashed from the key, and only then updates the row. Resolving goes the other way:
 * it reads the file back into a data URL, or answers from an inline row and tries to move that
 * row's image into a file. Data URLs that cannot be cached stay inline in the row. Writes go
 * through temporary files, and leftovers of these are removed by a separate clean-up that
 * recognises their names.
 */
#include "album/artwork_cache.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include <fmt/format.h>
#include <unistd.h>

#include "shared/base64.h"
#include "shared/file_status.h"
#include "shared/stale_files.h"
#include "shared/text.h"

namespace tamber::album {

namespace fs = std::filesystem;

namespace {

// Used both for writing and for the clean-up, so the two look in the same place.
constexpr std::string_view kFolder = "asset-cache";

std::string_view kind_folder(ArtworkKind kind) { return kind == ArtworkKind::covers ? "covers" : "artists"; }

std::string system_text(int err) { return std::error_code(err, std::generic_category()).message(); }

// Must cover whatever artwork_extension can return; the temporary files of an extension not listed
// here would never be recognised as stale.
constexpr std::string_view kExtensions[] = {"png", "webp", "gif", "bmp", "jpg"};

// The test for empty text matters because all_of is true for an empty range, and a name with no
// pid or counter would then pass.
bool is_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// A write's temporary name exactly: the cache file's name (16 hex digits, ".",
// an extension we give), ".", the writer's pid, "-", a counter and ".part".
bool is_temporary_name(std::string_view name) {
  constexpr std::string_view suffix = ".part";
  if (!name.ends_with(suffix)) return false;
  name.remove_suffix(suffix.size());
  // The last dot is the one wanted, as the cache file's name has a dot of its own.
  // "0123456789abcdef.png.4242-7" splits into the file "0123456789abcdef.png" and the writer
  // "4242-7".
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos) return false;
  const std::string_view writer = name.substr(dot + 1);
  const std::size_t dash = writer.find('-');
  if (dash == std::string_view::npos || !is_digits(writer.substr(0, dash)) || !is_digits(writer.substr(dash + 1)))
    return false;
  const std::string_view file = name.substr(0, dot);
  // The shortest name is 16 digits, a dot and one more character, hence 18. This check also makes
  // the fixed offsets used below valid.
  if (file.size() < 18 || file[16] != '.') return false;
  if (!std::all_of(file.begin(), file.begin() + 16, [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }))
    return false;
  return std::find(std::begin(kExtensions), std::end(kExtensions), file.substr(17)) != std::end(kExtensions);
}

// A recorded content type that is not blank wins over the file name. Otherwise the extension
// decides, and an unknown, missing or undecodable one counts as JPEG, matching the "jpg" that
// artwork_extension falls back to.
std::string media_type_for_file(const fs::path& file, const std::optional<std::string>& content_type) {
  if (content_type) {
    std::string_view trimmed = trim_unicode_white_space(*content_type);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  std::string extension = file.extension().string();
  if (!extension.empty()) extension.erase(0, 1);
  if (!is_valid_utf8(extension)) return "image/jpeg";
  extension = lower_ascii(extension);
  if (extension == "webp") return "image/webp";
  if (extension == "png") return "image/png";
  if (extension == "gif") return "image/gif";
  if (extension == "bmp") return "image/bmp";
  return "image/jpeg";
}

// Allows leading white space, which cacheable_parts does not. Such a URL is still treated as an
// inline image, but it is never moved to a file.
bool starts_with_data_scheme(std::string_view text) {
  return trim_leading_unicode_white_space(text).starts_with("data:");
}

}  // namespace

// 64-bit FNV-1a over the key's bytes, relying on unsigned multiplication to wrap. The bytes are
// read as unsigned so that values above 127 are not sign-extended. Padding to 16 lower-case hex
// digits is part of the contract: is_temporary_name expects exactly that length and alphabet.
std::string artwork_key_hash(std::string_view key) {
  std::uint64_t hash = 0xcbf29ce484222325ULL;
  for (unsigned char byte : key) {
    hash ^= byte;
    hash *= 0x100000001b3ULL;
  }
  return fmt::format("{:016x}", hash);
}

// Searches for the name anywhere in the type, so "image/x-png" also gives "png". Whatever matches
// nothing, such as "image/jpeg", becomes "jpg".
std::string artwork_extension(std::string_view media_type) {
  const std::string type = lower_ascii(trim_unicode_white_space(media_type));
  for (std::string_view known : {"png", "webp", "gif", "bmp"}) {
    if (type.find(known) != std::string::npos) return std::string(known);
  }
  return "jpg";
}

// Removes what interrupted writes left behind. The cutoff keeps recent temporaries, which may
// belong to a write still in progress.
void remove_stale_artwork_temporaries(const fs::path& db_path, fs::file_time_type changed_before) {
  for (ArtworkKind kind : {ArtworkKind::covers, ArtworkKind::artists})
    remove_stale_files(db_path.parent_path() / kFolder / kind_folder(kind), is_temporary_name, changed_before);
}

namespace {

// Both are views into the data URL passed in, which must outlive them.
struct CacheableParts {
  std::string_view media_type;
  std::string_view base64;
};

// The header rules of a cacheable data URL; the Base64 text is not looked at.
std::optional<CacheableParts> cacheable_parts(std::string_view data_url) {
  const auto comma = data_url.find(',');
  if (comma == std::string_view::npos) return std::nullopt;
  const std::string_view header = data_url.substr(0, comma);
  if (header.size() < 5 || !header.starts_with("data:")) return std::nullopt;
  std::string_view media_type = header.substr(5);
  // For "data:image/png;base64" this leaves "image/png". Without a semicolon find returns npos and
  // the whole rest is taken, though the Base64 test below then rejects the header.
  media_type = media_type.substr(0, media_type.find(';'));
  if (is_unicode_blank(media_type)) return std::nullopt;
  if (lower_ascii(header).find(";base64") == std::string::npos) return std::nullopt;
  return CacheableParts{media_type, data_url.substr(comma + 1)};
}

// Strict Base64 decoded a piece at a time, so that a cover of tens of MiB is
// never held decoded whole (a freed block that size would stay with its
// thread's heap). Padding may only end the last piece.
constexpr std::size_t kDecodePiece = 1u << 20;  // a multiple of 4

// Hands the decoded bytes to the sink in order and stops when the sink returns false. Text of
// 2,500,000 characters goes through as two pieces of 1,048,576 and one of 402,848. Empty text
// succeeds without calling the sink. False can mean bad Base64 or a refusing sink, so a caller
// that needs to know must record it itself.
template <class Sink>
bool decode_in_pieces(std::string_view text, Sink sink) {
  if (text.size() % 4 != 0) return false;
  for (std::size_t at = 0; at < text.size(); at += kDecodePiece) {
    const std::string_view piece = text.substr(at, kDecodePiece);
    // Each piece is decoded on its own, so padding at the end of an earlier one would look valid
    // to the decoder; only this test rejects it.
    if (at + piece.size() < text.size() && piece.back() == '=') return false;
    auto bytes = decode_base64_strict_text(piece);
    if (!bytes || !sink(std::string_view(*bytes))) return false;
  }
  return true;
}

// One write of the decoded bytes of strict Base64 `text`: a temporary file
// beside the target, renamed over it.
Status write_decoded_file(const fs::path& target, std::string_view text) {
  // The pid separates processes and the counter separates writes within one, so two writers of the
  // same target never share a temporary file.
  static std::atomic<unsigned> counter{0};
  auto fail = [&target](int err) {
    return Error(fmt::format("Unable to write cached artwork at {}: {}", target.string(), system_text(err)));
  };
  fs::path temporary = target;
  // Appended to the full target path, which keeps the file in the same folder: rename cannot move
  // a file across file systems. The format must agree with is_temporary_name.
  temporary += fmt::format(".{}-{}.part", ::getpid(), counter.fetch_add(1));
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (file == nullptr) return fail(errno);
  int err = 0;
  bool ok = decode_in_pieces(text, [&](std::string_view bytes) {
    if (bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size()) return true;
    // Saved at once, because the calls that follow may change errno.
    err = errno;
    return false;
  });
  // fclose comes first in the condition so that the file is closed even after a failed write. It
  // also flushes buffered data, so its failure means that the contents are incomplete and must not
  // be renamed into place. An earlier error is kept.
  if (std::fclose(file) != 0 && ok) {
    ok = false;
    err = errno;
  }
  if (ok && std::rename(temporary.c_str(), target.c_str()) != 0) {
    ok = false;
    err = errno;
  }
  if (!ok) {
    std::remove(temporary.c_str());
    // No error number is recorded when the decoding itself fails, so EIO stands in for it.
    return fail(err != 0 ? err : EIO);
  }
  return ok_status();
}

}  // namespace

// Unlike the writing path, this decodes the whole image into memory. The result owns its data and
// does not depend on the URL passed in.
std::optional<CacheableDataUrl> parse_cacheable_data_url(std::string_view data_url) {
  auto parts = cacheable_parts(data_url);
  if (!parts) return std::nullopt;
  auto bytes = decode_base64_strict_text(parts->base64);
  if (!bytes) return std::nullopt;
  return CacheableDataUrl{std::string(parts->media_type), std::move(*bytes)};
}

// An empty optional means that the URL is not cacheable and the caller should keep it inline; an
// error means that the folder or file could not be written.
Result<std::optional<WrittenArtwork>> write_cached_artwork(const fs::path& db_path, ArtworkKind kind,
                                                           std::string_view key, std::string_view data_url) {
  auto parts = cacheable_parts(data_url);
  // A full trial decode that discards the bytes, so that bad Base64 is found before a folder or
  // file is made. The text is decoded twice in return, but only one piece at a time is held.
  if (!parts || !decode_in_pieces(parts->base64, [](std::string_view) { return true; }))
    return std::optional<WrittenArtwork>();
  // A bare file name such as "library.db" has no parent path to put the folder in.
  if (!db_path.has_parent_path()) return Error("Unable to determine asset cache directory");
  const fs::path folder = db_path.parent_path() / kFolder / kind_folder(kind);
  std::error_code ec;
  fs::create_directories(folder, ec);
  if (ec) return Error(fmt::format("Unable to create asset cache directory at {}: {}", folder.string(), ec.message()));
  const fs::path file = folder / (artwork_key_hash(key) + "." + artwork_extension(parts->media_type));
  TAMBER_TRY_STATUS(write_decoded_file(file, parts->base64));
  return std::optional<WrittenArtwork>(WrittenArtwork{file, std::string(parts->media_type)});
}

// A file that no longer exists gives an empty optional, so that callers can fall back to what the
// row holds. A file that exists but cannot be opened is an error.
Result<std::optional<std::string>> read_cached_artwork(const fs::path& file_path,
                                                       const std::optional<std::string>& content_type) {
  if (!path_exists(file_path)) return std::optional<std::string>();
  std::ifstream in(file_path, std::ios::binary);
  std::string bytes;
  if (in) bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) {
    return Error(fmt::format("Unable to read cached artwork at {}: {}", file_path.string(),
                             system_text(errno != 0 ? errno : EIO)));
  }
  return std::optional<std::string>(image_data_url(media_type_for_file(file_path, content_type), bytes));
}

// The file is written before the row, so a failed write returns early and leaves the row
// untouched. Once the file exists, the row gets an empty data URL in place of the image.
Status store_cover_art(const fs::path& db_path, const std::string& track_path, const std::optional<CoverArt>& cover) {
  if (!cover) return db::upsert_cover_art_row(db_path, track_path, std::nullopt, std::nullopt, std::nullopt);
  TAMBER_ASSIGN_OR_RETURN(auto written, write_cached_artwork(db_path, ArtworkKind::covers, track_path, cover->data_url));
  if (!written) return db::upsert_cover_art_row(db_path, track_path, cover, std::nullopt, std::nullopt);
  return db::upsert_cover_art_row(db_path, track_path, CoverArt{"", cover->source}, written->file_path,
                                  written->content_type);
}

// Tries the file, then the inline image, and only then asks whether an absence was recorded. The
// row is taken by value so that its strings can be moved into the answer.
Result<CoverResolution> resolve_cached_cover_art(const fs::path& db_path, const std::string& track_path,
                                                 db::CachedCoverArt row) {
  if (row.file_path) {
    TAMBER_ASSIGN_OR_RETURN(auto url, read_cached_artwork(*row.file_path, row.content_type));
    // When the file has gone, control falls through to the inline data.
    if (url) return CoverResolution(CoverArt{std::move(*url), row.source});
  }
  if (!row.data_url) {
    // The source "missing" marks a search that is known to have found nothing, as opposed to a row
    // that has no usable image.
    if (row.source == "missing") return CoverResolution(RecordedAbsence{});
    return CoverResolution(Unresolved{});
  }
  TAMBER_ASSIGN_OR_RETURN(auto written,
                          write_cached_artwork(db_path, ArtworkKind::covers, track_path, *row.data_url));
  if (written) {
    // A failed move leaves the inline row, which still answers next time.
    (void)db::upsert_cover_art_row(db_path, track_path, CoverArt{"", row.source}, written->file_path,
                                   written->content_type);
  }
  // The inline image is the answer whether or not it was moved to a file, so it is not read back
  // from disk.
  return CoverResolution(CoverArt{std::move(*row.data_url), row.source});
}

Status store_artist_image(const fs::path& db_path, const std::string& name, const std::optional<ArtistImage>& image) {
  if (!image) return db::upsert_artist_image_row(db_path, name, std::nullopt, std::nullopt, std::nullopt);
  TAMBER_ASSIGN_OR_RETURN(auto written, write_cached_artwork(db_path, ArtworkKind::artists, name, image->url));
  // Ordinary web links end up here as well as data URLs that cannot be cached; both are kept in
  // the row as they are.
  if (!written) return db::upsert_artist_image_row(db_path, name, image->url, std::nullopt, std::nullopt);
  return db::upsert_artist_image_row(db_path, name, std::nullopt, written->file_path, written->content_type);
}

Result<ArtistImageResolution> resolve_cached_artist_image(const fs::path& db_path, const std::string& name,
                                                          db::CachedArtistImage row) {
  if (row.file_path) {
    TAMBER_ASSIGN_OR_RETURN(auto url, read_cached_artwork(*row.file_path, row.content_type));
    if (url) return ArtistImageResolution(ArtistImage{std::move(*url), "cache"});
  }
  if (!row.url) return ArtistImageResolution(NothingCached{});
  // A link that is not a data URL holds no image bytes, so it is reported as unresolved, not as an
  // image.
  if (!starts_with_data_scheme(*row.url)) return ArtistImageResolution(Unresolved{});
  TAMBER_ASSIGN_OR_RETURN(auto written, write_cached_artwork(db_path, ArtworkKind::artists, name, *row.url));
  // The result of the row update is ignored, because the image is already at hand and the answer
  // below does not depend on it.
  if (written) {
    (void)db::upsert_artist_image_row(db_path, name, std::nullopt, written->file_path, written->content_type);
  }
  return ArtistImageResolution(ArtistImage{std::move(*row.url), "cache"});
}

}  // namespace tamber::album
