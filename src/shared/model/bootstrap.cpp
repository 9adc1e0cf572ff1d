/*
 * Reads and writes the whole application state, along with its library and change marker parts.
 * Reading goes through the field tables. Writing has a single path: a payload held in memory is
 * split into its surrounding values and two callbacks, and write_bootstrap_json puts them
 * together, just as it does for a caller that brings its own callbacks. That keeps in one place
 * the key order which the page's byte reader depends on.
 */
#include "shared/model/bootstrap.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber {

using namespace model_detail;

const json::Schema<LibraryData>& json_schema(json::Tag<LibraryData>) {
  using L = LibraryData;
  // No field here names a default. The counts are taken as they stand in the text and are not
  // derived from the track list.
  static const json::Schema<L> schema("LibraryData", {
                                                         json::field<&L::tracks>("tracks"),
                                                         json::field<&L::track_count>("track_count"),
                                                         json::field<&L::album_count>("album_count"),
                                                         json::field<&L::artist_count>("artist_count"),
                                                     });
  return schema;
}

const json::Schema<LibraryChangeState>& json_schema(json::Tag<LibraryChangeState>) {
  using C = LibraryChangeState;
  static const json::Schema<C> schema("LibraryChangeState",
                                      {
                                          json::field<&C::version>("version"),
                                          json::field<&C::changed_at>("changedAt"),
                                          json::field<&C::change_source>("changeSource"),
                                          json::field<&C::change_summary>("changeSummary"),
                                      });
  return schema;
}

const json::Schema<BootstrapPayload>& json_schema(json::Tag<BootstrapPayload>) {
  using P = BootstrapPayload;
  // Only library_change has a fallback in this table, matching a local payload, which has no
  // change marker.
  static const json::Schema<P> schema("BootstrapPayload",
                                      {
                                          json::field<&P::settings>("settings"),
                                          json::field<&P::library>("library"),
                                          json::field<&P::playlists>("playlists"),
                                          json::field<&P::playback_session>("playback_session"),
                                          json::field<&P::library_change>("library_change").default_none(),
                                      });
  return schema;
}

Result<BootstrapPayload> deserialize_bootstrap_payload(std::string_view text) {
  return json::read_text<BootstrapPayload>(text);
}

Result<LibraryData> deserialize_library_data(std::string_view text) { return json::read_text<LibraryData>(text); }

Result<std::optional<LibraryChangeState>> deserialize_library_change_state(std::string_view text) {
  return json::read_text<std::optional<LibraryChangeState>>(text);
}

namespace {

// Writes the library for both the plain record and the bootstrap answer. "tracks" must stay the
// first key and "track_count" must directly follow the list, since answer_markers is built on
// those bytes. An empty library gives
// {"tracks":[],"track_count":0,"album_count":0,"artist_count":0}. The callback writes list
// elements only; the brackets belong to this function.
void write_library_object(json::JsonWriter& w, const WriteValues& tracks, std::uint64_t track_count,
                          std::uint64_t album_count, std::uint64_t artist_count) {
  w.begin_object();
  w.key("tracks");
  w.begin_array();
  tracks(w);
  w.end_array();
  w.key("track_count"); w.integer(track_count);
  w.key("album_count"); w.integer(album_count);
  w.key("artist_count"); w.integer(artist_count);
  w.end_object();
}

// The returned function holds a reference to the vector, not a copy, so the vector must outlive
// it. Both callers use it up within a single call. The loop writes no commas, as separators are
// the writer's work.
WriteValues each_track(const std::vector<Track>& tracks) {
  return [&tracks](json::JsonWriter& w) {
    for (const auto& t : tracks) write_json(w, t);
  };
}

}  // namespace

void write_json(json::JsonWriter& w, const LibraryData& l) {
  write_library_object(w, each_track(l.tracks), l.track_count, l.album_count, l.artist_count);
}

void write_json(json::JsonWriter& w, const std::optional<LibraryChangeState>& change) {
  if (!change) { w.null(); return; }
  w.begin_object();
  w.key("version"); w.integer(change->version);
  w.key("changedAt"); w.string(change->changed_at);
  w.key("changeSource"); write_opt(w, change->change_source);
  w.key("changeSummary"); write_opt(w, change->change_summary);
  w.end_object();
}

// Member order is a contract with the page's reader: settings first, library second,
// library_change last. Everything in the settings object comes before the track list, so longer
// settings push the list's start towards the limit of 65536 bytes in kTrackListStartWithin.
void write_bootstrap_json(json::JsonWriter& w, const BootstrapAround& around, const WriteValues& tracks,
                          const WriteValues& playlists) {
  w.begin_object();
  w.key("settings"); write_json(w, around.settings, around.password);
  w.key("library");
  write_library_object(w, tracks, around.track_count, around.album_count, around.artist_count);
  w.key("playlists");
  w.begin_array();
  playlists(w);
  w.end_array();
  w.key("playback_session"); write_json(w, around.playback_session);
  w.key("library_change"); write_json(w, around.library_change);
  w.end_object();
}

void write_json(json::JsonWriter& w, const BootstrapPayload& p, PasswordForm password) {
  // Filled by position, and the three counts share one type, so swapping two of them would still
  // compile. The struct refers to members of `p` without copying them, which holds because it is
  // used only during this call.
  const BootstrapAround around{p.settings,           password, p.library.track_count, p.library.album_count,
                               p.library.artist_count, p.playback_session, p.library_change};
  write_bootstrap_json(w, around, each_track(p.library.tracks), [&p](json::JsonWriter& out) {
    for (const auto& pl : p.playlists) write_json(out, pl);
  });
}

std::string serialize_library_data(const LibraryData& library) {
  std::string out;
  json::JsonWriter w(out);
  write_json(w, library);
  return out;
}

std::string serialize_library_change_state(const LibraryChangeState& change) {
  std::string out;
  json::JsonWriter w(out);
  // Wrapping the record in an optional selects the overload above; as the optional is never empty
  // here, its null branch is not taken.
  write_json(w, std::optional<LibraryChangeState>(change));
  return out;
}

std::string serialize_bootstrap_payload(const BootstrapPayload& payload, PasswordForm password) {
  // For 10,000 tracks the reservation comes to 1024 + 6,400,000 = 6,401,024 bytes. It is only an
  // estimate: longer tracks or many playlists make the string grow further, without changing the
  // result.
  std::string out;
  // A track object is roughly 600 bytes; one allocation up front keeps large
  // libraries from regrowing the buffer many times.
  out.reserve(1024 + payload.library.tracks.size() * 640);
  json::JsonWriter w(out);
  write_json(w, payload, password);
  return out;
}

// The answer carries the backend password when one is set. Text meant for storage goes through
// serialize_bootstrap_payload with PasswordForm::omit instead.
std::string bootstrap_payload_response(const BootstrapPayload& payload) {
  return serialize_bootstrap_payload(payload, PasswordForm::include);
}

}  // namespace tamber
