/*
 * Tests reading a saved playback session from text, from a parsed value and from a command
 * argument. A session may be an object or an array and may leave members out, in which case the
 * reader's defaults apply; these are not quite those of a default-built record, so a helper states
 * them. Present values must have the right type, but an index or position out of range is kept.
 */
#include "shared/model/playback_session.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/model/command_args.h"
#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;
using model_test::text_outcome;

PlaybackSession defaults_when_read() {
  PlaybackSession s;
  s.paused = true;  // a missing `paused` restores as paused
  return s;
}

TEST(PlaybackSessionReader, EmptyFormsTakeReaderDefaults) {
  // The third text spells its keys in camel case, so they are skipped as unknown and the result is
  // the same as for `{}`.
  for (const char* text : {"{}", "[]", R"({"queuePaths":["/a"],"currentIndex":3})"}) {
    auto r = deserialize_playback_session(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, defaults_when_read()) << text;
    auto v = deserialize_playback_session_value(nlohmann::json::parse(text));
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(*v, defaults_when_read()) << text;
  }
  // An array may stop early: the two queues and the index are taken, and the other four members
  // get the reader's defaults.
  auto three = deserialize_playback_session(R"([["/a","/b"],["/b","/a"],1])");
  ASSERT_TRUE(three.ok());
  EXPECT_EQ(three->current_index, 1u);
  EXPECT_TRUE(three->paused);
  EXPECT_EQ(three->repeat_mode, RepeatMode::off);
}

TEST(PlaybackSessionReader, TextCases) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {R"({"paused":null})", "invalid type: null, expected a boolean"},
      {R"({"queue_paths":null})", "invalid type: null, expected a sequence"},
      {R"({"queue_paths":[1]})", "invalid type: integer `1`, expected a string"},
      {R"({"paused":true,"paused":false})", "duplicate field `paused`"},
      {R"({"current_index":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"current_index":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"current_index":null})", "invalid type: null, expected u64"},
      {R"({"position_seconds":7})", "ok"},
      {R"({"position_seconds":"7"})", "invalid type: string \"7\", expected f64"},
      {R"({"repeat_mode":"ALL"})", "unknown variant `ALL`, expected one of `off`, `one`, `all`"},
      {R"({"repeat_mode":{"one":null}})", "ok"},
      {R"([[],[],0,0.0,true,"off",false,1])", "trailing characters"},
      {R"(true)", "invalid type: boolean `true`, expected struct PlaybackSession"},
  };
  // Leaving a member out and setting it to null are different: null is refused for `paused`,
  // `queue_paths` and `current_index`. Numbers convert one way only, so 7 is fine as a position
  // but 1.0 is not fine as an index.
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_playback_session(c.text)), c.expected) << c.text;
  auto seven = deserialize_playback_session(R"({"position_seconds":7})");
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(seven->position_seconds, 7.0);
}

TEST(PlaybackSessionReader, RoundTrip) {
  PlaybackSession s;
  // The repeated path must stay, since a queue may hold the same track twice.
  s.queue_paths = {"/a", "tamber-track:1", "/a"};
  s.base_queue_paths = {"/a"};
  s.current_index = 9;  // past the end: carried unchanged
  s.position_seconds = -0.25;
  // Set against the reader's default, so the test fails if the writer leaves the flag out.
  s.paused = false;
  s.repeat_mode = RepeatMode::one;
  s.shuffle_enabled = true;
  std::string text = serialize_playback_session(s);
  auto r = deserialize_playback_session(text);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, s);
  auto v = deserialize_playback_session_value(nlohmann::json::parse(text));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, s);
}

TEST(SessionArgument, ValueReaderTexts) {
  auto call = [](const char* body) {
    return playback_session_from_command("save_playback_session", "session", CommandArgs(nlohmann::json::parse(body)));
  };
  // A session has seven elements. The eighth is reported here by length, where the text reader
  // says "trailing characters".
  EXPECT_EQ(outcome(call(R"({"session":[[],[],0,0.0,true,"off",false,1]})")),
            "invalid args `session` for command `save_playback_session`: invalid length 8, expected fewer elements "
            "in array");
  EXPECT_EQ(outcome(call(R"({"session":null})")),
            "invalid args `session` for command `save_playback_session`: invalid type: null, expected struct "
            "PlaybackSession");
  EXPECT_EQ(outcome(call(R"({"session":{"repeat_mode":1}})")),
            "invalid args `session` for command `save_playback_session`: invalid type: integer `1`, expected string "
            "or map");
  // An explicit false must win over the default of true that applies when the member is missing.
  auto ok = call(R"({"session":{"queue_paths":["/a"],"paused":false}})");
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(ok->paused);
}

}  // namespace
}  // namespace tamber
