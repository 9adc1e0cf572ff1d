#include "shared/model/playback_session.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <string>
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
  for (const char* text : {"{}", "[]", R"({"queuePaths":["/a"],"currentIndex":3})"}) {
    auto r = deserialize_playback_session(text);
    ASSERT_TRUE(r.ok()) << text;
    EXPECT_EQ(*r, defaults_when_read()) << text;
    auto v = deserialize_playback_session_value(nlohmann::json::parse(text));
    ASSERT_TRUE(v.ok()) << text;
    EXPECT_EQ(*v, defaults_when_read()) << text;
  }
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
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_playback_session(c.text)), c.expected) << c.text;
  auto seven = deserialize_playback_session(R"({"position_seconds":7})");
  ASSERT_TRUE(seven.ok());
  EXPECT_EQ(seven->position_seconds, 7.0);
}

TEST(PlaybackSessionReader, RoundTrip) {
  PlaybackSession s;
  s.queue_paths = {"/a", "tamber-track:1", "/a"};
  s.base_queue_paths = {"/a"};
  s.current_index = 9;  // past the end: carried unchanged
  s.position_seconds = -0.25;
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
  EXPECT_EQ(outcome(call(R"({"session":[[],[],0,0.0,true,"off",false,1]})")),
            "invalid args `session` for command `save_playback_session`: invalid length 8, expected fewer elements "
            "in array");
  EXPECT_EQ(outcome(call(R"({"session":null})")),
            "invalid args `session` for command `save_playback_session`: invalid type: null, expected struct "
            "PlaybackSession");
  EXPECT_EQ(outcome(call(R"({"session":{"repeat_mode":1}})")),
            "invalid args `session` for command `save_playback_session`: invalid type: integer `1`, expected string "
            "or map");
  auto ok = call(R"({"session":{"queue_paths":["/a"],"paused":false}})");
  ASSERT_TRUE(ok.ok());
  EXPECT_FALSE(ok->paused);
}

// The argument read from its text must be exactly the argument read from the
// parsed text, or else give way to that reading (which then answers).
TEST(SessionArgument, TextReadingAgreesWithTheParsedReadingOrGivesWay) {
  const std::string big = "1" + std::string(400, '0');
  struct Case {
    std::string body;
    bool read_from_text;
  } cases[] = {
      {R"({"session":{"queue_paths":["/a.flac","/b/Ünïcödé 日本 🎵.flac"],"base_queue_paths":[],"current_index":1,)"
       R"("position_seconds":12.5,"paused":false,"repeat_mode":"all","shuffle_enabled":true}})",
       true},
      {R"({"session":{"queue_paths":["\"q\" \\ \/ \b\f\n\r\t \u0000 \u001f \u00e9 \ud83c\udfb5 \u0041"]}})", true},
      {" \n\t{ \"session\" : { \"queue_paths\" : [ \"/a\" , \"/b\" ] , \"paused\" : true } } \r\n", true},
      {R"({"session":[["/a"],[],0,1.5,true,"one",false]})", true},
      {R"({"session":[]})", true},
      {R"({"session":{"x":[1,{"y":null},-1e-400],"queuePaths":["/q"],"currentIndex":3}})", true},
      {R"({"other":[1,2,{"z":"w"}],"session":{"paused":false},"more":12345678901234567890123})", true},
      {R"({"session":{"repeat_mode":{"one":null}}})", true},
      {R"({"session":{"position_seconds":-0}})", true},
      {R"({"session":{"position_seconds":-0.0}})", true},
      {R"({"session":{"position_seconds":7}})", true},
      {R"({"session":{"position_seconds":-1e-400}})", true},
      {R"({"session":{"position_seconds":5e-324}})", true},
      {R"({"session":{"position_seconds":12345678901234567890123}})", true},
      {R"({"session":{"position_seconds":-9223372036854775809}})", true},
      {R"({"session":{"current_index":18446744073709551615}})", true},
      {R"({"session":{"current_index":-0}})", true},
      // Shapes the parsed reading judges alone: repeated keys (the parsed
      // object keeps the last), a text that starts with a byte-order mark,
      // numbers beyond a double anywhere, and every failure.
      {R"({"session":{},"session":{"paused":false}})", false},
      {R"({"session":{"paused":true,"paused":false}})", false},
      {"\xEF\xBB\xBF{\"session\":{}}", false},
      {R"({"session":{"x":1e400}})", false},
      {R"({"x":-1e400,"session":{}})", false},
      {R"({"session":{"x":)" + big + "}}", false},
      {R"({"session":{"position_seconds":)" + big + "}}", false},
      {R"({"session":{"current_index":18446744073709551616}})", false},
      {R"({"session":{"current_index":1.0}})", false},
      {R"({"session":{"paused":null}})", false},
      {R"({"session":[[],[],0,0.0,true,"off",false,1]})", false},
      {R"({"session":{"repeat_mode":{"off":null,"one":null}}})", false},
      {R"({"session":null})", false},
      {R"({})", false},
      {R"([])", false},
      {"", false},
      {R"({"session":{}} x)", false},
      {"{\"session\":{\"queue_paths\":[\"\xFF\"]}}", false},
      {"{\"session\":{\"queue_paths\":[\"\xED\xA0\x80\"]}}", false},
      {R"({"session":{"queue_paths":["\ud800"]}})", false},
      {R"({"session":{"queue_paths":["a",]}})", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    const std::optional<PlaybackSession> from_text = playback_session_from_text(c.body);
    EXPECT_EQ(from_text.has_value(), c.read_from_text);
    if (!from_text) continue;
    const auto parsed = nlohmann::json::parse(c.body);
    auto from_value = playback_session_from_command("save_playback_session", "session", CommandArgs(parsed));
    ASSERT_TRUE(from_value.ok()) << from_value.error().message();
    EXPECT_EQ(*from_text, *from_value);
    EXPECT_EQ(std::signbit(from_text->position_seconds), std::signbit(from_value->position_seconds));
  }
}

}  // namespace
}  // namespace tamber
