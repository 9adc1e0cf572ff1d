/*
 * Covers how a command's named argument is found and turned into a typed value. Each case wraps a
 * JSON body in CommandArgs and calls a `*_from_command` function with the command name and the
 * key; the lookup runs first, then the reader for the wanted type. Failures of either step come
 * back as one message that begins with the argument and the command. The tests compare those
 * messages in full, since the wording is what a caller gets to see.
 */
#include "shared/model/command_args.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;

// The body must be valid JSON; malformed text would throw in `parse` before the code under test
// runs. It need not be an object, and some cases pass an array or null.
CommandArgs args(const char* body) { return CommandArgs(nlohmann::json::parse(body)); }

TEST(NowPlayingMetadataArgument, Cases) {
  // Both kinds of failure carry this prefix, a key that was not found as well as a value that
  // could not be read.
  const std::string prefix = "invalid args `metadata` for command `update_now_playing_metadata`: ";
  struct Case {
    const char* body;
    std::string expected;  // after the prefix, or "ok"
  } cases[] = {
      {R"({"metadata":{"title":"T","playing":true,"preserveArtwork":true}})", "ok"},
      {R"({"metadata":{}})", "missing field `title`"},
      {R"({"metadata":{"title":"T"}})", "missing field `playing`"},
      {R"({"metadata":{"title":"T","playing":true}})", "missing field `preserveArtwork`"},
      {R"({"metadata":{"title":"T","duration_seconds":1,"playing":true,"preserve_artwork":true}})",
       "missing field `preserveArtwork`"},
      {R"({"metadata":{"title":null,"playing":true,"preserveArtwork":true}})",
       "invalid type: null, expected a string"},
      {R"({"metadata":{"title":"T","durationSeconds":"215","playing":true,"preserveArtwork":true}})",
       "invalid type: string \"215\", expected f64"},
      {R"({"metadata":null})", "invalid type: null, expected struct NowPlayingMetadata"},
      {R"({"metadata":["T",null,null,215,null,true,null]})",
       "invalid length 7, expected struct NowPlayingMetadata with 8 elements"},
      {R"({"metadata":["T",null,null,215,null,true,null,false,1]})",
       "invalid length 9, expected fewer elements in array"},
      {R"({"other":1})", "command update_now_playing_metadata missing required key metadata"},
      {R"([1,2])", "command update_now_playing_metadata missing required key metadata"},
      {R"({"Metadata":{}})", "command update_now_playing_metadata missing required key metadata"},
  };
  // Keys must match exactly. With `duration_seconds` and `preserve_artwork` the unknown names are
  // skipped, so the error is the missing `preserveArtwork` and not a complaint about the spelling.
  // An array needs all eight elements: seven lack the last required flag, and nine are refused as
  // too long. A body that is an array, or has `Metadata` with a capital, counts as having no such
  // key.
  for (const auto& c : cases) {
    auto r = now_playing_metadata_from_command("update_now_playing_metadata", "metadata", args(c.body));
    EXPECT_EQ(outcome(r), c.expected == "ok" ? "ok" : prefix + c.expected) << c.body;
  }

  // By position, index 0 is the title, 3 the duration, 5 the playing flag and 7 the preserve flag.
  // The integer 215 is read into a floating-point field.
  auto arr = now_playing_metadata_from_command("update_now_playing_metadata", "metadata",
                                               args(R"({"metadata":["T",null,null,215,null,true,null,false]})"));
  ASSERT_TRUE(arr.ok());
  // `preserve_artwork` is not set here, so the comparison relies on its default matching the false
  // at the end of the array.
  NowPlayingMetadata expected;
  expected.title = "T";
  expected.duration_seconds = 215.0;
  expected.playing = true;
  EXPECT_EQ(*arr, expected);

  // A negative duration is passed on unchanged, as the reader checks the type and not the range.
  // Members left out come back absent.
  auto minimal = now_playing_metadata_from_command(
      "update_now_playing_metadata", "metadata",
      args(R"({"metadata":{"title":"T","durationSeconds":-2.5,"playing":false,"preserveArtwork":true}})"));
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(minimal->duration_seconds, -2.5);
  EXPECT_FALSE(minimal->artist.has_value());
  EXPECT_FALSE(minimal->artwork_data_url.has_value());
  EXPECT_TRUE(minimal->preserve_artwork);
}

TEST(NowPlayingPlaybackArgument, Cases) {
  // Fixes the command and key so that the cases differ only in their body.
  auto call = [](const char* body) {
    return now_playing_playback_from_command("update_now_playing_playback", "playback", args(body));
  };
  auto ok = call(R"({"playback":{"playing":false}})");
  ASSERT_TRUE(ok.ok());
  // Only `playing` is required; the result equals a default-built record, so both times are
  // absent.
  EXPECT_EQ(*ok, NowPlayingPlayback{});
  EXPECT_EQ(outcome(call(R"({"playback":{}})")),
            "invalid args `playback` for command `update_now_playing_playback`: missing field `playing`");
  EXPECT_EQ(outcome(call(R"({"playback":[1,2]})")),
            "invalid args `playback` for command `update_now_playing_playback`: invalid length 2, expected struct "
            "NowPlayingPlayback with 3 elements");
  // The array order is duration, elapsed, playing. That is why `[1,2]` above fails with length 2:
  // the required flag is the third element.
  auto arr = call(R"({"playback":[200,12.5,true]})");
  ASSERT_TRUE(arr.ok());
  EXPECT_EQ(arr->duration_seconds, 200.0);
  EXPECT_EQ(arr->elapsed_seconds, 12.5);
}

TEST(EnumerationArguments, StringAndSingleKeyForms) {
  auto repeat = [](const char* body) { return repeat_mode_from_command("set_repeat_mode", "repeatMode", args(body)); };
  ASSERT_TRUE(repeat(R"({"repeatMode":"all"})").ok());
  // An object with the variant as its only key and null as its value means the same as the plain
  // string. A 0 in place of null is refused further down.
  EXPECT_EQ(*repeat(R"({"repeatMode":{"one":null}})"), RepeatMode::one);
  const std::string prefix = "invalid args `repeatMode` for command `set_repeat_mode`: ";
  EXPECT_EQ(outcome(repeat(R"({"repeatMode":"loop"})")),
            prefix + "unknown variant `loop`, expected one of `off`, `one`, `all`");
  // Wrong JSON types are told apart from unknown names: a number or null gets "expected string or
  // map", while a string outside the list gets the allowed variants.
  EXPECT_EQ(outcome(repeat(R"({"repeatMode":1})")), prefix + "invalid type: integer `1`, expected string or map");
  EXPECT_EQ(outcome(repeat(R"({"repeatMode":null})")), prefix + "invalid type: null, expected string or map");
  EXPECT_EQ(outcome(repeat(R"({"repeatMode":{"one":0}})")), prefix + "invalid type: integer `0`, expected unit");
  EXPECT_EQ(outcome(repeat(R"({"repeatMode":{}})")),
            prefix + "invalid value: map, expected map with a single key");

  // The enumerator ends in an underscore because `double` is a C++ keyword; the JSON text has no
  // underscore.
  EXPECT_EQ(*track_bpm_adjustment_from_command("adjust_track_bpm", "adjustment", args(R"({"adjustment":"double"})")),
            TrackBpmAdjustment::double_);
  EXPECT_EQ(outcome(track_bpm_adjustment_from_command("adjust_track_bpm", "adjustment",
                                                      args(R"({"adjustment":"triple"})"))),
            "invalid args `adjustment` for command `adjust_track_bpm`: unknown variant `triple`, expected one of "
            "`half`, `double`, `reset`");
  // Two commands share this reader, and the command name matters only for the error text.
  EXPECT_EQ(*metadata_edit_mode_from_command("save_track_bpm", "mode", args(R"({"mode":"write_to_files"})")),
            MetadataEditMode::write_to_files);
  // Variant names are case-sensitive. With two variants the message joins them with "or", while
  // three or more are listed after "one of".
  EXPECT_EQ(outcome(metadata_edit_mode_from_command("save_album_genre", "mode", args(R"({"mode":"Tamber_only"})"))),
            "invalid args `mode` for command `save_album_genre`: unknown variant `Tamber_only`, expected "
            "`tamber_only` or `write_to_files`");
}

TEST(ArgumentLookup, NoNameBytesAndMissingKey) {
  // An empty argument name is refused even though the body does hold an empty key with a valid
  // value.
  EXPECT_EQ(outcome(repeat_mode_from_command("set_repeat_mode", "", args(R"({"":"off"})"))),
            "invalid args `` for command `set_repeat_mode`: command set_repeat_mode has an argument with no name "
            "with a non-optional value");
  // A call that sent raw bytes is reported as such, not as a missing key, so the two causes can be
  // told apart.
  EXPECT_EQ(outcome(app_settings_from_command("save_settings", "settings", CommandArgs::bytes({0x7b, 0x7d}))),
            "invalid args `settings` for command `save_settings`: command save_settings expected a value for key "
            "settings but the IPC call used a bytes payload");
  // A null body is handled like an object without the key, and the lookup reports it before the
  // session reader is reached.
  EXPECT_EQ(outcome(playback_session_from_command("sync_playback_session", "session", args("null"))),
            "invalid args `session` for command `sync_playback_session`: command sync_playback_session missing "
            "required key session");
}

}  // namespace
}  // namespace tamber
