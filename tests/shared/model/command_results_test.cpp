/*
 * Tests two readers for lists that arrive as parsed JSON. The audio device reader turns each entry
 * into a typed record and fails as a whole on the first bad one, while the track list reader
 * checks only that it was given an array and hands the elements on untouched.
 */
#include "shared/model/command_results.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;

TEST(AudioDeviceList, ReadsMpvEntries) {
  // An entry may be an object, where the unknown `extra` is skipped, or a two-element array of
  // name and description.
  auto r = deserialize_audio_device_list(nlohmann::json::parse(
      R"([{"name":"auto","description":"Autoselect device","extra":1},["pulse","Pulse"]])"));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, (std::vector<AudioDevice>{{"auto", "Autoselect device"}, {"pulse", "Pulse"}}));

  struct Case {
    const char* json;
    std::string expected;
  } cases[] = {
      {R"([{"name":"a"}])", "missing field `description`"},
      {R"([{"description":"d"}])", "missing field `name`"},
      {R"([{"name":"a","description":"d"},{"name":1,"description":"d"}])",
       "invalid type: integer `1`, expected a string"},
      {R"([["a"]])", "invalid length 1, expected struct AudioDevice with 2 elements"},
      {R"([["a","b","c"]])", "invalid length 3, expected fewer elements in array"},
      {R"([null])", "invalid type: null, expected struct AudioDevice"},
      {R"({})", "invalid type: map, expected a sequence"},
  };
  // In the third row a good device precedes the bad one, yet no partial list is returned.
  for (const auto& c : cases) {
    EXPECT_EQ(outcome(deserialize_audio_device_list(nlohmann::json::parse(c.json))), c.expected) << c.json;
  }
}

TEST(MpvTrackList, KeepsElementsAsTheyCame) {
  auto list = nlohmann::json::parse(R"([{"id":1,"type":"video","albumart":true},5,null,"x"])");
  auto r = deserialize_mpv_track_list(list);
  ASSERT_TRUE(r.ok());
  ASSERT_EQ(r->size(), 4u);
  // Numbers, null and strings stay in the list beside objects, so code using it must check each
  // element's type itself.
  EXPECT_EQ((*r)[0], list[0]);
  EXPECT_EQ((*r)[3], "x");
  EXPECT_EQ(outcome(deserialize_mpv_track_list(nlohmann::json::object())), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace tamber
