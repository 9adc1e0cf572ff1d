/*
 * Checks that the start-up payload, made of settings, library, playlists, playback session and an
 * optional library change, survives being written and read back. Round trips use a hand-made
 * payload, a default one and 200 generated tracks; a table then feeds broken or shortened text
 * assembled from serialized parts. A failure deep inside a nested record becomes the failure of
 * the whole read, with the inner message kept. The library and the library change are also read on
 * their own.
 */
#include "shared/model/bootstrap.h"

#include <random>

#include <gtest/gtest.h>

#include "shared/model/model_fixtures.h"
#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;
using model_test::small_payload;
using model_test::text_outcome;

TEST(BootstrapPayloadReader, RoundTripsWithAndWithoutLibraryChange) {
  // The fixture starts without a library change, so the first pass covers the absent case and the
  // next step fills it in.
  BootstrapPayload p = small_payload();
  auto r = deserialize_bootstrap_payload(serialize_bootstrap_payload(p));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, p);

  // The negative version shows that the field is signed, and one of the two optional texts is left
  // out so that absent and present are both covered.
  p.library_change = LibraryChangeState{-5, "2024-05-06T07:08:09Z", std::nullopt, "2 albums added"};
  r = deserialize_bootstrap_payload(serialize_bootstrap_payload(p));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, p);

  // The cached copy reads back with no password and nothing else lost.
  r = deserialize_bootstrap_payload(serialize_bootstrap_payload(p, PasswordForm::omit));
  ASSERT_TRUE(r.ok());
  // The fixture does set a password, so clearing it in the copy is what makes the two equal; a
  // difference in another field would still fail.
  BootstrapPayload without = p;
  without.settings.tamber_backend_password.reset();
  EXPECT_EQ(*r, without);

  // A default-built payload must equal itself after the trip, so empty lists and unset fields may
  // not turn into something else.
  BootstrapPayload empty;
  r = deserialize_bootstrap_payload(serialize_bootstrap_payload(empty));
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(*r, empty);
}

// Every track the writer produces reads back equal: random presence of each
// optional field, texts with escapes, control characters and non-ASCII.
TEST(BootstrapPayloadReader, RandomTracksRoundTrip) {
  // The fixed seed gives the same tracks on each run, so a failure can be repeated. Adding or
  // removing a draw below changes the values that follow it.
  std::mt19937_64 rng(20240501);
  // The length 5 is needed for the text with an embedded NUL: built from the bare literal, the
  // string would stop after "nul".
  const std::vector<std::string> texts = {"", "plain", "q\"uote", "back\\slash", "tab\tnl\ncr\r",
                                          std::string("nul\0x", 5), "\x1f\x7f", "caf\xC3\xA9 \xF0\x9F\x8E\xB5",
                                          "/slash/", "\b\f"};
  auto text = [&] { return texts[rng() % texts.size()]; };
  // Leaves the value out about one time in three. The argument is drawn before this draw, so the
  // generator advances equally whether the value is kept or not.
  auto maybe = [&](auto value) { return rng() % 3 == 0 ? std::nullopt : std::optional(value); };
  BootstrapPayload p;
  for (int i = 0; i < 200; ++i) {
    Track t;
    t.id = text();
    t.path = text();
    t.album_id = maybe(text());
    t.relative_path = maybe(text());
    t.title = text();
    t.artist = maybe(text());
    t.album = maybe(text());
    t.album_artist = maybe(text());
    // Uses the full 64-bit range. Values above 2^53 would lose digits if the number passed through
    // a double on the way.
    t.duration_seconds = maybe(static_cast<std::uint64_t>(rng()));
    t.format = maybe(text());
    t.sample_rate = maybe(static_cast<std::uint32_t>(rng()));
    // The cast keeps the low eight bits, so the depth stays within 0 to 255 and fits the field.
    t.bit_depth = maybe(static_cast<std::uint8_t>(rng()));
    // About half of these come out negative, which tests the signed fields with values no real
    // disc would have.
    t.disc_number = maybe(static_cast<std::int64_t>(rng()));
    t.track_number = maybe(static_cast<std::int64_t>(rng()));
    t.bpm = maybe(static_cast<std::int64_t>(rng()));
    t.bpm_overridden = rng() % 2;
    t.genre = maybe(text());
    t.primary_genre = maybe(text());
    // Adds zero to three tags; the count is drawn once, before the loop, and repeated or empty
    // tags can occur.
    for (std::uint64_t k = rng() % 4; k > 0; --k) t.source_tags.push_back(text());
    t.is_vinyl_rip = rng() % 2;
    t.year = maybe(static_cast<std::int64_t>(rng()));
    t.added_at = maybe(text());
    t.play_count = static_cast<std::int64_t>(rng());
    t.last_played_at = maybe(text());
    t.is_favorite = rng() % 2;
    t.rating = maybe(static_cast<std::int64_t>(rng()));
    p.library.tracks.push_back(std::move(t));
  }
  auto r = deserialize_bootstrap_payload(serialize_bootstrap_payload(p));
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Only the tracks are compared. The payload's track counter was never set to 200, and the reader
  // does not mind.
  EXPECT_EQ(r->library.tracks, p.library.tracks);
}

TEST(BootstrapPayloadReader, Cases) {
  const std::string settings = serialize_app_settings(AppSettings{});
  const std::string library = R"({"tracks":[],"track_count":10,"album_count":0,"artist_count":0})";
  const std::string session = serialize_playback_session(PlaybackSession{});
  // Left without its closing brace so that a row can add a `library_change` member or simply close
  // the object.
  const std::string head = R"({"settings":)" + settings + R"(,"library":)" + library +
                           R"(,"playlists":[],"playback_session":)" + session;
  // The array form of the first four parts, left open so that rows can end it there or add a fifth
  // and sixth element.
  const std::string four = "[" + settings + "," + library + ",[]," + session;
  struct Case {
    std::string text;
    std::string expected;
  } cases[] = {
      {head + "}", "ok"},
      {head + R"(,"library_change":null})", "ok"},
      {head + R"(,"library_change":null,"library_change":null})", "duplicate field `library_change`"},
      {head + R"(,"library_change":{"version":1.5,"changedAt":"t"}})", "invalid type: floating point `1.5`, expected i64"},
      {head + R"(,"library_change":{"version":1,"changed_at":"t"}})", "missing field `changedAt`"},
      {head + R"(,"library_change":{"changedAt":"t"}})", "missing field `version`"},
      {head + R"(,"library_change":{"version":1,"changedAt":null}})", "invalid type: null, expected a string"},
      {head + R"(,"library_change":{"version":1,"changedAt":"t","changeSource":null,"changeSource":null}})",
       "duplicate field `changeSource`"},
      {head + R"(,"library_change":[1,"t",null]})",
       "invalid length 3, expected struct LibraryChangeState with 4 elements"},
      {head + R"(,"library_change":[1,"t",null,null]})", "ok"},
      {four + "]", "ok"},
      {four + ",null]", "ok"},
      {"[" + settings + "," + library + ",[]]", "invalid length 3, expected struct BootstrapPayload with 5 elements"},
      {four + ",null,1]", "trailing characters"},
      {R"({"settings":)" + settings + R"(,"library":{"tracks":[],"trackCount":1,"album_count":0,"artist_count":0}})",
       "missing field `track_count`"},
      {R"({"settings":)" + settings + R"(,"library":{"tracks":[],"track_count":-1,"album_count":0,"artist_count":0}})",
       "invalid value: integer `-1`, expected u64"},
      {R"({"settings":)" + settings + R"(,"library":[[],1,2]})",
       "invalid length 3, expected struct LibraryData with 4 elements"},
      {head + "} x", "trailing characters"},
      {"[]", "invalid length 0, expected struct BootstrapPayload with 5 elements"},
      {"null", "invalid type: null, expected struct BootstrapPayload"},
  };
  // Short arrays are not treated alike. The payload accepts four of its five elements, since the
  // last is the optional library change, but a library change with three of its four elements
  // fails although null is allowed in the fourth. Key spelling also differs by level:
  // `library_change` and `track_count` use underscores, while `changedAt` and `changeSource` do
  // not. A key repeated with null both times still counts as a duplicate.
  for (const auto& c : cases) EXPECT_EQ(text_outcome(deserialize_bootstrap_payload(c.text)), c.expected) << c.text;

  // Counters are carried as given, not checked against the list.
  auto r = deserialize_bootstrap_payload(head + "}");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->library.track_count, 10u);
  EXPECT_TRUE(r->library.tracks.empty());
  EXPECT_FALSE(r->library_change.has_value());
}

TEST(BootstrapPayloadReader, OneBadTrackFailsThePayload) {
  BootstrapPayload p = small_payload();
  std::string text = serialize_bootstrap_payload(p);
  std::string broken = text;
  // Both texts are 11 characters long, so only the key changes. The misspelt key is skipped as
  // unknown, which leaves the first track without its title. If the fixture's title or the
  // writer's spacing changed, the search would find nothing and `replace` would throw.
  broken.replace(broken.find(R"("title":"A")"), 11, R"("titel":"A")");
  EXPECT_EQ(text_outcome(deserialize_bootstrap_payload(broken)), "missing field `title`");
}

TEST(LibraryChangeStateReader, NullAndRecord) {
  // Success here wraps an optional: null is a valid answer meaning no change, so `ok()` must be
  // checked apart from whether a value is present.
  auto none = deserialize_library_change_state(" null ");
  ASSERT_TRUE(none.ok());
  EXPECT_FALSE(none->has_value());
  LibraryChangeState c{-5, "t", "scan", std::nullopt};
  auto some = deserialize_library_change_state(serialize_library_change_state(c));
  ASSERT_TRUE(some.ok());
  EXPECT_EQ(some.value(), c);
  EXPECT_EQ(text_outcome(deserialize_library_change_state("5")),
            "invalid type: integer `5`, expected struct LibraryChangeState");
  // The library can be written and read without the payload around it, through its own pair of
  // functions.
  auto lib = deserialize_library_data(serialize_library_data(small_payload().library));
  ASSERT_TRUE(lib.ok());
  EXPECT_EQ(*lib, small_payload().library);
}

}  // namespace
}  // namespace tamber
