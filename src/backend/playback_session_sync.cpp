/*
 * Exchanges the playback session with the server and converts between the server's track ids and
 * the player's prefixed references. An upload writes the local session as JSON and sends it; a
 * readable reply is parsed into the raw record and converted to local form, otherwise the uploaded
 * session is normalised. A fetch uses the same parsing and conversion but returns an unreadable
 * reply as an error. Either way, a session handed back has an index within its queue, or 0 for an
 * empty one, and a position that is not negative.
 */
#include "backend/playback_session_sync.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <ctime>

#include <fmt/format.h>

#include "backend/request_frame.h"
#include "shared/json/json_reader.h"
#include "shared/json/json_writer.h"
#include "shared/text.h"

namespace tamber::backend {

namespace {

constexpr std::string_view kTrackPrefix = "tamber-track:";
// One text stands for every reply that is valid JSON but has the wrong shape, whether wrapped or
// bare.
constexpr std::string_view kUnmatched =
    "data did not match any variant of untagged enum RawTamberPlaybackSessionResponse";

// Each wrapper spelling has a type and schema of its own, so the parser can commit to the one
// whose key it found.
struct SnakeWrapped {
  RawTamberPlaybackSession playback_session;
};
struct CamelWrapped {
  RawTamberPlaybackSession playback_session;
};

const json::Schema<SnakeWrapped>& json_schema(json::Tag<SnakeWrapped>) {
  static const json::Schema<SnakeWrapped> schema(
      "SnakeWrapped", {json::field<&SnakeWrapped::playback_session>("playback_session")});
  return schema;
}

const json::Schema<CamelWrapped>& json_schema(json::Tag<CamelWrapped>) {
  static const json::Schema<CamelWrapped> schema(
      "CamelWrapped", {json::field<&CamelWrapped::playback_session>("playbackSession")});
  return schema;
}

void write_strings(json::JsonWriter& w, const std::vector<std::string>& list) {
  w.begin_array();
  for (const auto& s : list) w.string(s);
  w.end_array();
}

// The comparison is false for NaN too, so NaN becomes 0.0; std::max(seconds, 0.0) would let it
// through.
double non_negative(double seconds) { return seconds > 0 ? seconds : 0.0; }

std::uint64_t clamp_index(std::uint64_t index, std::size_t length) {
  // An empty queue is handled first because length - 1 would wrap to a huge value. Otherwise an
  // index past the end moves to the last entry: 7 in a queue of 3 becomes 2.
  if (length == 0) return 0;
  return std::min<std::uint64_t>(index, length - 1);
}

}  // namespace

const json::Schema<RawTamberPlaybackSession>& json_schema(json::Tag<RawTamberPlaybackSession>) {
  using S = RawTamberPlaybackSession;
  // Every field is marked with a default so that a reply may leave keys out. A field added without
  // one could make replies that lack it unreadable.
  static const json::Schema<S> schema(
      "RawTamberPlaybackSession",
      {
          json::field<&S::queue_track_ids>("queue_track_ids").alias("queueTrackIds").with_default(),
          json::field<&S::base_queue_track_ids>("base_queue_track_ids").alias("baseQueueTrackIds").with_default(),
          json::field<&S::queue_paths>("queue_paths").alias("queuePaths").with_default(),
          json::field<&S::base_queue_paths>("base_queue_paths").alias("baseQueuePaths").with_default(),
          json::field<&S::current_index>("current_index").alias("currentIndex").with_default(),
          json::field<&S::position_seconds>("position_seconds").alias("positionSeconds").with_default(),
          json::field<&S::paused>("paused").with_default(),
          json::field<&S::repeat_mode>("repeat_mode").alias("repeatMode").with_default(),
          json::field<&S::shuffle_enabled>("shuffle_enabled").alias("shuffleEnabled").with_default(),
          json::field<&S::updated_at>("updated_at").alias("updatedAt").with_default(),
      });
  return schema;
}

Result<RawTamberPlaybackSession> deserialize_raw_tamber_playback_session_response(std::string_view text) {
  // The text is parsed once into a generic value, so the keys can be inspected before a shape is
  // chosen.
  TAMBER_ASSIGN_OR_RETURN(auto value, json::parse_buffered(text));
  // An object holding a wrapper key is read only as that wrapper: a broken
  // wrapper must never fall through to an empty bare session, which would wipe
  // the queue.
  if (value.is_object() && value.find("playback_session")) {
    auto wrapped = json::read_buffered<SnakeWrapped>(value);
    if (!wrapped.ok()) return Error(std::string(kUnmatched));
    return std::move(wrapped->playback_session);
  }
  // Reached only when "playback_session" is absent, so the snake_case wrapper wins if a reply
  // holds both.
  if (value.is_object() && value.find("playbackSession")) {
    auto wrapped = json::read_buffered<CamelWrapped>(value);
    if (!wrapped.ok()) return Error(std::string(kUnmatched));
    return std::move(wrapped->playback_session);
  }
  auto bare = json::read_buffered<RawTamberPlaybackSession>(value);
  if (!bare.ok()) return Error(std::string(kUnmatched));
  return bare;
}

std::string serialize_synced_playback_session(const SyncedPlaybackSession& synced) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("session");
  write_json(w, synced.session);
  w.key("updated_at");
  w.string(synced.updated_at);
  w.end_object();
  return out;
}

std::vector<std::string> collect_backend_song_ids(const std::vector<std::string>& paths) {
  std::vector<std::string> ids;
  for (const auto& path : paths) {
    if (!path.starts_with(kTrackPrefix)) continue;
    std::string_view id = std::string_view(path).substr(kTrackPrefix.size());
    // Trimming plays a part only in this test; the id itself is kept untrimmed, so "tamber-track:
    // 7" gives " 7".
    if (is_unicode_blank(id)) continue;
    ids.emplace_back(id);
  }
  return ids;
}

std::string serialize_playback_session_upload(const PlaybackSession& session, std::string_view updated_at) {
  std::string out;
  json::JsonWriter w(out);
  w.begin_object();
  w.key("id");
  // The same id that fetch_backend_playback_session asks for, so uploads and fetches concern one
  // session.
  w.string("shared");
  w.key("queueTrackIds");
  write_strings(w, collect_backend_song_ids(session.queue_paths));
  w.key("baseQueueTrackIds");
  write_strings(w, collect_backend_song_ids(session.base_queue_paths));
  w.key("currentIndex");
  w.integer(session.current_index);
  w.key("positionSeconds");
  // Keeps negative positions out of the body, and NaN as well, which JSON cannot express.
  w.f64(non_negative(session.position_seconds));
  w.key("paused");
  w.boolean(session.paused);
  w.key("repeatMode");
  w.string(to_text(session.repeat_mode));
  w.key("shuffleEnabled");
  w.boolean(session.shuffle_enabled);
  w.key("updatedAt");
  w.string(updated_at);
  w.end_object();
  return out;
}

std::vector<std::string> filter_backend_session_paths(std::vector<std::string> entries) {
  std::vector<std::string> out;
  out.reserve(entries.size());
  for (auto& entry : entries) {
    std::string_view trimmed = trim_unicode_white_space(entry);
    if (trimmed.empty()) continue;
    // An entry that already has the prefix is kept, so filtering a list twice changes nothing:
    // "42" becomes "tamber-track:42" and then stays so. The view points into the entry, so the
    // text is copied out instead of moved.
    if (trimmed.starts_with(kTrackPrefix)) out.emplace_back(trimmed);
    else out.push_back(std::string(kTrackPrefix) + std::string(trimmed));
  }
  return out;
}

PlaybackSession backend_session_to_local(RawTamberPlaybackSession raw) {
  PlaybackSession session;
  session.queue_paths =
      filter_backend_session_paths(raw.queue_track_ids.empty() ? std::move(raw.queue_paths) : std::move(raw.queue_track_ids));
  session.base_queue_paths = filter_backend_session_paths(
      raw.base_queue_track_ids.empty() ? std::move(raw.base_queue_paths) : std::move(raw.base_queue_track_ids));
  // Tested after filtering, so a base list of nothing but blanks also falls back to the queue.
  if (session.base_queue_paths.empty()) session.base_queue_paths = session.queue_paths;
  // Clamping must follow the filtering, which can shorten the queue: three entries with one blank
  // leave two, so index 2 becomes 1.
  session.current_index = clamp_index(raw.current_index, session.queue_paths.size());
  session.position_seconds = non_negative(raw.position_seconds);
  session.paused = raw.paused;
  session.repeat_mode = raw.repeat_mode;
  session.shuffle_enabled = raw.shuffle_enabled;
  return session;
}

PlaybackSession normalize_uploaded_session(PlaybackSession session) {
  // Applies the same repairs as backend_session_to_local, so both outcomes of an upload keep the
  // same rules. The paths need no conversion, since they are already local.
  if (session.base_queue_paths.empty()) session.base_queue_paths = session.queue_paths;
  session.current_index = clamp_index(session.current_index, session.queue_paths.size());
  session.position_seconds = non_negative(session.position_seconds);
  return session;
}

std::string utc_now_with_millis() {
  using namespace std::chrono;
  // Seconds and milliseconds come from one clock reading; two readings could join the fraction of
  // one second to another second.
  const auto now = system_clock::now();
  // The remainder keeps the part within the second: 1700000000123 gives 123.
  const auto millis = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
  const std::time_t seconds = system_clock::to_time_t(now);
  std::tm tm{};
  // gmtime_r fills the caller's struct, so threads do not share a result buffer as they might with
  // gmtime.
  gmtime_r(&seconds, &tm);
  // tm_year counts from 1900 and tm_mon from 0, so 124 and 0 print as "2024-01". The fixed widths
  // make stamps with four-digit years sort as text in order of time.
  return fmt::format("{:04}-{:02}-{:02}T{:02}:{:02}:{:02}.{:03}Z", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                     tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
}

Result<PlaybackSession> upload_playback_session(const AppSettings& settings, const PlaybackSession& session,
                                                std::string_view updated_at) {
  TAMBER_ASSIGN_OR_RETURN(auto base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, build_backend_client());
  BackendCall call{"PUT", std::string(kPlaybackSessionRoute), serialize_playback_session_upload(session, updated_at)};
  TAMBER_ASSIGN_OR_RETURN(auto response, send_backend_request(client, settings, base, call));
  // The server may answer with nothing or with text: what was sent stands.
  auto body = std::move(response).take_body();
  // A body that could not be read becomes empty text and so takes the same path as a blank reply.
  const std::string text = body.ok() ? utf8_lossy(*body) : std::string();
  if (is_unicode_blank(text)) return normalize_uploaded_session(session);
  auto raw = deserialize_raw_tamber_playback_session_response(text);
  if (!raw.ok()) return normalize_uploaded_session(session);
  return backend_session_to_local(std::move(raw).value());
}

Result<std::optional<SyncedPlaybackSession>> fetch_backend_playback_session(const AppSettings& settings) {
  // Outside backend mode the answer is an empty optional, not an error, and no request is made.
  if (settings.library_source != LibrarySource::tamber_backend) return std::optional<SyncedPlaybackSession>();
  TAMBER_ASSIGN_OR_RETURN(auto base, backend_base_url(settings));
  TAMBER_ASSIGN_OR_RETURN(auto client, build_backend_client());
  http::Request request = http::get_request(base + std::string(kPlaybackSessionRoute) + "?id=shared");
  request.error_body_cap = kErrorBodyCap;
  TAMBER_TRY_STATUS(authorize_backend_request(request, settings));
  TAMBER_ASSIGN_OR_RETURN(auto response, with_backend_route_context(client.send(request), kPlaybackSessionRoute));
  // Must come before the general status check, because a missing session is a normal answer while
  // other failing statuses are errors.
  if (response.status == 404) return std::optional<SyncedPlaybackSession>();
  TAMBER_TRY_STATUS(ensure_backend_success(response, kPlaybackSessionRoute));
  constexpr std::string_view kUnreadable = "Tamber backend returned an unreadable playback session";
  auto body = std::move(response).take_body();
  if (!body.ok()) return std::move(body).error().context(std::string(kUnreadable));
  auto raw = deserialize_raw_tamber_playback_session_response(*body);
  if (!raw.ok()) return std::move(raw).error().context(std::string(kUnreadable));
  // Copied out before raw is moved into the conversion, since PlaybackSession does not carry the
  // stamp.
  std::string updated_at = raw->updated_at;
  return std::optional<SyncedPlaybackSession>(
      SyncedPlaybackSession{backend_session_to_local(std::move(raw).value()), std::move(updated_at)});
}

}  // namespace tamber::backend
