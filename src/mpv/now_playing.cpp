/*
 * Puts the current track's title and cover into mpv and takes them out again. An update checks the
 * text, decodes the cover from its data URL and writes it under a name hashed from title and
 * image, then talks to mpv over one connection: title first, old cover tracks out, new one in. The
 * file on disk and controller.current_artwork change together, and both the update and the
 * clearing sequence rely on the caller holding the player lock while they touch them.
 */
#include "mpv/now_playing.h"

#include "shared/base64.h"

#include <array>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "mpv/mpv_ipc.h"
#include "platform/ipc_socket.h"
#include "shared/text.h"

namespace tamber::mpv {
namespace {

// Written as the track title by video-add and matched again by collect_artwork_track_ids, which is
// how a later update recognises the tracks it may remove.
constexpr std::string_view kArtworkTitle = "Tamber artwork";

bool has_nul(std::string_view text) { return text.find('\0') != std::string_view::npos; }

bool equals_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}


// b must stay between 1 and 63, since a shift by 64 is undefined; the rounds pass 13 to 32.
std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0 = 0x736f6d6570736575ULL;
  std::uint64_t v1 = 0x646f72616e646f6dULL;
  std::uint64_t v2 = 0x6c7967656e657261ULL;
  std::uint64_t v3 = 0x7465646279746573ULL;
  void round() {
    v0 += v1; v1 = rotl(v1, 13); v1 ^= v0; v0 = rotl(v0, 32);
    v2 += v3; v3 = rotl(v3, 16); v3 ^= v2;
    v0 += v3; v3 = rotl(v3, 21); v3 ^= v0;
    v2 += v1; v1 = rotl(v1, 17); v1 ^= v2; v2 = rotl(v2, 32);
  }
  // The word enters v3 before the round and v0 after it; one round per word is the 1 in
  // SipHash-1-3.
  void compress(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

// The error_code overload keeps a missing file or a refused deletion from throwing.
void delete_quietly(const std::filesystem::path& path) {
  std::error_code ec;
  std::filesystem::remove(path, ec);
}

Status write_artwork_file(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  return write_file_bytes(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                          "Unable to write mpv artwork at " + path.string());
}

Status set_string_property(MpvConnection& connection, std::string_view name, std::string value) {
  auto reply = mpv_request(connection, {"set_property", {std::string(name), std::move(value)}});
  if (!reply.ok()) return std::move(reply).error();
  return ok_status();
}

}  // namespace

Error now_playing_nul_error() { return Error("Now Playing metadata cannot contain NUL bytes"); }

Status validate_now_playing_text(const NowPlayingMetadata& metadata) {
  if (is_unicode_blank(metadata.title)) return ok_status();
  if (has_nul(metadata.title)) return now_playing_nul_error();
  for (const auto* field : {&metadata.artist, &metadata.album}) {
    if (*field && !is_unicode_blank(**field) && has_nul(**field)) return now_playing_nul_error();
  }
  return ok_status();
}


std::optional<NowPlayingArtwork> decode_now_playing_artwork(std::string_view data_url) {
  constexpr std::string_view marker = ";base64,";
  const auto at = data_url.find(marker);
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view header = data_url.substr(0, at);
  // Headers other than the two below keep jpg. "data:image/PNG;base64,AAAA" has the header
  // "data:image/PNG", which matches despite its case and gives png; the marker itself must be
  // lower case.
  std::string extension = "jpg";
  if (equals_ignoring_ascii_case(header, "data:image/png")) {
    extension = "png";
  } else if (equals_ignoring_ascii_case(header, "data:image/webp")) {
    extension = "webp";
  }
  auto bytes = decode_base64_strict(data_url.substr(at + marker.size()));
  if (!bytes) return std::nullopt;
  return NowPlayingArtwork{std::move(*bytes), std::move(extension)};
}

std::uint64_t siphash13(std::string_view bytes) {
  SipState s;
  // Bytes covered by full 8-byte words: for 11 bytes whole is 8, so one word is compressed here
  // and 3 bytes are left for the last one.
  const std::size_t whole = bytes.size() / 8 * 8;
  for (std::size_t i = 0; i < whole; i += 8) {
    std::uint64_t m = 0;
    // Little-endian on any host. The step through unsigned char stops a byte of 0x80 or more from
    // being sign-extended over the higher bits.
    for (int k = 0; k < 8; ++k) m |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[i + k])) << (8 * k);
    s.compress(m);
  }
  // The last word holds the length modulo 256 in its top byte and at most 7 leftover bytes below
  // it, so the two never overlap. It is compressed even when no bytes are left over.
  std::uint64_t b = static_cast<std::uint64_t>(bytes.size()) << 56;
  for (std::size_t k = 0; whole + k < bytes.size(); ++k)
    b |= static_cast<std::uint64_t>(static_cast<unsigned char>(bytes[whole + k])) << (8 * k);
  s.compress(b);
  s.v2 ^= 0xff;
  for (int r = 0; r < 3; ++r) s.round();
  return s.v0 ^ s.v1 ^ s.v2 ^ s.v3;
}

std::string artwork_file_name(std::string_view title, const std::vector<std::uint8_t>& image,
                              std::string_view extension) {
  std::string stream(title);
  stream.append(reinterpret_cast<const char*>(image.data()), image.size());
  return fmt::format("cover-{:016x}.{}", siphash13(stream), extension);
}

std::vector<std::int64_t> collect_artwork_track_ids(const std::vector<nlohmann::json>& track_list) {
  std::vector<std::int64_t> ids;
  for (const auto& entry : track_list) {
    if (!entry.is_object()) continue;
    auto is_text = [&entry](const char* key, std::string_view want) {
      auto it = entry.find(key);
      return it != entry.end() && it->is_string() && it->get_ref<const std::string&>() == want;
    };
    auto is_true = [&entry](const char* key) {
      auto it = entry.find(key);
      return it != entry.end() && it->is_boolean() && it->get<bool>();
    };
    if (!is_text("type", "video") || !is_true("albumart") || !is_true("external") || !is_text("title", kArtworkTitle))
      continue;
    auto id = entry.find("id");
    if (id == entry.end()) continue;
    // The JSON library counts unsigned values as integers too, so they are excluded here and
    // range-checked below; an id above the int64 maximum is skipped rather than wrapped to a
    // negative one.
    if (id->is_number_integer() && !id->is_number_unsigned()) {
      ids.push_back(id->get<std::int64_t>());
    } else if (id->is_number_unsigned() &&
               id->get<std::uint64_t>() <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
      ids.push_back(static_cast<std::int64_t>(id->get<std::uint64_t>()));
    }
  }
  return ids;
}

void remove_artwork_tracks(MpvConnection& connection) {
  auto value = mpv_request(connection, {"get_property", {std::string("track-list")}});
  if (!value.ok() || !value->is_array()) return;
  auto entries = deserialize_mpv_track_list(*value);
  if (!entries.ok()) return;
  // The ids come from a single track-list reply taken before the first removal, and a failed
  // removal does not stop the later ones.
  for (std::int64_t id : collect_artwork_track_ids(*entries))
    (void)mpv_request(connection, {"video-remove", {id}});
}

Status update_now_playing_metadata(PlayerLock& player, const NowPlayingMetadata& metadata) {
  TAMBER_TRY_STATUS(validate_now_playing_text(metadata));
  return show_valid_now_playing_metadata(player, metadata);
}

Status show_valid_now_playing_metadata(PlayerLock& player, const NowPlayingMetadata& metadata) {
  // Returns before anything is touched, so the title stays as it was too.
  if (metadata.preserve_artwork) return ok_status();
  std::optional<NowPlayingArtwork> artwork;
  // A URL that does not decode leaves artwork empty and is handled like a track without a cover:
  // the previous file goes and no new track is added.
  if (metadata.artwork_data_url) artwork = decode_now_playing_artwork(*metadata.artwork_data_url);

  if (!player) return Error("Unable to acquire player state");
  MpvController& controller = player->get();
  // Reaping comes first so that the child test below sees its outcome; without an mpv the update
  // succeeds and writes no file.
  TAMBER_TRY_STATUS(reap_exited_mpv(controller));
  if (!controller.child) return ok_status();

  std::optional<std::filesystem::path> written;
  if (artwork && !artwork->bytes.empty()) {
    std::error_code ec;
    std::filesystem::create_directories(controller.artwork_dir, ec);
    if (ec) return Error(ec.message()).context("Unable to create mpv artwork directory at " + controller.artwork_dir.string());
    const auto path = controller.artwork_dir / artwork_file_name(metadata.title, artwork->bytes, artwork->extension);
    // Moving out of an optional leaves it engaged, hence the reset. A previous file with the same
    // path is kept and rewritten, and current_artwork is set again only once the write succeeds.
    if (auto previous = std::move(controller.current_artwork)) {
      controller.current_artwork.reset();
      if (*previous != path) delete_quietly(*previous);
    }
    TAMBER_TRY_STATUS(write_artwork_file(path, artwork->bytes));
    controller.current_artwork = path;
    written = path;
  } else if (auto previous = std::move(controller.current_artwork)) {
    controller.current_artwork.reset();
    delete_quietly(*previous);
  }

  TAMBER_ASSIGN_OR_RETURN(auto connection, connect_mpv(controller));
  TAMBER_TRY_STATUS(set_string_property(connection, "force-media-title", metadata.title));
  // Must run before video-add: the new track carries the same title and would be removed with the
  // old ones.
  remove_artwork_tracks(connection);
  if (!written) return ok_status();
  TAMBER_TRY_STATUS(set_string_property(connection, "audio-display", "external-first"));
  // The arguments are positional: file, flag, title, language, albumart. The language slot has to
  // be filled for true to land on albumart, which collect_artwork_track_ids later tests.
  auto added = mpv_request(connection, {"video-add",
                                        {written->string(), std::string("select"), std::string(kArtworkTitle),
                                         std::string(), true}});
  if (!added.ok()) return std::move(added).error();
  return ok_status();
}

void clear_now_playing_metadata(PlayerLock& player) {
  if (!player) return;
  MpvController& controller = player->get();
  // The file and its record go first, so they are cleared even when mpv has exited or cannot be
  // reached.
  if (auto previous = std::move(controller.current_artwork)) {
    controller.current_artwork.reset();
    delete_quietly(*previous);
  }
  if (!reap_exited_mpv(controller).ok() || !controller.child) return;
  auto connection = connect_mpv(controller);
  if (!connection.ok()) return;
  remove_artwork_tracks(*connection);
  (void)set_string_property(*connection, "force-media-title", std::string());
}

}  // namespace tamber::mpv
