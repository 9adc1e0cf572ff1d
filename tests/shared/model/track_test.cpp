/*
 * Checks how a track is read from its object form, its positional array form and a list, and that
 * the writer's output reads back as the same track. Inputs are built from a shared set of required
 * members, to which a case adds the member under test. Tables pair each text with "ok" or the
 * expected error wording, which pins the number ranges, the accepted key spellings and which
 * members may be absent or null.
 */
#include "shared/model/track.h"

#include <gtest/gtest.h>

#include "shared/model/model_fixtures.h"
#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::full_track;
using model_test::minimal_track;
using model_test::text_outcome;

// The four members without a default. The braces are left off so that tests can put more members
// behind them.
constexpr const char* kRequired = R"("id":"1","path":"/p","title":"T","play_count":0)";

// members must not be empty, or the comma before it would leave invalid JSON. Repeating a required
// key in it gives a duplicate.
std::string obj(const std::string& members) { return "{" + std::string(kRequired) + "," + members + "}"; }

TEST(TrackReader, MinimalObjectReadsAndWritesAllKeys) {
  auto r = deserialize_track(std::string("{") + kRequired + "}");
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, minimal_track("1", "/p", "T"));
  auto back = deserialize_track(serialize_track(*r));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, *r);
}

TEST(TrackReader, RoundTripsAFullTrack) {
  Track t = full_track();
  auto r = deserialize_track(serialize_track(t));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, t);
}

// Two fields have camelCase names that are not plain respellings: samplingRate feeds sample_rate
// and bitsPerSample feeds bit_depth. Unknown keys are skipped without an error, so a lost alias
// would show up only as an unset field, which the comparison and the two value checks catch.
TEST(TrackReader, CamelCaseTwinReadsTheSame) {
  const char* camel =
      R"({"id":"7","path":"/p","albumId":"a","relativePath":"r","title":"T","albumArtist":"AA",)"
      R"("durationSeconds":215,"samplingRate":48000,"bitsPerSample":24,"discNumber":1,"trackNumber":2,)"
      R"("bpmOverridden":true,"primaryGenre":"G","sourceTags":["x"],"isVinylRip":true,"addedAt":"a1",)"
      R"("playCount":4,"lastPlayedAt":"l1","isFavorite":true})";
  const char* snake =
      R"({"id":"7","path":"/p","album_id":"a","relative_path":"r","title":"T","album_artist":"AA",)"
      R"("duration_seconds":215,"sample_rate":48000,"bit_depth":24,"disc_number":1,"track_number":2,)"
      R"("bpm_overridden":true,"primary_genre":"G","source_tags":["x"],"is_vinyl_rip":true,"added_at":"a1",)"
      R"("play_count":4,"last_played_at":"l1","is_favorite":true})";
  auto c = deserialize_track(camel);
  auto s = deserialize_track(snake);
  ASSERT_TRUE(c.ok()) << c.error().message();
  ASSERT_TRUE(s.ok()) << s.error().message();
  EXPECT_EQ(*c, *s);
  EXPECT_EQ(c->sample_rate, 48000u);
  EXPECT_EQ(c->bit_depth, 24);
}

TEST(TrackReader, ObjectFormCases) {
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"{}", "missing field `id`"},
      {R"({"id":"1","path":"/p","title":"T"})", "missing field `play_count`"},
      {R"({"id":"1","path":"/p","Title":"T","play_count":0})", "missing field `title`"},
      {obj(R"("album_id":null,"albumId":"x")"), "duplicate field `album_id`"},
      {obj(R"("sampleRate":1,"samplingRate":2)"), "duplicate field `sample_rate`"},
      {obj(R"("bitDepth":1,"bitsPerSample":2)"), "duplicate field `bit_depth`"},
      // A duplicate is found while reading, before any missing field.
      {R"({"id":"1","id":"2"})", "duplicate field `id`"},
      {obj(R"("x":{"a":[1,2,{"b":null}]},"y":[[]])"), "ok"},
      {obj(R"("bit_depth":24)"), "ok"},
      {obj(R"("bit_depth":256)"), "invalid value: integer `256`, expected u8"},
      {obj(R"("bit_depth":-1)"), "invalid value: integer `-1`, expected u8"},
      {obj(R"("bit_depth":24.0)"), "invalid type: floating point `24.0`, expected u8"},
      {obj(R"("bit_depth":"24")"), "invalid type: string \"24\", expected u8"},
      {obj(R"("sample_rate":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {obj(R"("duration_seconds":-1)"), "invalid value: integer `-1`, expected u64"},
      {obj(R"("rating":7,"year":0)"), "ok"},
      {obj(R"("bpm":9223372036854775808)"), "invalid value: integer `9223372036854775808`, expected i64"},
      {obj(R"("artist":null)"), "ok"},
      {obj(R"("is_favorite":null)"), "invalid type: null, expected a boolean"},
      {obj(R"("bpm_overridden":null)"), "invalid type: null, expected a boolean"},
      {obj(R"("source_tags":null)"), "invalid type: null, expected a sequence"},
      {obj(R"("source_tags":["a",1])"), "invalid type: integer `1`, expected a string"},
      {R"({"id":42,"path":"/p","title":"T","play_count":0})", "invalid type: integer `42`, expected a string"},
      {"null", "invalid type: null, expected struct Track"},
  };
  // Different spellings of one key fill the same field, so sampleRate beside samplingRate is a
  // duplicate, reported under the snake_case name; a null counts as a first use too. 256 and
  // 4294967296 are one above the u8 and u32 limits. Optional text may be null, but the flags and
  // source_tags may only be left out, since a null there is a type error.
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_track(c.text)), c.expected) << c.text;

  // play_count is signed and rating has no upper limit in the reader, so unusual stored values
  // survive a read unchanged.
  auto negative = deserialize_track(R"({"id":"1","path":"/p","title":"T","play_count":-3,"rating":7})");
  ASSERT_TRUE(negative.ok());
  EXPECT_EQ(negative->play_count, -3);
  EXPECT_EQ(negative->rating, 7);
}

TEST(TrackReader, ArrayForm) {
  const std::string full26 =
      R"(["7","/p","a","r","T","A","B","AA",215,"FLAC",44100,16,1,2,120,true,"G","PG",["x"],true,1999,)"
      R"("2024",5,"2025",true,4])";
  // The array holds the members in the order in which the writer puts out the keys. Writing the
  // track as an object and reading it again must give the same track, and the rating in last place
  // would expose a shift of positions.
  auto a = deserialize_track(full26);
  ASSERT_TRUE(a.ok()) << a.error().message();
  auto o = deserialize_track(serialize_track(*a));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(*a, *o);
  EXPECT_EQ(a->rating, 4);

  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {"[]", "invalid length 0, expected struct Track with 26 elements"},
      {R"(["1"])", "invalid length 1, expected struct Track with 26 elements"},
      {R"(["1","/p"])", "invalid length 4, expected struct Track with 26 elements"},
      {R"(["1","/p",null,null,"T",null,null,null,null,null,null,null,null,null,null])",
       "invalid length 16, expected struct Track with 26 elements"},
      // Positions 18 and 19 (source tags, vinyl flag) and 24 (favourite) have
      // defaults, so the error names the next position without one.
      {R"(["1","/p",null,null,"T",null,null,null,null,null,null,null,null,null,null,false,null,null,[]])",
       "invalid length 20, expected struct Track with 26 elements"},
      {full26.substr(0, full26.rfind(",true,4]")) + "]", "invalid length 25, expected struct Track with 26 elements"},
      {full26.substr(0, full26.rfind(',')) + "]", "invalid length 25, expected struct Track with 26 elements"},
      {full26.substr(0, full26.size() - 1) + ",1]", "trailing characters"},
  };
  // The length in the error is the index of the first position with neither a value nor a default,
  // not the number of elements given. Fifteen elements fill positions 0 to 14; position 15,
  // bpm_overridden, has a default, so the error says 16. The rating may be absent from an object,
  // yet here its position must be filled, even if with null.
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_track(c.text)), c.expected) << c.text;
}

// One bad element discards the good ones before it: the caller gets either the whole list or an
// error, and the error is the element's own message.
TEST(TrackListReader, FailsWholeOnOneBadElement) {
  const std::string good = std::string("{") + kRequired + "}";
  auto two = deserialize_track_list("[" + good + "," + good + "]");
  ASSERT_TRUE(two.ok());
  EXPECT_EQ(two->size(), 2u);
  EXPECT_EQ(text_outcome(deserialize_track_list(
                "[" + good + "," + good + R"(,{"id":"3","path":"/p","play_count":0}])")),
            "missing field `title`");
  EXPECT_EQ(text_outcome(deserialize_track_list("[" + good + ",null]")),
            "invalid type: null, expected struct Track");
  EXPECT_EQ(text_outcome(deserialize_track_list("{}")), "invalid type: map, expected a sequence");
}

}  // namespace
}  // namespace tamber
