/*
 * Feeds JSON text to the readers of backend replies and compares the result with "ok" or an exact
 * error message. Tables of bodies cover required, duplicate, null and mistyped members, and
 * further checks look at the values read and at the status record built from a reply. The readers
 * share a set of rules: a record may come as an object or as an array of its members in order,
 * unknown object keys are skipped, and the first fault ends the read.
 */
#include "backend/backend_records.h"

#include <gtest/gtest.h>

namespace tamber::backend {
namespace {

// The error text without its position, or "ok".
template <class T>
std::string outcome(const Result<T>& r) {
  if (r.ok()) return "ok";
  const std::string& m = r.error().message();
  const size_t at = m.rfind(" at line ");
  return at == std::string::npos ? m : m.substr(0, at);
}

// Optional members may be left out of an object, but the array form needs all ten places, with
// null for an unset optional: nine give a length error and an eleventh is trailing characters.
// When several members are missing, the first in declared order is named, so a body with just
// rootsConfigured complains about enabled. Null is refused for the required members and for roots,
// which may be absent but not null.
TEST(StatusReply, TableOfAcceptedAndRefusedReplies) {
  // One root is written as an object and one as an array, and both forms may be mixed in one list.
  // The case using it declares three configured roots but lists two, so the count is not checked
  // against the list.
  const std::string roots = R"("roots":[{"path":"/a"},["/b"]])";
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0})", "ok"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":3,)" + roots + "}", "ok"},
      {R"( [true,null,false,0,[],null,null,null,null,null] )", "ok"},
      {R"({"scanning":false,"rootsConfigured":0})", "missing field `enabled`"},
      {R"({"rootsConfigured":0})", "missing field `enabled`"},
      {R"({"enabled":true,"scanning":false,"roots_configured":0})", "missing field `rootsConfigured`"},
      {R"({"enabled":true,"enabled":true,"scanning":false,"rootsConfigured":0})", "duplicate field `enabled`"},
      {R"({"enabled":null,"scanning":false,"rootsConfigured":0})", "invalid type: null, expected a boolean"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":-1})", "invalid value: integer `-1`, expected usize"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":2.5})", "invalid type: floating point `2.5`, expected usize"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"trackCount":-4})",
       "invalid value: integer `-4`, expected usize"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"roots":null})", "invalid type: null, expected a sequence"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"roots":[{}]})", "missing field `path`"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"roots":[{"path":null}]})",
       "invalid type: null, expected a string"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"lastScan":[]})",
       "invalid length 0, expected struct RawTamberScan with 1 element"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0,"lastScan":{"status":"a","status":"b"}})",
       "duplicate field `status`"},
      {"null", "invalid type: null, expected struct RawTamberStatusResponse"},
      {R"("text")", R"(invalid type: string "text", expected struct RawTamberStatusResponse)"},
      {"[true,null,false,0]", "invalid length 4, expected struct RawTamberStatusResponse with 10 elements"},
      {"[true,null,false,0,[],null,null,null,null]",
       "invalid length 9, expected struct RawTamberStatusResponse with 10 elements"},
      {"[true,null,false,0,[],null,null,null,null,null,1]", "trailing characters"},
      {R"({"enabled":true,"scanning":false,"rootsConfigured":0} x)", "trailing characters"},
      {"", "EOF while parsing a value"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(outcome(deserialize_raw_tamber_status_response(c.body)), c.expected) << c.body;
}

// A reply that was read at all yields reachable true and error null; the URL comes from the
// caller. Unset values are written as null, so the record has the same thirteen keys however
// little the server sent.
TEST(StatusReply, BuildsTheThirteenKeyRecord) {
  auto smallest = deserialize_raw_tamber_status_response(R"({"enabled":true,"scanning":false,"rootsConfigured":0})");
  ASSERT_TRUE(smallest.ok());
  EXPECT_EQ(serialize_tamber_backend_status(backend_status_from_reply("http://h:1", *smallest)),
            R"({"url":"http://h:1","reachable":true,"enabled":true,"mode":null,"scanning":false,)"
            R"("roots_configured":0,"configured_roots":[],"track_count":null,"album_count":null,)"
            R"("artist_count":null,"last_scan_status":null,"library_change":null,"error":null})");

  // Includes unknown keys at three depths (x, at and other), which must be skipped without
  // disturbing their neighbours.
  auto full = deserialize_raw_tamber_status_response(
      R"({"mode":"desktop","enabled":false,"scanning":true,"rootsConfigured":3,"roots":[{"path":"/a","x":1},["/b"]],)"
      R"("trackCount":10,"albumCount":null,"artistCount":2,"lastScan":{"status":"done","at":5},)"
      R"("libraryChange":{"version":4,"changedAt":"t","changeSource":null,"changeSummary":"s"},"other":[1]})");
  ASSERT_TRUE(full.ok()) << full.error().message();
  // Roots are flattened to their paths and the last scan to its status text. The library change
  // keeps its camelCase keys inside the otherwise snake_case record, so the two styles must not be
  // unified.
  EXPECT_EQ(backend_status_response(backend_status_from_reply("u", *full)),
            R"({"url":"u","reachable":true,"enabled":false,"mode":"desktop","scanning":true,)"
            R"("roots_configured":3,"configured_roots":["/a","/b"],"track_count":10,"album_count":null,)"
            R"("artist_count":2,"last_scan_status":"done","library_change":{"version":4,"changedAt":"t",)"
            R"("changeSource":null,"changeSummary":"s"},"error":null})");

  // An empty scan object is accepted and leaves the status unset, just as if lastScan were absent.
  auto empty_scan = deserialize_raw_tamber_status_response(
      R"({"enabled":true,"scanning":false,"rootsConfigured":0,"lastScan":{}})");
  ASSERT_TRUE(empty_scan.ok());
  EXPECT_FALSE(backend_status_from_reply("u", *empty_scan).last_scan_status);
}

// Here the keys are snake_case, so playbackSession is an unknown key and the required
// playback_session is reported missing. library_change may be absent from an object but needs its
// place in the array form, which is why three elements fail and four pass. A second library_change
// is a duplicate even when both are null.
TEST(BootstrapReply, MembersAreRequiredAndSnakeCase) {
  const std::string library = R"("library":{"tracks":[],"track_count":0,"album_count":0,"artist_count":0})";
  struct Case {
    std::string body;
    std::string expected;
  } cases[] = {
      {"{" + library + R"(,"playlists":[],"playback_session":{}})", "ok"},
      {"{" + library + R"(,"playlists":[],"playback_session":{},"library_change":null})", "ok"},
      {"{" + library + R"(,"playlists":[],"playback_session":{},"library_change":null,"library_change":null})",
       "duplicate field `library_change`"},
      {"{" + library + R"(,"playlists":[],"playbackSession":{}})", "missing field `playback_session`"},
      {"{" + library + R"(,"playlists":[],"playback_session":null})",
       "invalid type: null, expected struct PlaybackSession"},
      {"{" + library + R"(,"playlists":null,"playback_session":{}})", "invalid type: null, expected a sequence"},
      {"{" + library + "}", "missing field `playlists`"},
      {R"([{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},[],{},null])", "ok"},
      {R"([{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},[],{}])",
       "invalid length 3, expected struct RawDesktopBootstrap with 4 elements"},
      {R"([{"tracks":[],"track_count":0,"album_count":0,"artist_count":0},[],{},null,null])", "trailing characters"},
      {"7", "invalid type: integer `7`, expected struct RawDesktopBootstrap"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome(deserialize_raw_desktop_bootstrap(c.body)), c.expected) << c.body;

  auto read = deserialize_raw_desktop_bootstrap("{" + library + R"(,"playlists":[],"playback_session":{}})");
  ASSERT_TRUE(read.ok());
  // An empty session object takes the same defaults as the session reader gives on its own, so the
  // two cannot drift apart unnoticed.
  EXPECT_EQ(read->playback_session, *deserialize_playback_session("{}"));
  EXPECT_FALSE(read->library_change);
}

TEST(AlbumAndArtistReplies, PagesListsAndSongs) {
  struct Case {
    std::string body;
    std::string expected;
  };
  // sampleRate and samplingRate fill one field, so giving both counts as a duplicate. In the array
  // form the first element is the album itself; wrapping it again in an "album" key leaves song
  // missing. A single song with a numeric id fails the page, even though the song before it is
  // valid.
  const Case album_pages[] = {
      {R"({"album":{"song":[]}})", "ok"},
      {R"({"info":null})", "missing field `album`"},
      {R"({"album":{}})", "missing field `song`"},
      {R"({"album":{"song":null}})", "invalid type: null, expected a sequence"},
      {R"({"album":null})", "invalid type: null, expected struct RawSubsonicAlbumDetail"},
      {R"({"album":{"song":[]},"info":"x"})", R"(invalid type: string "x", expected struct RawAlbumInfo)"},
      {R"({"album":{"song":[{"id":"1"},{"id":2}]}})", "invalid type: integer `2`, expected a string"},
      {R"({"album":{"song":[{"id":"1","sampleRate":1,"samplingRate":2}]}})", "duplicate field `sampleRate`"},
      {R"([{"song":[]},null])", "ok"},
      {R"([{"album":{"song":[]}}])", "missing field `song`"},
      {R"([{"song":[]}])", "invalid length 1, expected struct RawAlbumDetailPayload with 2 elements"},
      {R"({"album":[]})", "invalid length 0, expected struct RawSubsonicAlbumDetail with 1 element"},
  };
  for (const auto& c : album_pages)
    EXPECT_EQ(outcome(deserialize_raw_album_detail_payload(c.body)), c.expected) << c.body;

  // duration and duration_seconds are separate fields and both are kept, unlike the sample rate
  // spellings. disc_number and Title are not accepted spellings, so they are skipped and their
  // fields stay empty.
  auto page = deserialize_raw_album_detail_payload(
      R"({"album":{"song":[{"id":"a","duration":1.5,"duration_seconds":2,"sample_rate":44100,"bitsPerSample":24,)"
      R"("disc_number":9,"source_tags":["x"],"Title":"skipped"},{"id":"b","bpm":120}],"extra":1},"info":{}})");
  ASSERT_TRUE(page.ok()) << page.error().message();
  ASSERT_EQ(page->album.song.size(), 2u);
  const auto& first = page->album.song[0];
  EXPECT_EQ(first.duration, 1.5);
  EXPECT_EQ(first.duration_seconds, 2.0);
  EXPECT_EQ(first.sample_rate, 44100u);
  EXPECT_EQ(first.bit_depth, 24);
  EXPECT_FALSE(first.disc_number);
  EXPECT_FALSE(first.title);
  EXPECT_EQ(first.source_tags, std::vector<std::string>{"x"});
  EXPECT_EQ(page->album.song[1].bpm, 120);
  // An empty info object counts as present with nothing in it, which callers can tell apart from
  // null.
  ASSERT_TRUE(page->info);
  EXPECT_FALSE(page->info->notes);

  // Only the id is needed in object form, whereas the array form must have all five members. A
  // null list is refused and an empty one is accepted.
  const Case album_lists[] = {
      {"[]", "ok"},
      {"null", "invalid type: null, expected a sequence"},
      {"[1]", "invalid type: integer `1`, expected struct RawSubsonicAlbum"},
      {R"([{"name":"x"}])", "missing field `id`"},
      {R"([["1"]])", "invalid length 1, expected struct RawSubsonicAlbum with 5 elements"},
  };
  for (const auto& c : album_lists)
    EXPECT_EQ(outcome(deserialize_raw_subsonic_album_list(c.body)), c.expected) << c.body;

  // An artist needs both id and name, and the id is reported first when both are missing. The info
  // record is optional, but its array form needs four elements.
  const Case artist_pages[] = {
      {R"({"artist":{"id":"1","name":"N"}})", "ok"},
      {R"({"artist":{"id":"1"}})", "missing field `name`"},
      {R"({"artist":{}})", "missing field `id`"},
      {R"({"artist":null})", "invalid type: null, expected struct RawSubsonicArtist"},
      {R"({"artist":{"id":"1","name":"N"},"info":{"biography":"b","gender":null,"x":1}})", "ok"},
      {R"({"artist":{"id":"1","name":"N"},"info":[]})", "invalid length 0, expected struct RawArtistInfo with 4 elements"},
  };
  for (const auto& c : artist_pages)
    EXPECT_EQ(outcome(deserialize_raw_artist_detail_payload(c.body)), c.expected) << c.body;
  auto artist = deserialize_raw_artist_detail_payload(
      R"({"artist":{"id":"1","name":"N"},"info":{"biography":"b","gender":null,"x":1}})");
  ASSERT_TRUE(artist.ok());
  EXPECT_EQ(artist->info->biography, "b");
  EXPECT_FALSE(artist->info->gender);

  // A null image address is accepted like an absent one.
  EXPECT_EQ(outcome(deserialize_raw_subsonic_artist_list(R"([{"id":"1","name":"A","artistImageUrl":null}])")), "ok");

  // -6.5 has an exact binary form, so comparing floats for equality is sound here; a value such as
  // 0.1 would need more care.
  EXPECT_EQ(deserialize_raw_track_gain(R"({"gain_db":-6.5,"x":true})")->gain_db, -6.5f);
  EXPECT_EQ(outcome(deserialize_raw_track_gain("{}")), "missing field `gain_db`");
  EXPECT_EQ(outcome(deserialize_raw_track_gain("[]")), "invalid length 0, expected struct RawTrackGain with 1 element");
  // A number in quotes is refused, not converted.
  EXPECT_EQ(outcome(deserialize_raw_track_gain(R"({"gain_db":"1"})")), R"(invalid type: string "1", expected f32)");
}

}  // namespace
}  // namespace tamber::backend
