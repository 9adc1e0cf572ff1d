/*
 * Hands the state of a local library database to a library server in a single POST. The server's
 * status supplies its roots, and a local root is paired with one of them when the paths or,
 * failing that, the folder names agree. The pairing has to come before the export, because the
 * export carries the pairs along with the rows read from the database. The server's counters are
 * read from camelCase keys and written out again in snake_case, next to the status, the pairs and
 * the local roots that found no partner.
 */
#include "backend/desktop_migration.h"

#include "backend/request_frame.h"
#include "backend/status_probe.h"
#include "db/database.h"
#include "db/scan_sync.h"
#include "db/playlist_store.h"
#include "db/session_store.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber::backend {

namespace {

// A path text split the way Windows reads it: an optional drive prefix, whether
// a root separator follows, then the normal components.
struct PathParts {
  std::string drive;  // "c:" lower-cased, or empty
  bool has_root = false;
  // Views into the text given to split_path, so that text must outlive the parts.
  std::vector<std::string_view> components;
};

bool is_separator(char c) { return c == '\\' || c == '/'; }

// Purely textual; the disk is not asked. For example "C:\Music\\Rock/" gives drive "c:", a root,
// and the components "Music" and "Rock".
PathParts split_path(std::string_view text) {
  PathParts parts;
  // Only an ASCII letter before the colon makes a drive. "1:\x" has none, and its components are
  // "1:" and "x".
  if (text.size() >= 2 && text[1] == ':' &&
      ((text[0] >= 'a' && text[0] <= 'z') || (text[0] >= 'A' && text[0] <= 'Z'))) {
    parts.drive = lower_ascii(text.substr(0, 2));
    text.remove_prefix(2);
  }
  // Looked at after the drive is cut off, so "C:\Music" has a root while "C:Music" has none, and
  // the two do not compare equal.
  parts.has_root = !text.empty() && is_separator(text.front());
  std::size_t start = 0;
  // Runs one step past the last character, so that a final component without a trailing separator
  // is still collected.
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || is_separator(text[i])) {
      // Two separators in a row, or one at either end, give an empty slice here, which is then
      // left out. At i == text.size() start is at most text.size(), so substr stays in range.
      std::string_view component = text.substr(start, i - start);
      // A "." inside the path names the same folder; only a leading one counts.
      if (!component.empty() && !(component == "." && !parts.components.empty()))
        parts.components.push_back(component);
      start = i + 1;
    }
  }
  return parts;
}

// The final normal component; none for a drive or root alone, or a path that
// ends in "..".
std::optional<std::string_view> folder_name(std::string_view text) {
  // The view returned points into `text` and not into `parts`, so it stays valid after the parts
  // are gone but not after the caller's text is.
  PathParts parts = split_path(text);
  while (!parts.components.empty() && parts.components.back() == ".") parts.components.pop_back();
  // The list is empty for "D:\" from the start, and for "." after the loop above has taken the
  // lone dot away.
  if (parts.components.empty() || parts.components.back() == "..") return std::nullopt;
  return parts.components.back();
}

// The sizes are compared first, so lower-case copies are made only for texts that could still
// match. Letters outside ASCII have to be identical.
bool equal_ascii_case_insensitive(std::string_view a, std::string_view b) {
  return a.size() == b.size() && lower_ascii(a) == lower_ascii(b);
}

// Writes null for an absent value, because the caller has already written the key and the key
// needs a value after it.
void write_opt_text(json::JsonWriter& w, const std::optional<std::string>& v) {
  if (v) w.string(*v); else w.null();
}

void write_opt_int(json::JsonWriter& w, const std::optional<std::int64_t>& v) {
  if (v) w.integer(*v); else w.null();
}

void write_texts(json::JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

void write_mappings(json::JsonWriter& w, const std::vector<RootMapping>& mappings) {
  w.begin_array();
  for (const auto& m : mappings) {
    w.begin_object();
    w.key("sourcePrefix"); w.string(m.source_prefix);
    w.key("targetPrefix"); w.string(m.target_prefix);
    w.end_object();
  }
  w.end_array();
}

// Opens the database for this one query and turns the rows into records with `map`. The mapper
// works on the columns the SELECT lists, so a column list and its mapper have to be changed
// together. A failed open or query returns its error at once.
template <class Row, class Map>
Result<std::vector<Row>> read_rows(const std::filesystem::path& db_path, std::string_view sql, Map map) {
  TAMBER_ASSIGN_OR_RETURN(auto db, db::open_database(db_path));
  TAMBER_ASSIGN_OR_RETURN(auto stmt, db.query(sql));
  return stmt.all(map);
}

}  // namespace

// "c:/Music/" and "C:\Music" are equal here, since both split into drive "c:", a root and "Music".
// "C:\music" differs from them, because components are compared byte for byte.
bool same_root_path(std::string_view a, std::string_view b) {
  PathParts pa = split_path(a);
  PathParts pb = split_path(b);
  return pa.drive == pb.drive && pa.has_root == pb.has_root && pa.components == pb.components;
}

// With the server roots "/srv/music" and "/mnt/audio", the local root "D:\Music" has no exact
// match and is paired with "/srv/music" by its folder name. Were the second root "/mnt/Music", the
// name would fit both and the result would be none.
std::optional<RootMapping> map_library_root(std::string_view local_root, const std::vector<std::string>& server_roots) {
  // The exact test goes through the whole list before names are looked at. In a single loop, an
  // earlier root that merely shares the folder name could win, or make a clear case ambiguous.
  for (const auto& server_root : server_roots) {
    if (same_root_path(local_root, server_root)) return RootMapping{std::string(local_root), server_root};
  }
  auto name = folder_name(local_root);
  if (!name) return std::nullopt;
  // Points into `server_roots` and doubles as the mark that one candidate has been seen; the text
  // is copied only on return.
  const std::string* match = nullptr;
  for (const auto& server_root : server_roots) {
    auto server_name = folder_name(server_root);
    // A server root without a folder name, such as "/", is passed over and does not count as a
    // candidate.
    if (!server_name || !equal_ascii_case_insensitive(*name, *server_name)) continue;
    // Entries are not compared with each other, so the same server root listed twice also counts
    // as two.
    if (match) return std::nullopt;  // two candidates: ambiguous
    match = &server_root;
  }
  if (!match) return std::nullopt;
  return RootMapping{std::string(local_root), *match};
}

// Keeps the order of `local_roots`. Paths are compared by same_root_path and not as plain text, so
// a root stored as "C:\Music\" counts as mapped by a pair whose source is "C:/Music".
std::vector<std::string> collect_unmapped_roots(const std::vector<std::string>& local_roots,
                                                const std::vector<RootMapping>& mappings) {
  std::vector<std::string> unmapped;
  for (const auto& root : local_roots) {
    bool mapped = false;
    for (const auto& m : mappings) mapped = mapped || same_root_path(m.source_prefix, root);
    if (!mapped) unmapped.push_back(root);
  }
  return unmapped;
}

// The mappings are copied into the export unchanged and do not affect which rows are read: tracks
// under an unmapped root are exported too.
Result<DesktopStateExport> export_desktop_state(const std::filesystem::path& db_path,
                                                const std::vector<RootMapping>& mappings) {
  DesktopStateExport out;
  out.source_database_path = db_path.string();
  out.root_mappings = mappings;
  TAMBER_ASSIGN_OR_RETURN(out.playlists, db::load_playlists(db_path));
  // lower(name) puts names that differ only in case side by side, and the plain name then decides
  // between them, so the same rows come out in the same order. The artist infos and the album
  // genres are sorted on the same principle.
  TAMBER_ASSIGN_OR_RETURN(out.artist_images,
                          read_rows<db::ArtistImageExport>(
                              db_path, "SELECT name, url, fetched_at FROM artist_images ORDER BY lower(name), name",
                              db::map_artist_image_row));
  TAMBER_ASSIGN_OR_RETURN(out.artist_infos,
                          read_rows<db::ArtistInfoExport>(db_path,
                                                          "SELECT name, description, source_url, gender, fetched_at "
                                                          "FROM artist_info ORDER BY lower(name), name",
                                                          db::map_artist_info_row));
  TAMBER_ASSIGN_OR_RETURN(out.album_infos,
                          read_rows<db::AlbumInfoExport>(
                              db_path, "SELECT key, description, source_url, fetched_at FROM album_info ORDER BY key",
                              db::map_album_info_row));
  TAMBER_ASSIGN_OR_RETURN(out.album_primary_genres,
                          read_rows<db::AlbumPrimaryGenreExport>(
                              db_path,
                              "SELECT album, album_artist, primary_genre, updated_at FROM album_primary_genres "
                              "ORDER BY lower(album), lower(album_artist), album, album_artist",
                              db::map_album_primary_genre_row));
  TAMBER_ASSIGN_OR_RETURN(
      out.track_metadata_overrides,
      read_rows<db::TrackMetadataOverrideExport>(
          db_path,
          "SELECT track_path, title, artist, album, album_artist, disc_number, track_number, bpm, genre, "
          "source_tags, year, recording_mbid, release_track_mbid, release_mbid, release_group_mbid, confidence, "
          "source, updated_at FROM track_metadata_overrides ORDER BY track_path",
          db::map_override_row));
  TAMBER_ASSIGN_OR_RETURN(out.track_loudness, db::load_all_track_loudness(db_path));
  TAMBER_ASSIGN_OR_RETURN(out.track_app_state, db::load_track_app_states(db_path));
  TAMBER_ASSIGN_OR_RETURN(out.playback_session, db::load_playback_session(db_path));
  // Read even when no session is stored; the serializer uses it only inside the session object. It
  // tells when the export was made, not when the session last changed.
  TAMBER_ASSIGN_OR_RETURN(out.playback_session_updated_at, db::current_utc_timestamp(db_path));
  return out;
}

// Each key is followed by exactly one value, with null standing for an absent one, so a field
// keeps its key even when it is empty. A new optional field needs its else branch, or the key
// would be left without a value.
std::string serialize_desktop_state_export(const DesktopStateExport& s) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("sourceDatabasePath"); write_opt_text(w, s.source_database_path);
  w.key("rootMappings"); write_mappings(w, s.root_mappings);

  w.key("playlists");
  w.begin_array();
  for (const auto& p : s.playlists) {
    w.begin_object();
    // The id depends on the stored one alone, so exporting the same playlist again sends the same
    // id; "7" becomes "desktop-playlist-7".
    w.key("id"); w.string("desktop-playlist-" + p.id);
    w.key("name"); w.string(p.name);
    w.key("createdAt"); w.string(p.created_at);
    w.key("updatedAt"); w.string(p.updated_at);
    // Paths go out as the local database holds them. They are not rewritten to server paths here;
    // the prefixes that relate the two are sent under rootMappings.
    w.key("trackPaths"); write_texts(w, p.track_paths);
    w.key("ruleJson");
    // The rule is sent as a string that itself holds JSON, not as a nested object, so its quotes
    // are escaped.
    if (p.rule) w.string(serialize_saved_playlist_rule(*p.rule)); else w.null();
    w.end_object();
  }
  w.end_array();

  w.key("artistImages");
  w.begin_array();
  for (const auto& r : s.artist_images) {
    w.begin_object();
    w.key("name"); w.string(r.name);
    w.key("url"); write_opt_text(w, r.url);
    w.key("fetchedAt"); w.string(r.fetched_at);
    w.end_object();
  }
  w.end_array();

  w.key("artistInfos");
  w.begin_array();
  for (const auto& r : s.artist_infos) {
    w.begin_object();
    w.key("name"); w.string(r.name);
    w.key("description"); write_opt_text(w, r.description);
    w.key("sourceUrl"); write_opt_text(w, r.source_url);
    w.key("gender"); write_opt_text(w, r.gender);
    w.key("fetchedAt"); w.string(r.fetched_at);
    w.end_object();
  }
  w.end_array();

  w.key("albumInfos");
  w.begin_array();
  for (const auto& r : s.album_infos) {
    w.begin_object();
    w.key("key"); w.string(r.key);
    w.key("description"); write_opt_text(w, r.description);
    w.key("sourceUrl"); write_opt_text(w, r.source_url);
    w.key("fetchedAt"); w.string(r.fetched_at);
    w.end_object();
  }
  w.end_array();

  w.key("albumPrimaryGenres");
  w.begin_array();
  for (const auto& r : s.album_primary_genres) {
    w.begin_object();
    w.key("album"); w.string(r.album);
    w.key("albumArtist"); w.string(r.album_artist);
    w.key("primaryGenre"); w.string(r.primary_genre);
    w.key("updatedAt"); w.string(r.updated_at);
    w.end_object();
  }
  w.end_array();

  w.key("trackMetadataOverrides");
  w.begin_array();
  for (const auto& r : s.track_metadata_overrides) {
    w.begin_object();
    w.key("trackPath"); w.string(r.track_path);
    w.key("title"); write_opt_text(w, r.title);
    w.key("artist"); write_opt_text(w, r.artist);
    w.key("album"); write_opt_text(w, r.album);
    w.key("albumArtist"); write_opt_text(w, r.album_artist);
    w.key("discNumber"); write_opt_int(w, r.disc_number);
    w.key("trackNumber"); write_opt_int(w, r.track_number);
    w.key("bpm"); write_opt_int(w, r.bpm);
    w.key("genre"); write_opt_text(w, r.genre);
    w.key("sourceTags");
    // No stored tags give null and a stored empty list gives [], so the two cases stay apart.
    if (r.source_tags) write_texts(w, *r.source_tags); else w.null();
    w.key("year"); write_opt_int(w, r.year);
    w.key("recordingMbid"); write_opt_text(w, r.recording_mbid);
    w.key("releaseTrackMbid"); write_opt_text(w, r.release_track_mbid);
    w.key("releaseMbid"); write_opt_text(w, r.release_mbid);
    w.key("releaseGroupMbid"); write_opt_text(w, r.release_group_mbid);
    w.key("confidence");
    if (r.confidence) w.f64(*r.confidence); else w.null();  // non-finite is written null
    w.key("source"); w.string(r.source);
    w.key("updatedAt"); w.string(r.updated_at);
    w.end_object();
  }
  w.end_array();

  w.key("trackLoudness");
  w.begin_array();
  for (const auto& r : s.track_loudness) {
    w.begin_object();
    w.key("trackPath"); w.string(r.track_path);
    w.key("integratedLufs"); w.f32(r.integrated_lufs);
    w.key("truePeakDb"); w.f32(r.true_peak_db);
    w.key("targetGainDb"); w.f32(r.target_gain_db);
    w.key("fileSize"); w.integer(r.file_size);
    w.key("fileModifiedAt"); w.integer(r.file_modified_at);
    w.key("analysisVersion"); w.integer(r.analysis_version);
    w.key("analyzedAt"); w.string(r.analyzed_at);
    w.end_object();
  }
  w.end_array();

  w.key("trackAppState");
  w.begin_array();
  for (const auto& r : s.track_app_state) {
    w.begin_object();
    w.key("trackPath"); w.string(r.track_path);
    w.key("favorite"); w.boolean(r.favorite);
    w.key("rating"); write_opt_int(w, r.rating);
    w.key("playCount"); w.integer(r.play_count);
    w.key("lastPlayedAt"); write_opt_text(w, r.last_played_at);
    w.key("dateAdded"); write_opt_text(w, r.date_added);
    w.end_object();
  }
  w.end_array();

  w.key("playbackSession");
  // Without a stored session the key holds null, and the time stamp taken by the export is not
  // sent.
  if (!s.playback_session) {
    w.null();
  } else {
    const PlaybackSession& p = *s.playback_session;
    w.begin_object();
    w.key("queuePaths"); write_texts(w, p.queue_paths);
    w.key("baseQueuePaths"); write_texts(w, p.base_queue_paths);
    w.key("currentIndex"); w.integer(p.current_index);
    w.key("positionSeconds"); w.f64(p.position_seconds);
    w.key("paused"); w.boolean(p.paused);
    w.key("repeatMode"); w.string(to_text(p.repeat_mode));
    w.key("shuffleEnabled"); w.boolean(p.shuffle_enabled);
    w.key("updatedAt"); w.string(s.playback_session_updated_at);
    w.end_object();
  }
  w.end_object();
  return out;
}

// The table is built on the first call and lives until the program ends, so the reference stays
// valid. Its fields stand in the struct's declaration order, which matters because a record may
// also arrive as an array of its fields; a new field belongs at the same place in both.
const json::Schema<RawTamberBackendImportSummary>& json_schema(json::Tag<RawTamberBackendImportSummary>) {
  using S = RawTamberBackendImportSummary;
  using U = json::UsizeCodec;
  static const json::Schema<S> schema(
      "RawTamberBackendImportSummary",
      {
          json::field<&S::source_database_path>("sourceDatabasePath"),
          json::field<&S::playlists_imported, U>("playlistsImported"),
          json::field<&S::playlist_tracks_imported, U>("playlistTracksImported"),
          json::field<&S::playlist_tracks_missing, U>("playlistTracksMissing"),
          json::field<&S::artist_images_imported, U>("artistImagesImported"),
          json::field<&S::artist_infos_imported, U>("artistInfosImported"),
          json::field<&S::album_infos_imported, U>("albumInfosImported"),
          json::field<&S::album_primary_genres_imported, U>("albumPrimaryGenresImported"),
          json::field<&S::track_metadata_overrides_imported, U>("trackMetadataOverridesImported"),
          json::field<&S::track_metadata_overrides_missing, U>("trackMetadataOverridesMissing"),
          json::field<&S::track_loudness_imported, U>("trackLoudnessImported"),
          json::field<&S::track_loudness_missing, U>("trackLoudnessMissing"),
          json::field<&S::track_app_state_imported, U>("trackAppStateImported"),
          json::field<&S::track_app_state_missing, U>("trackAppStateMissing"),
          json::field<&S::playback_session_imported>("playbackSessionImported"),
          json::field<&S::playback_session_tracks_missing, U>("playbackSessionTracksMissing"),
      });
  return schema;
}

// The reader finds the table above through argument-dependent lookup, so json_schema has to stay
// in the namespace of the record.
Result<RawTamberBackendImportSummary> deserialize_raw_tamber_backend_import_summary(std::string_view bytes) {
  return json::read_text<RawTamberBackendImportSummary>(bytes);
}

std::string serialize_backend_migration_summary(std::string_view backend_status_json,
                                                const std::vector<RootMapping>& mappings,
                                                const std::vector<std::string>& unmapped_roots,
                                                const RawTamberBackendImportSummary& s) {
  std::string out;
  out.reserve(128);
  json::JsonWriter w(out);
  w.begin_object();
  // Inserted as it is, without quoting or escaping, so the text must be one complete JSON value;
  // an empty text would leave the key without a value.
  w.key("backend_status"); w.raw(backend_status_json);
  w.key("root_mappings"); write_mappings(w, mappings);
  w.key("unmapped_roots"); write_texts(w, unmapped_roots);
  // The same counters the server sent in camelCase, now under snake_case keys. A new counter needs
  // an entry in the struct, in the schema and here.
  w.key("import_summary");
  w.begin_object();
  w.key("source_database_path"); write_opt_text(w, s.source_database_path);
  w.key("playlists_imported"); w.integer(s.playlists_imported);
  w.key("playlist_tracks_imported"); w.integer(s.playlist_tracks_imported);
  w.key("playlist_tracks_missing"); w.integer(s.playlist_tracks_missing);
  w.key("artist_images_imported"); w.integer(s.artist_images_imported);
  w.key("artist_infos_imported"); w.integer(s.artist_infos_imported);
  w.key("album_infos_imported"); w.integer(s.album_infos_imported);
  w.key("album_primary_genres_imported"); w.integer(s.album_primary_genres_imported);
  w.key("track_metadata_overrides_imported"); w.integer(s.track_metadata_overrides_imported);
  w.key("track_metadata_overrides_missing"); w.integer(s.track_metadata_overrides_missing);
  w.key("track_loudness_imported"); w.integer(s.track_loudness_imported);
  w.key("track_loudness_missing"); w.integer(s.track_loudness_missing);
  w.key("track_app_state_imported"); w.integer(s.track_app_state_imported);
  w.key("track_app_state_missing"); w.integer(s.track_app_state_missing);
  w.key("playback_session_imported"); w.boolean(s.playback_session_imported);
  w.key("playback_session_tracks_missing"); w.integer(s.playback_session_tracks_missing);
  w.end_object();
  w.end_object();
  return out;
}

Result<std::string> migrate_desktop_state_to_tamber_backend(const std::filesystem::path& db_path,
                                                            const AppSettings& settings,
                                                            std::optional<std::string_view> backend_url) {
  // The probe comes first because the later steps live on its result: the enabled flag, the
  // server's roots and the address to post to.
  TAMBER_ASSIGN_OR_RETURN(BackendStatus status, fetch_backend_status(settings, backend_url));
  // Stops before the local database is read or anything is posted.
  if (!status.enabled) return Error("The configured Tamber backend is not enabled for local library mode");

  std::vector<RootMapping> mappings;
  {
    TAMBER_ASSIGN_OR_RETURN(auto roots, db::load_library_roots(db_path));
    for (const auto& root : roots) {
      // A root without a partner is no error. It is left out of the pairs and reported in the
      // answer, and the export is posted even when no root could be paired.
      if (auto mapping = map_library_root(root, status.configured_roots)) mappings.push_back(std::move(*mapping));
    }
  }
  TAMBER_ASSIGN_OR_RETURN(auto roots, db::load_library_roots(db_path));
  std::vector<std::string> unmapped = collect_unmapped_roots(roots, mappings);
  TAMBER_ASSIGN_OR_RETURN(auto state, export_desktop_state(db_path, mappings));

  TAMBER_ASSIGN_OR_RETURN(auto client, build_backend_client());
  // Posts to the address in the probed status and not to the one in the settings, so an explicit
  // `backend_url` holds for the import as well.
  http::Request request =
      http::json_request("POST", status.url + std::string(kImportRoute), serialize_desktop_state_export(state));
  request.body_cap = kReplyBodyCap;
  request.error_body_cap = kErrorBodyCap;
  // Has to come before the send, since it works on the request itself; if it fails, nothing is
  // posted.
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
  auto sent = client.send(request);
  // Covers a request that got no usable response. A response with a failing status is handled
  // separately below, where the error is built from the response.
  if (!sent.ok()) return std::move(sent).error().context("Unable to send desktop state to " + url_for_message(status.url));
  http::Response response = std::move(sent).value();
  if (!response.success()) return backend_status_error("Tamber backend import failed with ", response);
  // The server has already answered with success here, so an error from this point on means that
  // its summary could not be read, not that it refused the import.
  auto body = std::move(response).take_body();
  if (!body.ok()) return std::move(body).error().context("Tamber backend returned an unreadable import summary");
  auto summary = deserialize_raw_tamber_backend_import_summary(*body);
  if (!summary.ok()) return std::move(summary).error().context("Tamber backend returned an unreadable import summary");
  // The status is the one probed before the import, so its track, album and artist counts do not
  // reflect what the import did.
  return serialize_backend_migration_summary(serialize_tamber_backend_status(status), mappings, unmapped, *summary);
}

}  // namespace tamber::backend
