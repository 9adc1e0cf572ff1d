/*
 * Maps the server's JSON replies onto raw records and writes the backend status back out as JSON.
 * Each record has a schema that ties JSON keys to members, built once on first use and shared from
 * then on; the deserialize functions hand a body to the JSON reader, which fills the record by
 * that schema or returns an error. The status reply goes through a codec of its own, because its
 * object and array forms follow different rules. Its record is then flattened into a
 * BackendStatus, which the writer at the end of that path turns into text.
 */
#include "backend/backend_records.h"

#include "shared/json/json_writer.h"
#include "shared/model/json_fields.h"

namespace tamber::backend {

using namespace model_detail;

namespace {

// The server's optional counts: null or a usize.
struct OptionalUsizeCodec {
  // Null has to be tested first, since the plain count reader takes a number. A null clears
  // whatever `out` held, so null and 0 stay distinct: null ends as an empty optional, 0 as an
  // optional holding 0.
  template <class Src>
  static Status read(Src& src, std::optional<std::uint64_t>& out) {
    TAMBER_ASSIGN_OR_RETURN(bool is_null, src.try_null());
    if (is_null) {
      out.reset();
      return {};
    }
    // The optional needs a value before `*out` may be dereferenced. If the read then fails, `out`
    // is left holding one, so callers must go by the returned status and not by whether the
    // optional is filled.
    out.emplace();
    return json::UsizeCodec::read(src, *out);
  }
  static void write(json::JsonWriter& w, const std::optional<std::uint64_t>& v) { write_opt_int(w, v); }
};

// The status reply reads `roots` as the empty list only when an object leaves
// it out; the array form must give all ten elements.
using S = RawTamberStatusResponse;
// Each value of ObjectForm is a separate function with its own static schema, so the default for
// `roots` in one form cannot leak into the other.
template <bool ObjectForm>
const json::Schema<S>& status_schema() {
  // This local is built on every call, but only the first call moves it into the static schema.
  // The default must be set before that move.
  auto roots = json::field<&S::roots>("roots");
  if (ObjectForm) roots.with_default();
  // Array elements carry no names, so the order of this list decides which element fills which
  // member. Reordering entries would change the meaning of the array form while the object form
  // went on working.
  static const json::Schema<S> schema("RawTamberStatusResponse",
                                      {
                                          json::field<&S::enabled>("enabled"),
                                          json::field<&S::mode>("mode"),
                                          json::field<&S::scanning>("scanning"),
                                          json::field<&S::roots_configured, json::UsizeCodec>("rootsConfigured"),
                                          std::move(roots),
                                          json::field<&S::track_count, OptionalUsizeCodec>("trackCount"),
                                          json::field<&S::album_count, OptionalUsizeCodec>("albumCount"),
                                          json::field<&S::artist_count, OptionalUsizeCodec>("artistCount"),
                                          json::field<&S::last_scan>("lastScan"),
                                          json::field<&S::library_change>("libraryChange"),
                                      });
  return schema;
}

struct StatusCodec {
  template <class Src>
  static Status read(Src& src, S& out) {
    // Peeking leaves the value unread, so read_record still sees it from its start. Only an array
    // picks the strict schema; any other kind goes to the object schema, and read_record has to
    // deal with it.
    json::Kind kind;
    TAMBER_TRY_STATUS(src.peek_kind(kind));
    return json::read_record(src, kind == json::Kind::array ? status_schema<false>() : status_schema<true>(), out);
  }
  // Writes nothing at all, not even a null, so this codec serves for reading only.
  static void write(json::JsonWriter&, const S&) {}
};

}  // namespace

// The tag carries no data; its type alone selects the overload. That lets a record nested in
// another, such as a root in the status reply, be matched to its own schema.
const json::Schema<RawTamberRoot>& json_schema(json::Tag<RawTamberRoot>) {
  static const json::Schema<RawTamberRoot> schema("RawTamberRoot", {json::field<&RawTamberRoot::path>("path")});
  return schema;
}

const json::Schema<RawTamberScan>& json_schema(json::Tag<RawTamberScan>) {
  static const json::Schema<RawTamberScan> schema("RawTamberScan", {json::field<&RawTamberScan::status>("status")});
  return schema;
}

// Names StatusCodec outright, because a single schema tied to the type could not tell the two
// forms apart.
Result<RawTamberStatusResponse> deserialize_raw_tamber_status_response(std::string_view body) {
  return json::read_text<S, StatusCodec>(body);
}

BackendStatus backend_status_from_reply(std::string url, const RawTamberStatusResponse& reply) {
  BackendStatus status;
  status.url = std::move(url);
  // A parsed reply is itself the proof that the server answered. `error` is not touched here and
  // keeps its starting value.
  status.reachable = true;
  status.enabled = reply.enabled;
  status.mode = reply.mode;
  status.scanning = reply.scanning;
  status.roots_configured = reply.roots_configured;
  // Root records are flattened to their paths in the server's order: [{"path":"/a"},{"path":"/b"}]
  // becomes "/a", "/b". `roots_configured` is copied from the reply and not counted from this
  // list, so the two may differ.
  for (const auto& root : reply.roots) status.configured_roots.push_back(root.path);
  status.track_count = reply.track_count;
  status.album_count = reply.album_count;
  status.artist_count = reply.artist_count;
  // Without a last scan there is nothing to read through, and last_scan_status keeps its starting
  // value.
  if (reply.last_scan) status.last_scan_status = reply.last_scan->status;
  status.library_change = reply.library_change;
  return status;
}

// All thirteen keys are written on every call, set or not, so the shape of the object stays the
// same. They are snake_case, while the server's reply uses camelCase for the same facts, so this
// text cannot be read back with the status schema.
void write_json(json::JsonWriter& w, const BackendStatus& s) {
  w.begin_object();
  w.key("url"); w.string(s.url);
  w.key("reachable"); w.boolean(s.reachable);
  w.key("enabled"); w.boolean(s.enabled);
  w.key("mode"); write_opt(w, s.mode);
  w.key("scanning"); w.boolean(s.scanning);
  w.key("roots_configured"); w.integer(s.roots_configured);
  w.key("configured_roots"); write_strings(w, s.configured_roots);
  w.key("track_count"); write_opt_int(w, s.track_count);
  w.key("album_count"); write_opt_int(w, s.album_count);
  w.key("artist_count"); write_opt_int(w, s.artist_count);
  w.key("last_scan_status"); write_opt(w, s.last_scan_status);
  // Qualified because the write_json of this namespace hides the outer one from ordinary
  // unqualified lookup.
  w.key("library_change"); tamber::write_json(w, s.library_change);
  w.key("error"); write_opt(w, s.error);
  w.end_object();
}

std::string serialize_tamber_backend_status(const BackendStatus& status) {
  std::string out;
  // The writer works on `out` by reference, so the string has to be declared first and outlive it.
  json::JsonWriter w(out);
  write_json(w, status);
  return out;
}

// Gives the same text as serialize_tamber_backend_status. The 128 bytes are only a first
// reservation; longer text still grows the string.
std::string backend_status_response(BackendStatus status) {
  std::string out;
  out.reserve(128);
  json::JsonWriter w(out);
  write_json(w, status);
  return out;
}

const json::Schema<RawDesktopBootstrap>& json_schema(json::Tag<RawDesktopBootstrap>) {
  using B = RawDesktopBootstrap;
  // Keys here are snake_case, unlike the camelCase names in the track and album schemas below.
  static const json::Schema<B> schema("RawDesktopBootstrap",
                                      {
                                          json::field<&B::library>("library"),
                                          json::field<&B::playlists>("playlists"),
                                          json::field<&B::playback_session>("playback_session"),
                                          json::field<&B::library_change>("library_change"),
                                      });
  return schema;
}

Result<RawDesktopBootstrap> deserialize_raw_desktop_bootstrap(std::string_view body) {
  return json::read_text<RawDesktopBootstrap>(body);
}

const json::Schema<RawSubsonicTrack>& json_schema(json::Tag<RawSubsonicTrack>) {
  using T = RawSubsonicTrack;
  // An alias is another key for the same member: "samplingRate": 44100 sets sample_rate just as
  // "sampleRate" would. Keys without an alias have one spelling only, so "album_artist" does not
  // fill album_artist. The two durations are separate members and not aliases, which lets the
  // conversion to library tracks prefer `duration`.
  static const json::Schema<T> schema("RawSubsonicTrack",
                                      {
                                          json::field<&T::id>("id"),
                                          json::field<&T::title>("title"),
                                          json::field<&T::artist>("artist"),
                                          json::field<&T::album>("album"),
                                          json::field<&T::album_artist>("albumArtist"),
                                          json::field<&T::duration>("duration"),
                                          json::field<&T::duration_seconds>("durationSeconds").alias("duration_seconds"),
                                          json::field<&T::sample_rate>("sampleRate").alias("sample_rate").alias("samplingRate"),
                                          json::field<&T::bit_depth>("bitDepth").alias("bit_depth").alias("bitsPerSample"),
                                          json::field<&T::disc_number>("discNumber"),
                                          json::field<&T::track>("track"),
                                          json::field<&T::bpm>("bpm"),
                                          json::field<&T::bpm_overridden>("bpmOverridden"),
                                          json::field<&T::genre>("genre"),
                                          json::field<&T::primary_genre>("primaryGenre"),
                                          json::field<&T::source_tags>("sourceTags").alias("source_tags"),
                                          json::field<&T::is_vinyl_rip>("isVinylRip"),
                                          json::field<&T::year>("year"),
                                          json::field<&T::suffix>("suffix"),
                                      });
  return schema;
}

const json::Schema<RawSubsonicAlbum>& json_schema(json::Tag<RawSubsonicAlbum>) {
  using A = RawSubsonicAlbum;
  // The three possible title keys stay apart so that album matching can apply its own order of
  // preference. With "name" absent and "title" set to "Blue", the album counts as "Blue" whatever
  // "album" says.
  static const json::Schema<A> schema("RawSubsonicAlbum", {
                                                              json::field<&A::id>("id"),
                                                              json::field<&A::name>("name"),
                                                              json::field<&A::title>("title"),
                                                              json::field<&A::album>("album"),
                                                              json::field<&A::artist>("artist"),
                                                          });
  return schema;
}

const json::Schema<RawSubsonicArtist>& json_schema(json::Tag<RawSubsonicArtist>) {
  using A = RawSubsonicArtist;
  static const json::Schema<A> schema("RawSubsonicArtist",
                                      {
                                          json::field<&A::id>("id"),
                                          json::field<&A::name>("name"),
                                          json::field<&A::artist_image_url>("artistImageUrl"),
                                      });
  return schema;
}

const json::Schema<RawAlbumInfo>& json_schema(json::Tag<RawAlbumInfo>) {
  // These two members are what fetch_backend_album_info passes on as the description and its
  // source.
  static const json::Schema<RawAlbumInfo> schema("RawAlbumInfo",
                                                 {
                                                     json::field<&RawAlbumInfo::notes>("notes"),
                                                     json::field<&RawAlbumInfo::source_url>("sourceUrl"),
                                                 });
  return schema;
}

const json::Schema<RawArtistInfo>& json_schema(json::Tag<RawArtistInfo>) {
  using I = RawArtistInfo;
  static const json::Schema<I> schema("RawArtistInfo", {
                                                           json::field<&I::biography>("biography"),
                                                           json::field<&I::source_url>("sourceUrl"),
                                                           json::field<&I::gender>("gender"),
                                                           json::field<&I::medium_image_url>("mediumImageUrl"),
                                                       });
  return schema;
}

const json::Schema<RawSubsonicAlbumDetail>& json_schema(json::Tag<RawSubsonicAlbumDetail>) {
  // Only the songs are taken from an album's page; matching by title and artist works on the
  // records of the album list instead.
  static const json::Schema<RawSubsonicAlbumDetail> schema("RawSubsonicAlbumDetail",
                                                           {json::field<&RawSubsonicAlbumDetail::song>("song")});
  return schema;
}

const json::Schema<RawAlbumDetailPayload>& json_schema(json::Tag<RawAlbumDetailPayload>) {
  // `info` can be empty after a good read, which fetch_backend_album_info answers with no
  // description and not with an error.
  static const json::Schema<RawAlbumDetailPayload> schema("RawAlbumDetailPayload",
                                                          {
                                                              json::field<&RawAlbumDetailPayload::album>("album"),
                                                              json::field<&RawAlbumDetailPayload::info>("info"),
                                                          });
  return schema;
}

const json::Schema<RawArtistDetailPayload>& json_schema(json::Tag<RawArtistDetailPayload>) {
  static const json::Schema<RawArtistDetailPayload> schema("RawArtistDetailPayload",
                                                           {
                                                               json::field<&RawArtistDetailPayload::artist>("artist"),
                                                               json::field<&RawArtistDetailPayload::info>("info"),
                                                           });
  return schema;
}

const json::Schema<RawTrackGain>& json_schema(json::Tag<RawTrackGain>) {
  static const json::Schema<RawTrackGain> schema("RawTrackGain", {json::field<&RawTrackGain::gain_db>("gain_db")});
  return schema;
}

// The body is a bare array, with no object around it. Its order is kept, and it matters: matching
// works from the front, so the server's order decides which of two equal albums is found.
Result<std::vector<RawSubsonicAlbum>> deserialize_raw_subsonic_album_list(std::string_view body) {
  return json::read_text<std::vector<RawSubsonicAlbum>>(body);
}

Result<RawAlbumDetailPayload> deserialize_raw_album_detail_payload(std::string_view body) {
  return json::read_text<RawAlbumDetailPayload>(body);
}

// A bare array as well, while the artist page below is a single object.
Result<std::vector<RawSubsonicArtist>> deserialize_raw_subsonic_artist_list(std::string_view body) {
  return json::read_text<std::vector<RawSubsonicArtist>>(body);
}

Result<RawArtistDetailPayload> deserialize_raw_artist_detail_payload(std::string_view body) {
  return json::read_text<RawArtistDetailPayload>(body);
}

Result<RawTrackGain> deserialize_raw_track_gain(std::string_view body) { return json::read_text<RawTrackGain>(body); }

}  // namespace tamber::backend
