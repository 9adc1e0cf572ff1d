/*
 * Changes playlists on the server and answers each successful change with a newly loaded library.
 * write_then_reload is the common path: it makes a client, runs one write and then loads the
 * payload. Removing, moving or appending entries is a read, an edit and a write:
 * find_backend_playlist loads the present list, a helper without I/O edits it, and
 * update_backend_playlist sends the complete list back. Playlist entries are the player's
 * references and are turned into server ids just before sending.
 */
#include "backend/playlist_operations.h"

#include <algorithm>
#include <utility>

#include "backend/playback_session_sync.h"
#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "shared/json/json_reader.h"

namespace tamber::backend {
namespace {

// The create reply: any JSON array, white space around it allowed.
Status read_create_reply(http::Response&& response) {
  auto body = std::move(response).take_body();
  // The inner lambda gathers failures of reading, parsing and shape in one status, so the route is
  // added as context in a single place.
  Status checked = [&]() -> Status {
    if (!body.ok()) return std::move(body).error();
    TAMBER_ASSIGN_OR_RETURN(auto value, json::parse_buffered(*body));
    if (value.type != json::BufferedValue::Type::array) return Error("the reply is not a JSON array");
    return {};
  }();
  if (checked.ok()) return checked;
  return std::move(checked).error().context("Tamber backend returned unreadable JSON for " +
                                            std::string(kPlaylistsRoute));
}

// One playlist write on a client of its own, then the reload.
template <class Write>
Result<BootstrapPayload> write_then_reload(const AppSettings& settings, Write write) {
  TAMBER_ASSIGN_OR_RETURN(std::string base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(http::Client client, build_backend_client());
  // A failed write returns here without a reload. A failed reload is returned as an error too,
  // although the write has been made, so an error does not prove that the server is unchanged.
  TAMBER_TRY_STATUS(write(client, base));
  return load_backend_bootstrap(settings);
}

Result<BootstrapPayload> write_song_list(const AppSettings& settings, std::string_view playlist_id,
                                         std::vector<std::string> song_ids) {
  TAMBER_ASSIGN_OR_RETURN(const std::string route, backend_playlist_path(playlist_id));
  return write_then_reload(settings, [&](const http::Client& client, const std::string& base) {
    PlaylistUpdateBody body;
    // Moving the captured list relies on write_then_reload calling its write only once; a second
    // call would send an emptied list.
    body.song_ids = std::move(song_ids);
    return send_backend_playlist_update(client, settings, base, route, body);
  });
}

}  // namespace

// Tries PATCH and, only on 404 or 405, repeats the same body as PUT, whose answer is then final. A
// PATCH answered with 405 and a PUT with 204 is a success, while a PATCH answered with 500 fails
// without a PUT. A 404 can also mean that the playlist is gone; the status of the PUT then
// decides.
Status send_backend_playlist_update(const http::Client& client, const AppSettings& settings,
                                    std::string_view base_url, std::string_view route,
                                    const PlaylistUpdateBody& body) {
  const std::string url = std::string(base_url) + std::string(route);
  const std::string json = to_body(body);
  auto send = [&](const char* method, bool skip_fallback_bodies) -> Result<http::Response> {
    http::Request request = http::json_request(method, url, json);
    request.error_body_cap = kErrorBodyCap;
    // A success's body is never read; a 404 or 405 on the PATCH is dropped unread.
    request.on_head = [skip_fallback_bodies](const http::Response& head) {
      if (head.success()) return false;
      return !(skip_fallback_bodies && (head.status == 404 || head.status == 405));
    };
    TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
    return with_backend_route_context(client.send(request), route);
  };
  TAMBER_ASSIGN_OR_RETURN(http::Response response, send("PATCH", true));
  if (response.status == 404 || response.status == 405) {
    // Passing false keeps the body of a 404 or 405, since no further attempt follows and the reply
    // is the one to report.
    TAMBER_ASSIGN_OR_RETURN(response, send("PUT", false));
  }
  return ensure_backend_success(response, route);
}

Result<BootstrapPayload> create_backend_playlist(const AppSettings& settings, std::string_view name,
                                                 const std::vector<std::string>& track_paths) {
  return write_then_reload(settings, [&](const http::Client& client, const std::string& base) -> Status {
    BackendCall call;
    call.method = "POST";
    call.route = std::string(kPlaylistsRoute);
    call.json_body = to_body(PlaylistCreateBody{std::string(name), collect_backend_song_ids(track_paths)});
    TAMBER_ASSIGN_OR_RETURN(http::Response response, send_backend_request(client, settings, base, call));
    // The array's contents are not used; the new playlist reaches the caller through the reload.
    return read_create_reply(std::move(response));
  });
}

Result<BootstrapPayload> rename_backend_playlist(const AppSettings& settings, std::string_view playlist_id,
                                                 std::string_view name) {
  // The route is built before the client, so an id that cannot form one fails before any request
  // is made.
  TAMBER_ASSIGN_OR_RETURN(const std::string route, backend_playlist_path(playlist_id));
  return write_then_reload(settings, [&](const http::Client& client, const std::string& base) {
    PlaylistUpdateBody body;
    body.name = std::string(name);
    return send_backend_playlist_update(client, settings, base, route, body);
  });
}

Result<BootstrapPayload> delete_backend_playlist(const AppSettings& settings, std::string_view playlist_id) {
  TAMBER_ASSIGN_OR_RETURN(const std::string route, backend_playlist_path(playlist_id));
  return write_then_reload(settings, [&](const http::Client& client, const std::string& base) -> Status {
    BackendCall call;
    call.method = "DELETE";
    call.route = route;
    TAMBER_TRY_STATUS(send_backend_request(client, settings, base, call));
    return {};
  });
}

// The given list replaces the whole stored one, so callers must pass every entry that should
// remain and not just the changes.
Result<BootstrapPayload> update_backend_playlist(const AppSettings& settings, std::string_view playlist_id,
                                                 const std::vector<std::string>& track_paths) {
  return write_song_list(settings, playlist_id, collect_backend_song_ids(track_paths));
}

Result<std::vector<std::string>> find_backend_playlist(const AppSettings& settings, std::string_view playlist_id) {
  // Loads the whole library to read one playlist, so later index checks run against the list the
  // server holds now and not one seen earlier.
  TAMBER_ASSIGN_OR_RETURN(BootstrapPayload payload, load_backend_bootstrap(settings));
  for (auto& playlist : payload.playlists) {
    // The payload is local to this call, so the matching list can be moved out.
    if (playlist.id == playlist_id) return std::move(playlist.track_paths);
  }
  return Error(std::string(kPlaylistNotFound));
}

Result<std::vector<std::string>> move_playlist_entry_in(std::vector<std::string> list, std::uint64_t from_index,
                                                        std::uint64_t to_index) {
  // Both positions must name existing entries; to_index equal to the size is refused, and the last
  // place is size - 1.
  if (from_index >= list.size() || to_index >= list.size()) return Error(std::string(kPlaylistIndexOutOfRange));
  if (from_index != to_index) {
    std::string moved = std::move(list[from_index]);
    // to_index is the place in the finished list, so it needs no correction after the erase. With
    // [a, b, c, d], moving 0 to 2 leaves [b, c, d] and then gives [b, c, a, d]. Moving to the last
    // place inserts at end(), which is valid.
    list.erase(list.begin() + static_cast<std::ptrdiff_t>(from_index));
    list.insert(list.begin() + static_cast<std::ptrdiff_t>(to_index), std::move(moved));
  }
  return list;
}

Result<std::vector<std::string>> remove_playlist_entry_in(std::vector<std::string> list, std::uint64_t index) {
  if (index >= list.size()) return Error(std::string(kPlaylistIndexOutOfRange));
  list.erase(list.begin() + static_cast<std::ptrdiff_t>(index));
  return list;
}

std::vector<std::string> append_playlist_entries_to(std::vector<std::string> list,
                                                    const std::vector<std::string>& track_paths) {
  for (const auto& path : track_paths) {
    // The search covers entries added in this same loop, so repeats within track_paths are added
    // once: [a] with [b, a, b] gives [a, b]. Repeats already in the list stay.
    if (std::find(list.begin(), list.end(), path) == list.end()) list.push_back(path);
  }
  return list;
}

Result<BootstrapPayload> remove_backend_playlist_track(const AppSettings& settings, std::string_view playlist_id,
                                                       std::uint64_t index) {
  TAMBER_ASSIGN_OR_RETURN(auto list, find_backend_playlist(settings, playlist_id));
  // An index out of range returns here, before anything is written to the server.
  TAMBER_ASSIGN_OR_RETURN(list, remove_playlist_entry_in(std::move(list), index));
  return update_backend_playlist(settings, playlist_id, list);
}

Result<BootstrapPayload> move_backend_playlist_track(const AppSettings& settings, std::string_view playlist_id,
                                                     std::uint64_t from_index, std::uint64_t to_index) {
  TAMBER_ASSIGN_OR_RETURN(auto list, find_backend_playlist(settings, playlist_id));
  TAMBER_ASSIGN_OR_RETURN(list, move_playlist_entry_in(std::move(list), from_index, to_index));
  return update_backend_playlist(settings, playlist_id, list);
}

Result<BootstrapPayload> append_backend_playlist_tracks(const AppSettings& settings, std::string_view playlist_id,
                                                        const std::vector<std::string>& track_paths) {
  TAMBER_ASSIGN_OR_RETURN(auto list, find_backend_playlist(settings, playlist_id));
  // The list is sent and the library reloaded even when each given track was already present.
  return update_backend_playlist(settings, playlist_id, append_playlist_entries_to(std::move(list), track_paths));
}

}  // namespace tamber::backend
