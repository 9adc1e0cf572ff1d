/*
 * Exercises the readers and writers that turn settings into JSON and back. Two readers are
 * compared: one scans text and ends its errors with a position, the other walks an already parsed
 * JSON value and gives no position. They agree on good input but word some failures differently,
 * so each has its own expectations. The later tests cover the stand-alone equalizer band reader
 * and the path from a command's arguments, which puts the argument and command names in front of
 * the reader's message.
 */
#include "shared/model/app_settings.h"

#include <cmath>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shared/model/command_args.h"
#include "shared/model/model_test_util.h"

namespace tamber {
namespace {

using model_test::outcome;
using model_test::text_outcome;

// Holds just the three members that have no default: dropping `theme`, `equalizer_preset` or
// `library_roots` gives a missing-field error, as the first rows of the text table show.
constexpr const char* kMinimal = R"({"theme":"dark","equalizer_preset":"flat","library_roots":[]})";

// Puts extra members after the three required ones. `members` must be non-empty and carry no
// trailing comma, or the result is not valid JSON. Naming a required member here yields it twice,
// which is how the duplicate `theme` case is built.
std::string with(const std::string& members) {
  return R"({"theme":"dark","equalizer_preset":"flat","library_roots":[],)" + members + "}";
}

TEST(AppSettingsReader, MinimalObjectTakesEveryDefault) {
  auto r = deserialize_app_settings(kMinimal);
  ASSERT_TRUE(r.ok()) << r.error().message();
  // Only `theme` is changed, so the comparison also pins a default-built AppSettings to the flat
  // preset and an empty list of roots, the other two values in the minimal text.
  AppSettings expected;
  expected.theme = ThemeMode::dark;
  EXPECT_EQ(*r, expected);
  EXPECT_EQ(r->playback_quality, AudioQuality::streaming);
  EXPECT_EQ(r->download_quality, AudioQuality::original);
  EXPECT_EQ(r->tracks_page_size, 50u);
  EXPECT_FALSE(r->accent_color.has_value());
  // The same input goes through the parsed-value reader, so both entry points must fill in the
  // same defaults.
  auto v = deserialize_app_settings_value(nlohmann::json::parse(kMinimal));
  ASSERT_TRUE(v.ok());
  EXPECT_EQ(*v, expected);
}

TEST(AppSettingsReader, TextReaderCases) {
  struct Case {
    // Text passed to the reader as it stands. Some rows repeat a key or add text after the end,
    // which a parsed JSON value could not carry.
    std::string text;
    std::string expected;  // "ok" or the message without its position
  } cases[] = {
      {"{}", "missing field `theme`"},
      {R"({"theme":"dark"})", "missing field `equalizer_preset`"},
      {R"({"theme":"dark","equalizer_preset":"flat"})", "missing field `library_roots`"},
      {R"({"theme":"dark","equalizer_preset":"flat","libraryRoots":[]})", "missing field `library_roots`"},
      {R"({"Theme":"dark","theme ":"dark"})", "missing field `theme`"},
      {with(R"("theme":"light")"), "duplicate field `theme`"},
      {R"({"theme":"DARK","equalizer_preset":"flat","library_roots":[]})",
       "unknown variant `DARK`, expected one of `system`, `light`, `dark`"},
      {R"({"theme":{"dark":null},"equalizer_preset":"flat","library_roots":[]})", "ok"},
      {R"({"theme":{"dark":0},"equalizer_preset":"flat","library_roots":[]})",
       "invalid type: integer `0`, expected unit"},
      {R"({"theme":{},"equalizer_preset":"flat","library_roots":[]})", "expected value"},
      {R"({"theme":null,"equalizer_preset":"flat","library_roots":[]})", "expected value"},
      {with(R"("download_quality":"Original")"), "unknown variant `Original`, expected `streaming` or `original`"},
      {with(R"("equalizer_bands":[0,0,0,0,0,0,0,0,0])"), "invalid length 9, expected an array of length 10"},
      {with(R"("equalizer_bands":[0,0,0,0,0,0,0,0,0,0,0])"), "trailing characters"},
      {with(R"("equalizer_bands":null)"), "invalid type: null, expected an array of length 10"},
      {with(R"("equalizer_bands":[0,0,0,0,0,0,0,0,0,"1"])"), "invalid type: string \"1\", expected f32"},
      {with(R"("tracks_page_size":null)"), "invalid type: null, expected u32"},
      {with(R"("tracks_page_size":50.0)"), "invalid type: floating point `50.0`, expected u32"},
      {with(R"("tracks_page_size":50.5)"), "invalid type: floating point `50.5`, expected u32"},
      {with(R"("tracks_page_size":-1)"), "invalid value: integer `-1`, expected u32"},
      {with(R"("tracks_page_size":4294967296)"), "invalid value: integer `4294967296`, expected u32"},
      {with(R"("tracks_page_size":1000)"), "ok"},
      {with(R"("tracks_page_size":0)"), "ok"},
      {with(R"("accent_color":null,"tamber_backend_url":"")"), "ok"},
      {with(R"("volume_leveling_enabled":null)"), "invalid type: null, expected a boolean"},
      {with(R"("unknown":{"deep":[1,{"x":null}]})"), "ok"},
      {"[]", "invalid length 0, expected struct AppSettings with 16 elements"},
      {R"(["dark"])", "invalid length 2, expected struct AppSettings with 16 elements"},
      {R"(["dark",null])", "invalid length 2, expected struct AppSettings with 16 elements"},
      {R"(["dark",null,"flat"])", "invalid length 15, expected struct AppSettings with 16 elements"},
      {R"("dark")", "invalid type: string \"dark\", expected struct AppSettings"},
      {R"(null)", "invalid type: null, expected struct AppSettings"},
      {std::string(kMinimal) + " x", "trailing characters"},
  };
  // The array rows show which positions may be left out. `["dark"]` fails with length 2, not 1,
  // because the absent accent colour at index 1 is defaulted and the preset at index 2 is the
  // first required element missing. With the preset given, indexes 3 to 14 default and the roots
  // at index 15 fail, hence length 15. Eleven bands give "trailing characters" because the text
  // reader takes ten and then expects the closing bracket.
  for (const auto& c : cases) {
    EXPECT_EQ(text_outcome(deserialize_app_settings(c.text)), c.expected) << c.text;
  }
}

TEST(AppSettingsReader, ArrayFormMatchesObjectForm) {
  // Elements are matched by position, so this order is part of the format: a field inserted in the
  // middle would shift the meaning of those after it. The bands run from 1 to 10 and the two
  // qualities differ, so a swap or shift shows up.
  const char* array =
      R"(["light","#123456","manual",[1,2,3,4,5,6,7,8,9,10],true,"original","streaming","write_to_files",)"
      R"("tamber_backend","http://h","u","p",25,"m","l",["/a","/b"]])";
  auto a = deserialize_app_settings(array);
  ASSERT_TRUE(a.ok()) << a.error().message();
  // The settings read from the array are written out and read again; equality then shows that both
  // forms carry the same values.
  auto o = deserialize_app_settings(serialize_app_settings(*a));
  ASSERT_TRUE(o.ok());
  EXPECT_EQ(*a, *o);
  EXPECT_EQ(a->equalizer_bands[9], 10.0f);
  EXPECT_EQ(a->library_roots, (std::vector<std::string>{"/a", "/b"}));
  // The parsed-value reader must take the sixteen-element array too.
  EXPECT_EQ(outcome(deserialize_app_settings_value(nlohmann::json::parse(array))), "ok");
}

TEST(AppSettingsReader, RoundTripsEveryField) {
  AppSettings s;
  s.theme = ThemeMode::light;
  // An empty string is a present value and must not come back as an absent colour.
  s.accent_color = "";
  s.equalizer_preset = EqualizerPreset::bass_treble_boost;
  // Values such as 0.1f and 3.3f have no exact binary form, so the writer must print enough digits
  // to recover the same float. 1e-7f covers a very small magnitude and -0.0f the sign of zero.
  s.equalizer_bands = {-12.0f, 0.1f, 3.3f, 0.0f, -0.0f, 1e-7f, 12.0f, 5.5f, -3.25f, 7.0f};
  s.volume_leveling_enabled = true;
  s.playback_quality = AudioQuality::original;
  s.download_quality = AudioQuality::streaming;
  s.metadata_edit_mode = MetadataEditMode::write_to_files;
  s.library_source = LibrarySource::tamber_backend;
  s.tamber_backend_url = "http://x/\"q\"";
  s.tamber_backend_username = "é";
  s.tamber_backend_password = "p\nw";
  // The largest u32. One more, 4294967296, is refused in the text table.
  s.tracks_page_size = 4294967295u;
  s.last_maintenance_at = "2024-01-01T00:00:00Z";
  s.last_loudness_analysis_at = "2024-01-02T00:00:00Z";
  // An empty root path is kept as an element, neither dropped nor refused.
  s.library_roots = {"/music", ""};
  auto r = deserialize_app_settings(serialize_app_settings(s));
  ASSERT_TRUE(r.ok()) << r.error().message();
  EXPECT_EQ(*r, s);
  // Equality treats -0.0f and 0.0f as the same, so the comparison above would miss a lost minus
  // sign.
  EXPECT_TRUE(std::signbit(r->equalizer_bands[4]));

  // With the password omitted the text still reads, because that field is optional; it comes back
  // absent, not as an empty string.
  auto cached = deserialize_app_settings(serialize_app_settings(s, PasswordForm::omit));
  ASSERT_TRUE(cached.ok());
  EXPECT_FALSE(cached->tamber_backend_password.has_value());
}

TEST(AppSettingsReader, ValueReaderSpecifics) {
  // Parsing first leaves one entry per key, so repeated keys cannot be tested this way and stay in
  // the text table.
  auto parse = [](const std::string& members) { return nlohmann::json::parse(with(members)); };
  // A parsed array has a known size, so the surplus is reported as length 11; the text reader says
  // "trailing characters" for the same input.
  EXPECT_EQ(outcome(deserialize_app_settings_value(parse(R"("equalizer_bands":[0,0,0,0,0,0,0,0,0,0,0])"))),
            "invalid length 11, expected fewer elements in array");
  // An enumeration may be a string or an object with exactly one key. Here zero keys and then two
  // keys are refused with the same message, where the text reader answers `{}` with "expected
  // value".
  EXPECT_EQ(outcome(deserialize_app_settings_value(
                nlohmann::json::parse(R"({"theme":{},"equalizer_preset":"flat","library_roots":[]})"))),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(outcome(deserialize_app_settings_value(
                nlohmann::json::parse(R"({"theme":{"dark":null,"light":null},"equalizer_preset":"flat","library_roots":[]})"))),
            "invalid value: map, expected map with a single key");
  EXPECT_EQ(outcome(deserialize_app_settings_value(
                nlohmann::json::parse(R"({"theme":null,"equalizer_preset":"flat","library_roots":[]})"))),
            "invalid type: null, expected string or map");
  // A value reader takes keys in ascending byte order: `accent_color` is read
  // before `theme`.
  EXPECT_EQ(outcome(deserialize_app_settings_value(nlohmann::json::parse(
                R"({"theme":"bad","accent_color":5,"equalizer_preset":"flat","library_roots":[]})"))),
            "invalid type: integer `5`, expected a string");
}

TEST(AppSettingsReader, OverflowingBandReadsAsInfinity) {
  // The reader does no range check; the settings store writes such a band as 0.0.
  auto r = deserialize_app_settings(with(R"("equalizer_bands":[0,0,0,0,0,0,0,0,0,1e39])"));
  // 1e39 is above the largest finite float, about 3.4e38, so narrowing gives infinity and the read
  // still succeeds.
  ASSERT_TRUE(r.ok());
  EXPECT_TRUE(std::isinf(r->equalizer_bands[9]));
  // JSON has no infinity, so the writer puts null in its place. The searched text is the ninth
  // band, the null tenth band and the end of the array.
  EXPECT_NE(serialize_app_settings(*r).find("0.0,null]"), std::string::npos);
}

// Whitespace around the array is accepted, but an eleventh number and a stray value after the
// bracket both end as "trailing characters". The element type is strict: `true` is not taken as 1.
TEST(EqualizerBandsText, ReadsTenNumbersOnly) {
  struct Case {
    const char* text;
    std::string expected;
  } cases[] = {
      {" \t[0,0,0,0,0,0,0,0,0,1]\r\n", "ok"},
      {"[0,0,0,0,0,0,0,0,0]", "invalid length 9, expected an array of length 10"},
      {"[0,0,0,0,0,0,0,0,0,0,0]", "trailing characters"},
      {"[0,0,0,0,0,0,0,0,0,0] 0", "trailing characters"},
      {"[0,0,0,0,0,0,0,0,0,true]", "invalid type: boolean `true`, expected f32"},
      {"x", "expected value"},
  };
  for (const auto& c : cases) EXPECT_EQ(text_outcome(read_equalizer_bands_json(c.text)), c.expected) << c.text;
  auto r = read_equalizer_bands_json("[0,0,0,0,0,0,0,0,0,1]");
  ASSERT_TRUE(r.ok());
  EXPECT_EQ((*r)[9], 1.0f);
  // The writer's output must be accepted by the matching reader and give the same floats,
  // including 0.1f, which is not exact in binary.
  EqualizerBands bands{0.1f, -1.5f, 12.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 3.0f};
  auto back = read_equalizer_bands_json(serialize_equalizer_bands(bands));
  ASSERT_TRUE(back.ok());
  EXPECT_EQ(*back, bands);
}

TEST(SaveSettingsArgument, RejectionNamesArgumentAndCommand) {
  // The theme differs from a valid one only by its capital letter, so the failure comes from the
  // settings reader and not from the argument lookup.
  CommandArgs args(nlohmann::json::parse(
      R"({"settings":{"theme":"Dark","equalizer_preset":"flat","library_roots":[]}})"));
  EXPECT_EQ(outcome(app_settings_from_command("save_settings", "settings", args)),
            "invalid args `settings` for command `save_settings`: unknown variant `Dark`, expected one of "
            "`system`, `light`, `dark`");
  // Wraps the minimal settings as the value of the `settings` key, the shape the command path
  // looks up.
  CommandArgs good(nlohmann::json::parse(std::string(R"({"settings":)") + kMinimal + "}"));
  auto r = app_settings_from_command("save_settings", "settings", good);
  ASSERT_TRUE(r.ok());
  EXPECT_EQ(r->theme, ThemeMode::dark);
}

}  // namespace
}  // namespace tamber
