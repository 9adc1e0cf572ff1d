/*
 * Carries whole-album reads and writes to the library server and turns its answers into the
 * program's own records. Every function that talks to the server settles the base URL, builds a
 * client of its own and stops at the first error, so no state passes between calls. The two edits
 * share one template that finds the album's id, posts and reloads. The description and track reads
 * take the first match in the album list, then open that album's page, while the two refresh
 * requests post without a lookup.
 */
#include "backend/album_operations.h"

#include <cmath>
#include <limits>
#include <utility>

#include "backend/album_lookup.h"
#include "backend/request_bodies.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"

namespace tamber::backend {
namespace {

// Find the album, post one body made from its id, reload with the settings.
template <class MakeBody>
Result<BootstrapPayload> edit_backend_album(const AppSettings& settings, std::string_view album,
                                            const std::optional<std::string>& album_artist,
                                            const std::vector<std::string>& track_paths, std::string_view route,
                                            MakeBody make_body) {
  // Nothing is written during these three steps, so a bad URL, a client that cannot be built or a
  // failed lookup ends the edit before the POST.
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  TAMBER_ASSIGN_OR_RETURN(RawSubsonicAlbum found,
                          find_backend_album(client, settings, base, album, album_artist, track_paths));
  BackendCall call;
  call.method = "POST";
  call.route = std::string(route);
  call.json_body = to_body(make_body(std::move(found.id)));
  TAMBER_TRY_STATUS(send_backend_request(client, settings, base, call));
  // The server has accepted the edit by now: an error from this reload means the fresh library
  // could not be had, not that the edit was refused.
  return load_backend_bootstrap(settings);
}

// Below 0 or not a number: 0; halves away from zero; beyond the range: its top.
std::uint64_t whole_seconds(double seconds) {
  // A negated comparison, because every ordered comparison with NaN is false: NaN and -3.5 both
  // give 0 here, where `seconds <= 0` would let NaN through to the cast.
  if (!(seconds > 0)) return 0;
  const double rounded = std::round(seconds);
  // The bound is 2^64, which a double holds exactly, unlike the largest 64-bit integer. Casting a
  // double this large is undefined behaviour, so the test must come before the cast; infinity ends
  // here too.
  if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(rounded);
}

}  // namespace

Result<BootstrapPayload> save_backend_album_genre(const AppSettings& settings, std::string_view album,
                                                  const std::optional<std::string>& album_artist,
                                                  const std::optional<std::string>& genre,
                                                  const std::vector<std::string>& track_paths, MetadataEditMode mode) {
  return edit_backend_album(settings, album, album_artist, track_paths, kAlbumGenreRoute,
                            [&](std::string id) { return AlbumGenreBody{std::move(id), genre, mode}; });
}

Result<BootstrapPayload> save_backend_album_source_tags(const AppSettings& settings, std::string_view album,
                                                        const std::optional<std::string>& album_artist,
                                                        const std::vector<std::string>& source_tags,
                                                        const std::vector<std::string>& track_paths,
                                                        MetadataEditMode mode) {
  return edit_backend_album(settings, album, album_artist, track_paths, kAlbumSourceTagsRoute,
                            [&](std::string id) { return AlbumSourceTagsBody{std::move(id), source_tags, mode}; });
}

Result<std::optional<AlbumInfo>> fetch_backend_album_info(const AppSettings& settings, std::string_view album,
                                                          const std::optional<std::string>& artist) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  TAMBER_ASSIGN_OR_RETURN(auto albums, fetch_backend_album_list(client, settings, base));
  // `rest` only views `albums`, so the list must outlive the search. No track paths take part: of
  // two albums with the same title and artist, the earlier one wins.
  std::span<const RawSubsonicAlbum> rest(albums);
  auto match = find_matching_backend_album(rest, album, artist);
  // No match is a success with nothing in it, whereas a list or page that cannot be read is an
  // error.
  if (!match) return std::optional<AlbumInfo>();
  TAMBER_ASSIGN_OR_RETURN(auto page, fetch_backend_album_detail(client, settings, base, match->id));
  if (!page.info) return std::optional<AlbumInfo>();
  return std::optional<AlbumInfo>(AlbumInfo{std::move(page.info->notes), std::move(page.info->source_url), "backend"});
}

Status request_backend_album_info_refresh(const AppSettings& settings, std::string_view album,
                                          const std::optional<std::string>& artist) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  BackendCall call;
  call.method = "POST";
  call.route = std::string(kAlbumInfoRefreshRoute);
  call.json_body = to_body(AlbumInfoRefreshBody{std::string(album), artist, std::nullopt, std::nullopt});
  TAMBER_TRY_STATUS(send_backend_request(client, settings, base, call));
  return {};
}

std::vector<Track> collect_metadata_refresh_track_ids(std::vector<RawSubsonicTrack> songs) {
  std::vector<Track> tracks;
  tracks.reserve(songs.size());
  for (auto& song : songs) {
    Track t;
    // The order matters: the path copies the id before the id is moved away, and the title falls
    // back on the finished path. A song with id "42" and no title gets "tamber-track:42" for both.
    t.path = std::string(kTrackReferencePrefix) + song.id;
    t.title = song.title ? std::move(*song.title) : t.path;
    t.id = std::move(song.id);
    t.artist = std::move(song.artist);
    t.album = std::move(song.album);
    t.album_artist = std::move(song.album_artist);
    t.genre = std::move(song.genre);
    t.primary_genre = std::move(song.primary_genre);
    t.format = std::move(song.suffix);
    // `duration` wins whenever it is present, even at 0. With only `duration_seconds` at 215.6 the
    // track gets 216; with neither, the field keeps the value a new Track starts with.
    if (song.duration) {
      t.duration_seconds = whole_seconds(*song.duration);
    } else if (song.duration_seconds) {
      t.duration_seconds = whole_seconds(*song.duration_seconds);
    }
    t.disc_number = song.disc_number;
    t.track_number = song.track;
    t.bpm = song.bpm;
    t.year = song.year;
    t.sample_rate = song.sample_rate;
    t.bit_depth = song.bit_depth;
    t.bpm_overridden = song.bpm_overridden.value_or(false);
    t.is_vinyl_rip = song.is_vinyl_rip.value_or(false);
    if (song.source_tags) t.source_tags = std::move(*song.source_tags);
    tracks.push_back(std::move(t));
  }
  return tracks;
}

Result<std::vector<Track>> load_backend_album_tracks(const AppSettings& settings, std::string_view album,
                                                     const std::optional<std::string>& album_artist) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  TAMBER_ASSIGN_OR_RETURN(auto albums, fetch_backend_album_list(client, settings, base));
  std::span<const RawSubsonicAlbum> rest(albums);
  auto match = find_matching_backend_album(rest, album, album_artist);
  // An error rather than an empty list, so the caller can tell a missing album from one without
  // songs.
  if (!match) return Error(std::string(kAlbumNotFound));
  TAMBER_ASSIGN_OR_RETURN(auto page, fetch_backend_album_detail(client, settings, base, match->id));
  return collect_metadata_refresh_track_ids(std::move(page.album.song));
}

Status submit_album_metadata_refresh(const AppSettings& settings,
                                     const std::vector<db::TrackMetadataOverride>& overrides) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  AlbumMetadataRefreshBody body;
  body.overrides.reserve(overrides.size());
  // One bad path drops every row, and the reason backend_track_id gives is replaced by one fixed
  // message. An empty list of rows is still posted.
  for (const auto& row : overrides) {
    auto id = backend_track_id(row.track_path);
    if (!id.ok()) return Error(std::string(kInvalidMetadataRefreshReference));
    body.overrides.push_back(TrackOverrideUpdate{row, std::move(*id)});
  }
  BackendCall call;
  call.method = "POST";
  call.route = std::string(kAlbumMetadataRefreshRoute);
  call.json_body = to_body(body);
  TAMBER_TRY_STATUS(send_backend_request(client, settings, base, call));
  return {};
}

}  // namespace tamber::backend
