/*
 * Finds the backend's record of an album by title, artist and, where possible, the tracks it
 * holds. find_backend_album fetches the album list once, walks its title matches with
 * find_matching_backend_album, and requests a candidate's detail to look for one of the wanted
 * track ids. Without a shared track the first title match is the answer, and without a title match
 * the result is an error.
 */
#include "backend/album_lookup.h"

#include <utility>

#include "backend/request_frame.h"
#include "shared/http/url.h"
#include "shared/text.h"

namespace tamber::backend {
namespace {

// Lowering ASCII letters keeps the length, so texts of different sizes can't be equal and need no
// lowered copies.
bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

// The first field present wins, even if its text is empty. The view points into the album, which
// has to outlive it.
std::string_view album_title(const RawSubsonicAlbum& album) {
  if (album.name) return *album.name;
  if (album.title) return *album.title;
  if (album.album) return *album.album;
  return {};
}

}  // namespace

bool match_backend_album(const RawSubsonicAlbum& album, std::string_view title,
                         const std::optional<std::string>& album_artist) {
  if (!same_ignoring_ascii_case(trim_unicode_white_space(album_title(album)), trim_unicode_white_space(title)))
    return false;
  // Without a wanted artist the title decides alone. With one, an album that names no artist
  // doesn't match.
  if (!album_artist || is_unicode_blank(*album_artist)) return true;
  if (!album.artist) return false;
  return same_ignoring_ascii_case(trim_unicode_white_space(*album.artist), trim_unicode_white_space(*album_artist));
}

std::string backend_album_detail_route(std::string_view album_id) {
  return "/api/album/" + http::percent_encode_segment(album_id);
}

Result<std::vector<RawSubsonicAlbum>> fetch_backend_album_list(const http::Client& client,
                                                               const AppSettings& settings,
                                                               std::string_view base_url) {
  BackendCall call;
  call.route = std::string(kAlbumsRoute);
  TAMBER_ASSIGN_OR_RETURN(http::Response reply, send_backend_request(client, settings, base_url, call));
  return decode_backend_reply(std::move(reply), kAlbumsRoute, deserialize_raw_subsonic_album_list);
}

Result<RawAlbumDetailPayload> fetch_backend_album_detail(const http::Client& client, const AppSettings& settings,
                                                         std::string_view base_url, std::string_view album_id) {
  BackendCall call;
  call.route = backend_album_detail_route(album_id);
  TAMBER_ASSIGN_OR_RETURN(http::Response reply, send_backend_request(client, settings, base_url, call));
  return decode_backend_reply(std::move(reply), call.route, deserialize_raw_album_detail_payload);
}

std::optional<RawSubsonicAlbum> find_matching_backend_album(std::span<const RawSubsonicAlbum>& albums,
                                                            std::string_view title,
                                                            const std::optional<std::string>& album_artist) {
  while (!albums.empty()) {
    const RawSubsonicAlbum& next = albums.front();
    // The span is the caller's and advances past each album before the test, so the next call
    // resumes after the last match. With matches at positions 1 and 4 of six, the first call
    // leaves four albums, the second one, and the third finds nothing.
    albums = albums.subspan(1);
    if (match_backend_album(next, title, album_artist)) return next;
  }
  return std::nullopt;
}

void collect_backend_track_ids(const std::vector<std::string>& track_paths, std::unordered_set<std::string>& ids) {
  for (const auto& path : track_paths) {
    auto id = backend_track_id(path);
    // Paths that yield no backend track id are skipped, so the set can stay empty.
    if (id.ok()) ids.insert(std::move(*id));
  }
}

Result<RawSubsonicAlbum> find_backend_album(const http::Client& client, const AppSettings& settings,
                                            std::string_view base_url, std::string_view title,
                                            const std::optional<std::string>& album_artist,
                                            const std::vector<std::string>& track_paths) {
  std::unordered_set<std::string> wanted;
  collect_backend_track_ids(track_paths, wanted);
  TAMBER_ASSIGN_OR_RETURN(auto albums, fetch_backend_album_list(client, settings, base_url));
  // A view into `albums`, which must stay alive and unchanged while the loop runs.
  std::span<const RawSubsonicAlbum> rest(albums);
  std::optional<RawSubsonicAlbum> fallback;
  while (auto candidate = find_matching_backend_album(rest, title, album_artist)) {
    // With no ids to compare, the first title match is taken without requesting its detail.
    if (wanted.empty()) {
      fallback = std::move(candidate);
      break;
    }
    TAMBER_ASSIGN_OR_RETURN(auto page, fetch_backend_album_detail(client, settings, base_url, candidate->id));
    for (const auto& song : page.album.song) {
      // One shared track is enough. If the second of three matches holds it, the third's detail is
      // never requested.
      if (wanted.count(song.id)) return std::move(*candidate);
    }
    // Only the earliest candidate is kept, for the case that no match shares a track.
    if (!fallback) fallback = std::move(candidate);
  }
  if (!fallback) return Error(std::string(kAlbumNotFound));
  return std::move(*fallback);
}

}  // namespace tamber::backend
