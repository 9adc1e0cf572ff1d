/*
 * Checks how a playback session travels between the desktop client and the server. Reply text is
 * read into a raw session, which is converted into a local one whose queues hold `tamber-track:`
 * references; in the other direction a local session is written as an upload body. Reading is
 * strict about shape, while conversion is lenient and repairs indexes, positions and missing base
 * queues. The last tests cover the session that is kept after an upload and the JSON handed on
 * after a refresh.
 */
#include "backend/playback_session_sync.h"

#include <gtest/gtest.h>

#include <cmath>
#include <regex>

namespace tamber::backend {
namespace {

using Strings = std::vector<std::string>;

TEST(SessionReply, AcceptsBareWrappedAndArrayForms) {
  // The fields are kept without their braces so that the same text can serve as the bare object
  // and as the content of either wrapper.
  const std::string fields = R"("queueTrackIds":["1"],"baseQueueTrackIds":["2"],"queuePaths":["p"],)"
                             R"("baseQueuePaths":["q"],"currentIndex":3,"positionSeconds":4.5,"paused":true,)"
                             R"("repeatMode":"all","shuffleEnabled":true,"updatedAt":"t")";
  RawTamberPlaybackSession expected{{"1"}, {"2"}, {"p"}, {"q"}, 3, 4.5, true, RepeatMode::all, true, "t"};
  const std::string snake = R"({"queue_track_ids":["1"],"base_queue_track_ids":["2"],"queue_paths":["p"],)"
                            R"("base_queue_paths":["q"],"current_index":3,"position_seconds":4.5,"paused":true,)"
                            R"("repeat_mode":"all","shuffle_enabled":true,"updated_at":"t"})";
  // The array form is positional: its ten values follow the same order as the initialiser of
  // `expected`, so reordering the fields would change what such a reply means.
  for (const std::string& text : std::vector<std::string>{"{" + fields + "}", snake, R"({"playbackSession":{)" + fields + "}}",
                                  R"({"playback_session":{)" + fields + R"(},"other":1})",
                                  R"([["1"],["2"],["p"],["q"],3,4.5,true,"all",true,"t"])"}) {
    auto read = deserialize_raw_tamber_playback_session_response(text);
    ASSERT_TRUE(read.ok()) << text << ": " << read.error().message();
    EXPECT_EQ(*read, expected) << text;
  }
  // Both wrapper keys: the snake_case one holds.
  auto both = deserialize_raw_tamber_playback_session_response(
      R"({"playbackSession":{"currentIndex":1},"playback_session":{"currentIndex":2}})");
  ASSERT_TRUE(both.ok());
  EXPECT_EQ(both->current_index, 2u);
  // Empty object and empty array read as the empty session.
  for (const char* empty : {"{}", "[]", "  {}\n"}) {
    auto read = deserialize_raw_tamber_playback_session_response(empty);
    ASSERT_TRUE(read.ok()) << empty;
    EXPECT_EQ(*read, RawTamberPlaybackSession{}) << empty;
  }
}

TEST(SessionReply, RefusesWhatMatchesNoForm) {
  const std::string unmatched = "data did not match any variant of untagged enum RawTamberPlaybackSessionResponse";
  // The first row names one field in both spellings, which counts as a duplicate and not as an
  // override. The long array has eleven values, one more than the form holds. Negative and
  // fractional indexes are refused here and not rounded or clamped.
  for (const char* text : {R"({"queue_paths":[],"queuePaths":[]})", R"({"updatedAt":null})", R"({"paused":"yes"})",
                           "null", "3", R"("text")", "true", "[[],[],[],[],0,0,false,\"off\",false,\"\",1]",
                           // A broken wrapper is unreadable, never an empty session.
                           R"({"playback_session":{"paused":"yes"}})", R"([{"playbackSession":{}}])",
                           R"({"playback_session":null})", R"({"currentIndex":-1})", R"({"currentIndex":1.5})"}) {
    auto read = deserialize_raw_tamber_playback_session_response(text);
    ASSERT_FALSE(read.ok()) << text;
    EXPECT_EQ(read.error().message(), unmatched) << text;
  }
  // Text that is not valid JSON keeps the parser's own message, which tells it apart from valid
  // JSON of the wrong shape.
  auto syntax = deserialize_raw_tamber_playback_session_response("{} x");
  ASSERT_FALSE(syntax.ok());
  EXPECT_NE(syntax.error().message().find("trailing characters"), std::string::npos) << syntax.error().message();
}

TEST(SessionUpload, BodyCarriesOnlyReferenceIdsAndClampsThePosition) {
  PlaybackSession s;
  // Two of the four entries survive: the file path has no server id and the last id is blank. The
  // space in ` 12` is sent as it stands.
  s.queue_paths = {"tamber-track: 12", "/music/a.flac", "tamber-track:7", "tamber-track:  "};
  // The index goes out unchanged as 7 although two ids remain; the upload clamps the position and
  // leaves the index alone.
  s.current_index = 7;
  s.position_seconds = -3;
  s.paused = true;
  s.repeat_mode = RepeatMode::all;
  EXPECT_EQ(serialize_playback_session_upload(s, "2026-03-01T18:04:05.123Z"),
            R"({"id":"shared","queueTrackIds":[" 12","7"],"baseQueueTrackIds":[],"currentIndex":7,)"
            R"("positionSeconds":0.0,"paused":true,"repeatMode":"all","shuffleEnabled":false,)"
            R"("updatedAt":"2026-03-01T18:04:05.123Z"})");
  // JSON has no NaN, so the position must become a number before it is written; it falls to 0.0 as
  // a negative one does.
  s.position_seconds = NAN;
  EXPECT_NE(serialize_playback_session_upload(s, "x").find(R"("positionSeconds":0.0)"), std::string::npos);
  s.position_seconds = 47.5;
  EXPECT_NE(serialize_playback_session_upload(s, "x").find(R"("positionSeconds":47.5)"), std::string::npos);
  EXPECT_TRUE(std::regex_match(utc_now_with_millis(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d\.\d{3}Z)")));
}

TEST(SessionConversion, ServerSessionBecomesLocalReferences) {
  // Whitespace is trimmed from the outside of an entry before the prefix is looked for, and a
  // no-break space counts as whitespace. The space after the prefix in ` tamber-track: 9 ` is
  // inside the reference and therefore stays.
  EXPECT_EQ(filter_backend_session_paths({"12", " ", "tamber-track:7", " tamber-track: 9 ", "\u00a0x"}),
            (Strings{"tamber-track:12", "tamber-track:7", "tamber-track: 9", "tamber-track:x"}));

  RawTamberPlaybackSession raw;
  raw.queue_track_ids = {" 12", "", "tamber-track:7"};
  raw.queue_paths = {"ignored"};
  // Index 10 is past the two usable ids, so it is clamped to 1, the last position after the blank
  // id has been dropped. Clamping before filtering could leave it out of range.
  raw.current_index = 10;
  raw.position_seconds = -1;
  raw.paused = true;
  auto local = backend_session_to_local(raw);
  EXPECT_EQ(local.queue_paths, (Strings{"tamber-track:12", "tamber-track:7"}));
  EXPECT_EQ(local.base_queue_paths, local.queue_paths);
  EXPECT_EQ(local.current_index, 1u);
  EXPECT_EQ(local.position_seconds, 0.0);
  EXPECT_TRUE(local.paused);

  // Without track ids the path lists are used instead, for the queue and the base queue alike;
  // above, ids were present and `ignored` was dropped.
  RawTamberPlaybackSession paths_only;
  paths_only.queue_paths = {"5"};
  paths_only.base_queue_paths = {"6"};
  auto from_paths = backend_session_to_local(paths_only);
  EXPECT_EQ(from_paths.queue_paths, (Strings{"tamber-track:5"}));
  EXPECT_EQ(from_paths.base_queue_paths, (Strings{"tamber-track:6"}));

  // With no queue there is no last entry to clamp to, so the index must become 0.
  RawTamberPlaybackSession empty;
  empty.current_index = 4;
  auto none = backend_session_to_local(empty);
  EXPECT_TRUE(none.queue_paths.empty());
  EXPECT_TRUE(none.base_queue_paths.empty());
  EXPECT_EQ(none.current_index, 0u);
}

TEST(SessionConversion, UploadedSessionIsNormalisedWhenTheReplyHoldsNone) {
  PlaybackSession s;
  s.queue_paths = {"tamber-track:1", "tamber-track:2", "tamber-track:3"};
  s.current_index = 7;
  s.position_seconds = -3;
  // The same repairs apply to a session that was just uploaded: the empty base queue takes a copy
  // of the queue, and index 7 over three entries becomes 2.
  auto stored = normalize_uploaded_session(s);
  EXPECT_EQ(stored.base_queue_paths, s.queue_paths);
  EXPECT_EQ(stored.current_index, 2u);
  EXPECT_EQ(stored.position_seconds, 0.0);
}

TEST(SessionRefresh, AnswerWritesTheSessionAndTheServerStamp) {
  // Converting an empty raw session gives the defaults, so this also pins what is written when the
  // server holds nothing, with its empty stamp kept as an empty string.
  SyncedPlaybackSession synced{backend_session_to_local({}), ""};
  EXPECT_EQ(serialize_synced_playback_session(synced),
            R"({"session":{"queue_paths":[],"base_queue_paths":[],"current_index":0,"position_seconds":0.0,)"
            R"("paused":false,"repeat_mode":"off","shuffle_enabled":false},"updated_at":""})");
}

}  // namespace
}  // namespace tamber::backend
