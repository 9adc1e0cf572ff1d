/*
 * Checks how saved playlists and their filter rules are read from JSON text, from raw bytes and
 * from a command's arguments, and how they are written back. Most tests walk a table of input and
 * outcome, where "ok" stands for a successful read and other text is the exact error wording.
 * outcome compares the message together with its position, if it has one, while rows checked
 * through text_outcome list the wording alone. The round-trip tests then feed the writers' output
 * back to the readers, so the two sides must agree on keys, order and nulls.
 */
#include "shared/model/playlist.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;
using model_test::text_outcome;

// The written form of a rule with no filter set. The reader accepts a rule whose filter keys are
// absent, but the writer still puts out all seven keys, with null for each unset filter.
constexpr const char* kAllNone =
    R"({"kind":"filtered_library","search":null,"artist":null,"genre":null,"vibe":null,"year_from":null,"year_to":null})";

// The tag may stand anywhere in the object, and white space around the text is allowed. Keys are
// matched by exact case: "yearFrom" and "Search" are unknown here, so their wrongly typed values
// are ignored and the read succeeds.
TEST(PlaylistRuleReader, StoredTextCases) {
  struct Case {
    const char* text;
    std::string expected;  // text-reader outcome; "!" prefix: the error must carry no position
  } cases[] = {
      {R"({"kind":"filtered_library"})", "ok"},
      {R"({"search":"x","kind":"filtered_library"})", "ok"},
      {" \n{\"kind\":\"filtered_library\"}\r\n\t ", "ok"},
      {R"({})", "missing field `kind`"},
      {R"([])", "missing field `kind`"},
      {R"({"kind":"Filtered_Library"})", "unknown variant `Filtered_Library`, expected `filtered_library`"},
      {R"({"kind":0})", "invalid type: integer `0`, expected variant identifier"},
      {R"({"kind":null})", "invalid type: null, expected variant identifier"},
      {R"({"kind":"filtered_library","kind":"filtered_library"})", "duplicate field `kind`"},
      {R"("filtered_library")", "invalid type: string \"filtered_library\", expected internally tagged enum SavedPlaylistRule"},
      {R"(null)", "invalid type: null, expected internally tagged enum SavedPlaylistRule"},
      {R"({"kind":"filtered_library"} x)", "trailing characters"},
      // The tag is checked first; a bad field then goes unread.
      {R"({"year_from":"x","kind":"nope"})", "unknown variant `nope`, expected `filtered_library`"},
      {R"({"kind":"filtered_library","yearFrom":"x","Search":1})", "ok"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome(deserialize_saved_playlist_rule(c.text)), c.expected) << c.text;
  }

  // Field errors surface after the rule is read, without a position.
  struct Plain {
    const char* text;
    std::string expected;
  } plain[] = {
      {R"({"kind":"filtered_library","search":"a","search":"b"})", "duplicate field `search`"},
      {R"({"kind":"filtered_library","year_from":1990.0})", "invalid type: floating point `1990.0`, expected i64"},
      {R"({"kind":"filtered_library","year_from":"1990"})", "invalid type: string \"1990\", expected i64"},
      {R"({"kind":"filtered_library","year_to":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"kind":"filtered_library","genre":5} x)", "invalid type: integer `5`, expected a string"},
      {R"(["filtered_library",null,null,null,null,null])",
       "invalid length 5, expected struct variant SavedPlaylistRule::FilteredLibrary with 6 elements"},
      {R"(["filtered_library",null,null,null,null,null,null,null])",
       "invalid length 7, expected 6 elements in sequence"},
  };
  // outcome is used so that a stray position would break the comparison. The lengths in the array
  // rows leave out the tag: six elements are the tag plus five values, hence "invalid length 5".
  // The integer row is 2^63, one above the largest i64. In the row ending in " x" the field error
  // wins over the trailing character.
  for (const auto& c : plain) EXPECT_EQ(outcome(deserialize_saved_playlist_rule(c.text)), c.expected) << c.text;
}

// In the array form the tag comes first and the six filters follow by position: search, artist,
// genre, vibe, first year, last year. A change in the order of the fields would silently change
// what such an array means.
TEST(PlaylistRuleReader, ArrayFormAndRoundTrip) {
  auto r = deserialize_saved_playlist_rule(R"(["filtered_library","s","a","g","groove",-5,2000])");
  ASSERT_TRUE(r.ok()) << r.error().message();
  SavedPlaylistRule expected{"s", "a", "g", "groove", -5, 2000};
  EXPECT_EQ(*r, expected);
  // A rule read from an array is still written as an object, with the tag first and the years as
  // plain integers, negative ones included.
  EXPECT_EQ(serialize_saved_playlist_rule(expected),
            R"({"kind":"filtered_library","search":"s","artist":"a","genre":"g","vibe":"groove",)"
            R"("year_from":-5,"year_to":2000})");
  auto minimal = deserialize_saved_playlist_rule(R"({"kind":"filtered_library"})");
  ASSERT_TRUE(minimal.ok());
  EXPECT_EQ(serialize_saved_playlist_rule(*minimal), kAllNone);

  // Runs a rule with all filters set and one with none through both ways in: stored text and a
  // command argument.
  for (const SavedPlaylistRule& rule : {expected, SavedPlaylistRule{}}) {
    std::string text = serialize_saved_playlist_rule(rule);
    auto back = deserialize_saved_playlist_rule(text);
    ASSERT_TRUE(back.ok());
    EXPECT_EQ(*back, rule);
    auto arg = saved_playlist_rule_from_command(
        "create_playlist", "rule", CommandArgs(nlohmann::json::parse(R"({"rule":)" + text + "}")));
    ASSERT_TRUE(arg.ok());
    // The argument reader yields an optional. Comparing it with a plain rule is false when it is
    // empty, so this also proves that the rule was found.
    EXPECT_EQ(arg.value(), rule);
  }
}

// Only "rule" may be left out or be null. CamelCase keys are not accepted for playlists, so
// "trackPaths" counts as unknown and track_paths is reported missing. In the array form a missing
// rule falls back to none, so three elements fail at index 4, the first position without a
// default, just as four elements do.
TEST(PlaylistReader, Cases) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {R"({"id":"1","name":"n","track_paths":[],"created_at":"c","updated_at":"u"})", "ok"},
      {R"({"id":"1","name":"n","track_paths":[],"rule":null,"created_at":"c","updated_at":"u"})", "ok"},
      {"{}", "missing field `id`"},
      {R"({"id":"1","name":"n","created_at":"c","updated_at":"u"})", "missing field `track_paths`"},
      {R"({"id":"1","name":"n","track_paths":[]})", "missing field `created_at`"},
      {R"({"id":"1","name":"n","trackPaths":[],"createdAt":"c","updatedAt":"u"})", "missing field `track_paths`"},
      {R"({"id":3,"name":"n","track_paths":[],"created_at":"c","updated_at":"u"})",
       "invalid type: integer `3`, expected a string"},
      {R"({"id":"1","rule":null,"rule":null})", "duplicate field `rule`"},
      {R"({"id":"1","name":"n","track_paths":[],"rule":{"kind":"x"},"created_at":"c","updated_at":"u"})",
       "unknown variant `x`, expected `filtered_library`"},
      {R"(["1","n",[],null,"c","u"])", "ok"},
      {R"(["1","n",[]])", "invalid length 4, expected struct SavedPlaylist with 6 elements"},
      {R"(["1","n",[],null])", "invalid length 4, expected struct SavedPlaylist with 6 elements"},
      {R"(["1","n",[],null,"c","u","x"])", "trailing characters"},
      {"5", "invalid type: integer `5`, expected struct SavedPlaylist"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_saved_playlist(c.text)), c.expected) << c.text;

  // A field error of the rule is placed just after the rule's closing brace.
  const std::string bad_field =
      R"({"id":"1","name":"n","track_paths":[],"rule":{"kind":"filtered_library","search":1},"created_at":"c"})";
  // find gives the zero-based offset of the rule's closing brace, and adding one counts the
  // characters read up to and including it. The text also lacks updated_at, but the rule's error
  // is met first and is the one returned.
  EXPECT_EQ(outcome(deserialize_saved_playlist(bad_field)),
            "invalid type: integer `1`, expected a string at line 1 column " +
                std::to_string(bad_field.find("},\"created_at\"") + 1));
}

// The manual playlist lists the same path twice and has quotes in its name, so the trip must keep
// duplicates, order and escaping. The smart one covers an empty name, an empty path list and a
// rule with some filters unset.
TEST(PlaylistReader, RoundTripsWithAndWithoutRule) {
  SavedPlaylist manual{"12", "Road \"trip\"", {"/a.flac", "tamber-track:3", "/a.flac"}, std::nullopt, "c", "u"};
  SavedPlaylist smart{"-4", "", {}, SavedPlaylistRule{std::nullopt, "A", std::nullopt, "cruise", 1990, 1999},
                      "2024-01-01 00:00:00", "2024-01-02 00:00:00"};
  for (const auto& p : {manual, smart}) {
    auto r = deserialize_saved_playlist(serialize_saved_playlist(p));
    ASSERT_TRUE(r.ok()) << r.error().message();
    EXPECT_EQ(*r, p);
  }
}

// The byte 0xff cannot occur in UTF-8, and 0xc3 opens a two-byte sequence that the closing quote
// cuts short. Both must be refused as errors, not replaced or passed on.
TEST(PlaylistReader, ReplyBytesMustBeUtf8) {
  EXPECT_EQ(text_outcome(deserialize_saved_playlist_from_slice(
                "{\"id\":\"1\",\"name\":\"\xff\",\"track_paths\":[],\"created_at\":\"c\",\"updated_at\":\"u\"}")),
            "invalid unicode code point");
  EXPECT_EQ(text_outcome(deserialize_saved_playlist_rule_from_slice("{\"kind\":\"filtered_library\",\"vibe\":\"\xc3\"}")),
            "invalid unicode code point");
}

TEST(CreatePlaylistRuleArgument, Cases) {
  auto call = [](const char* body) {
    return saved_playlist_rule_from_command("create_playlist", "rule", CommandArgs(nlohmann::json::parse(body)));
  };
  // A missing key, a null, an unrelated key and a payload that is no object all mean "no rule
  // given". That is a success holding an empty optional, not an error.
  for (const char* none : {R"({})", R"({"rule":null})", R"({"name":"x"})", R"([1])"}) {
    auto r = call(none);
    ASSERT_TRUE(r.ok()) << none;
    EXPECT_FALSE(r.value().has_value()) << none;
  }
  // Errors name the argument and the command before the reader's own message. They carry no line
  // or column, since the value was already parsed.
  EXPECT_EQ(outcome(call(R"({"rule":{}})")),
            "invalid args `rule` for command `create_playlist`: missing field `kind`");
  EXPECT_EQ(outcome(call(R"({"rule":{"kind":"filtered_library","year_from":1.5}})")),
            "invalid args `rule` for command `create_playlist`: invalid type: floating point `1.5`, expected i64");
  EXPECT_EQ(outcome(call(R"({"rule":"filtered_library"})")),
            "invalid args `rule` for command `create_playlist`: invalid type: string \"filtered_library\", "
            "expected internally tagged enum SavedPlaylistRule");
  EXPECT_EQ(outcome(call(R"({"rule":["filtered_library",null,null,null,null,null,null,null]})")),
            "invalid args `rule` for command `create_playlist`: invalid length 7, expected 6 elements in sequence");
  // A bytes payload has no keys to look up. It is reported as an error, unlike an object that
  // merely lacks the key.
  EXPECT_EQ(outcome(saved_playlist_rule_from_command("create_playlist", "rule", CommandArgs::bytes({1, 2}))),
            "invalid args `rule` for command `create_playlist`: command create_playlist expected a value for key "
            "rule but the IPC call used a bytes payload");
  auto good = call(R"({"rule":{"vibe":"lift","kind":"filtered_library"}})");
  ASSERT_TRUE(good.ok());
  ASSERT_TRUE(good.value().has_value());
  EXPECT_EQ(good.value()->vibe, "lift");
}

}  // namespace
}  // namespace tamber
