/*
 * Checks how equaliser presets, manual bands and the leveling gain become the text of mpv's af
 * property, and how a changed gain reaches an mpv that is already running. The first tests call
 * the text builders directly and compare strings. The LevelingGainTest cases drive one controller
 * with a fake mpv and compare the JSON lines it received, so they fix the number of requests as
 * well as their content. The last tests read af back from a real mpv. The shared state is the
 * controller's preset, leveling_enabled and leveling_gain_db: audio_filter_chain_text reads them,
 * and set_volume_leveling_gain stores the last two and then sends.
 */
#include "mpv/filter_chain.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <memory>

#include "mpv_test_support.h"
#include "platform/ipc_socket.h"
#include "shared/event_sink.h"

namespace tamber::mpv {
namespace {

using testing::MpvTest;

// Closes the quoted gain_entry list and adds the firequalizer options. It is the same for presets
// and manual bands, so the expected texts below spell out only the part that differs.
constexpr const char* kTail = "':delay=0.05:accuracy=4:zero_phase=on";

// In each row entry(0) repeats the 32 Hz value and entry(20000) the 16000 Hz value, so ten bands
// give twelve points and the curve stays level beyond the outer bands.
TEST(EqualizerFilter, PresetGoldens) {
  struct Case {
    EqualizerPreset preset;
    const char* text;
  } cases[] = {
      {EqualizerPreset::bass_boost,
       "volume=-0.8dB,firequalizer=gain_entry='entry(0,2.3);entry(32,2.3);entry(64,2.6);entry(125,2.2);"
       "entry(250,1.4);entry(500,0.5);entry(1000,0.0);entry(2000,0.0);entry(4000,-0.2);entry(8000,-0.3);"
       "entry(16000,0.0);entry(20000,0.0)"},
      {EqualizerPreset::bass_treble_boost,
       "volume=-0.8dB,firequalizer=gain_entry='entry(0,2.4);entry(32,2.4);entry(64,2.7);entry(125,2.3);"
       "entry(250,1.3);entry(500,0.2);entry(1000,-0.2);entry(2000,0.5);entry(4000,1.4);entry(8000,2.1);"
       "entry(16000,1.7);entry(20000,1.7)"},
      {EqualizerPreset::vocal,
       "volume=-0.7dB,firequalizer=gain_entry='entry(0,-0.8);entry(32,-0.8);entry(64,-0.6);entry(125,-0.3);"
       "entry(250,0.2);entry(500,1.0);entry(1000,1.8);entry(2000,2.2);entry(4000,1.0);entry(8000,0.4);"
       "entry(16000,-0.2);entry(20000,-0.2)"},
      {EqualizerPreset::treble_boost,
       "volume=-0.8dB,firequalizer=gain_entry='entry(0,-0.3);entry(32,-0.3);entry(64,-0.2);entry(125,0.0);"
       "entry(250,0.0);entry(500,0.3);entry(1000,0.9);entry(2000,1.6);entry(4000,2.2);entry(8000,2.5);"
       "entry(16000,1.4);entry(20000,1.4)"},
      {EqualizerPreset::lounge,
       "volume=-0.4dB,firequalizer=gain_entry='entry(0,1.2);entry(32,1.2);entry(64,1.4);entry(125,1.0);"
       "entry(250,0.5);entry(500,0.2);entry(1000,-0.3);entry(2000,-0.8);entry(4000,-0.2);entry(8000,0.2);"
       "entry(16000,0.4);entry(20000,0.4)"},
  };
  // Bands of 9 would show at once if a preset read them: by the manual rule they would give
  // volume=-1.5dB and entries of 9.0.
  const EqualizerBands ignored{9, 9, 9, 9, 9, 9, 9, 9, 9, 9};
  for (const auto& c : cases) {
    auto text = equalizer_filter_text(c.preset, ignored);
    ASSERT_TRUE(text) << to_text(c.preset);
    EXPECT_EQ(*text, std::string(c.text) + kTail) << to_text(c.preset);
  }
  // Flat gives no text at all, not a curve of zeros, so the chain can leave the equaliser out.
  EXPECT_FALSE(equalizer_filter_text(EqualizerPreset::flat, ignored));
}

// The manual pre-gain is 0.3 times the largest band, at least 0 and at most 1.5, and is written as
// a cut: a largest band of 3.0 gives 0.9 and so volume=-0.9dB. With nothing above zero the minus
// sign stays in front, hence -0.0dB.
TEST(EqualizerFilter, ManualPreGainFollowsTheLargestBandWithACap) {
  struct Case {
    EqualizerBands bands;
    const char* prefix;
  } cases[] = {
      {{6.0f, 0, 0, 0, 0, 0, 0, 0, 0, 0}, "volume=-1.5dB,"},       // 1.8 capped at 1.5
      {{-3.0f, -1.0f, 0, 0, 0, 0, 0, 0, 0, -12.0f}, "volume=-0.0dB,"},  // nothing above zero
      {{1.0f, 2.0f, 3.0f, 0, 0, 0, 0, 0, 0, 0}, "volume=-0.9dB,"},
  };
  for (const auto& c : cases) {
    auto text = equalizer_filter_text(EqualizerPreset::manual, c.bands);
    ASSERT_TRUE(text);
    EXPECT_EQ(text->rfind(c.prefix, 0), 0u) << *text;
  }
  // Bands left out of the braces are zero, so {6.0f} has 6 as its largest band and reaches the
  // cap. A preset brings its own pre-gain instead: 0.78 here, which the golden text above shows
  // rounded as -0.8dB.
  EXPECT_FLOAT_EQ(equalizer_pre_gain(EqualizerPreset::manual, {6.0f}), 1.5f);
  EXPECT_FLOAT_EQ(equalizer_pre_gain(EqualizerPreset::manual, {-1.0f, 0.0f}), 0.0f);
  EXPECT_FLOAT_EQ(equalizer_pre_gain(EqualizerPreset::bass_boost, {}), 0.78f);

  // These values pin the rounding to one decimal. 1.25 is exact in binary, so the tie goes to the
  // even digit and gives 1.2, while 0.05f lies slightly above 0.05 and gives 0.1. The 12.0 in the
  // last band takes the pre-gain to its cap.
  const EqualizerBands manual{1.25f, -2.0f, 0.05f, 3.0f, 0, 0, 0, 0, 0, 12.0f};
  EXPECT_EQ(*equalizer_filter_text(EqualizerPreset::manual, manual),
            std::string("volume=-1.5dB,firequalizer=gain_entry='entry(0,1.2);entry(32,1.2);entry(64,-2.0);"
                        "entry(125,0.1);entry(250,3.0);entry(500,0.0);entry(1000,0.0);entry(2000,0.0);"
                        "entry(4000,0.0);entry(8000,0.0);entry(16000,12.0);entry(20000,12.0)") +
                kTail);
}

TEST(EqualizerFilter, NonFiniteManualBandPlaysAsZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const EqualizerBands bands{inf, std::nanf(""), 1.0f, 0, 0, 0, 0, 0, 0, 0};
  auto text = *equalizer_filter_text(EqualizerPreset::manual, bands);
  EXPECT_EQ(text.rfind("volume=-0.3dB,firequalizer=gain_entry='entry(0,0.0);entry(32,0.0);entry(64,0.0);", 0), 0u)
      << text;
}

// A gain is limited to the range from -24 to 24, and one closer to zero than 0.05 becomes none:
// 0.04 is dropped and 0.05 is kept. Infinity and NaN also become none, so an infinite gain is not
// turned into 24.
TEST(GainFilter, NormalisationAndText) {
  struct Case {
    std::optional<float> in;
    std::optional<float> out;
  } cases[] = {
      {-30.0f, -24.0f}, {30.0f, 24.0f}, {0.04f, std::nullopt}, {-0.04f, std::nullopt}, {0.05f, 0.05f},
      {-6.5f, -6.5f},   {std::numeric_limits<float>::infinity(), std::nullopt},
      {std::nanf(""), std::nullopt}, {std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_leveling_gain(c.in), c.out);

  // With the flag on, a missing gain still writes the filter at 0.00dB, which leaves a
  // volume@tamber_gain for a later af-command to address. A gain that is present is written even
  // with the flag off. Only when both are absent is there no text. 3.125 is an exact tie and
  // rounds to 3.12.
  EXPECT_EQ(*gain_filter_text(-24.0f, true), "volume@tamber_gain=volume=-24.00dB:precision=float:eval=once");
  EXPECT_EQ(*gain_filter_text(std::nullopt, true), "volume@tamber_gain=volume=0.00dB:precision=float:eval=once");
  EXPECT_EQ(*gain_filter_text(3.125f, false), "volume@tamber_gain=volume=3.12dB:precision=float:eval=once");
  EXPECT_FALSE(gain_filter_text(std::nullopt, false));
}

TEST_F(MpvTest, ChainCombinesGainThenEqualiser) {
  auto c = fake_controller();
  EXPECT_FALSE(audio_filter_chain_text(c));  // flat, leveling off, no gain: af = []
  c.leveling_enabled = true;
  EXPECT_EQ(*audio_filter_chain_text(c),
            "@tamber_filters:lavfi=[volume@tamber_gain=volume=0.00dB:precision=float:eval=once]");
  // Both filters share one lavfi graph, joined by a comma with the gain first. The label
  // tamber_filters stays the same whatever the graph holds, since in-place updates name it.
  c.leveling_gain_db = -3.5f;
  c.preset = EqualizerPreset::lounge;
  EXPECT_EQ(*audio_filter_chain_text(c),
            "@tamber_filters:lavfi=[volume@tamber_gain=volume=-3.50dB:precision=float:eval=once," +
                *equalizer_filter_text(EqualizerPreset::lounge, {}) + "]");
  c.leveling_enabled = false;
  c.leveling_gain_db.reset();
  EXPECT_EQ(*audio_filter_chain_text(c), "@tamber_filters:lavfi=[" + *equalizer_filter_text(EqualizerPreset::lounge, {}) + "]");
}

TEST_F(MpvTest, NumbersIgnoreADecimalCommaLocale) {
  // The decimal point is LC_NUMERIC's; generate de_DE into our own folder when
  // the system has no such locale.
  const char* chosen = nullptr;
  // Only LC_NUMERIC changes, as that category decides the decimal point. The list may yield a
  // French locale instead of a German one; the check of decimal_point below makes sure that the
  // chosen one really uses a comma.
  for (const char* name : {"de_DE.UTF-8", "de_DE.utf8", "fr_FR.UTF-8"})
    if (std::setlocale(LC_NUMERIC, name)) {
      chosen = name;
      break;
    }
  if (!chosen) {
    auto dir = root() / "locale";
    std::filesystem::create_directories(dir);
    auto made = platform::run_captured({"localedef", "-i", "de_DE", "-f", "UTF-8", (dir / "de_DE.UTF-8").string()});
    // This asks only whether localedef could be run, not how it exited. Whether the locale is
    // usable is decided by the setlocale call that follows.
    if (made.ok()) {
      setenv("LOCPATH", dir.c_str(), 1);
      if (std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) chosen = "de_DE.UTF-8";
    }
  }
  if (!chosen) GTEST_SKIP() << "no decimal-comma locale available";
  ASSERT_EQ(std::string(std::localeconv()->decimal_point), ",");

  auto c = fake_controller(EqualizerPreset::bass_boost);
  c.leveling_enabled = true;
  c.leveling_gain_db = -2.25f;
  const std::string text = *audio_filter_chain_text(c);
  // The chain text is built under the comma locale, but the expected text is built after the
  // return to "C". If both were built under the comma locale, a wrong comma in the equaliser part
  // would appear on both sides and the comparison would pass.
  std::setlocale(LC_NUMERIC, "C");
  unsetenv("LOCPATH");
  EXPECT_EQ(text, "@tamber_filters:lavfi=[volume@tamber_gain=volume=-2.25dB:precision=float:eval=once," +
                      *equalizer_filter_text(EqualizerPreset::bass_boost, {}) + "]");
}

class LevelingGainTest : public MpvTest {
 protected:
  void SetUp() override {
    MpvTest::SetUp();
    c_ = fake_controller();
  }
  // The controller's mpv is ended first, while the base fixture is still set up.
  void TearDown() override {
    shutdown_mpv(c_);
    MpvTest::TearDown();
  }
  // The line expected when the whole chain is rebuilt from the controller's current state. Without
  // any filter the value is an empty array, which clears af. Call it after the change under test,
  // because it reads the fields at the time of the call.
  std::string af_line() const {
    MpvArg value = EmptyArray{};
    if (auto chain = audio_filter_chain_text(c_)) value = *chain;
    return serialize_mpv_command({"set_property", {std::string("af"), value}});
  }
  MpvController c_;
};

// Without an mpv the call only stores its values, with -30 already limited to -24, and does not
// start one. The launch then sends a single af line that carries the stored gain.
TEST_F(LevelingGainTest, StoredWithoutMpvAndAppliedAtLaunch) {
  ASSERT_TRUE(set_volume_leveling_gain(c_, -30.0f, true).ok());
  EXPECT_EQ(c_.leveling_gain_db, std::optional<float>(-24.0f));
  EXPECT_TRUE(c_.leveling_enabled);
  EXPECT_FALSE(c_.child);
  ASSERT_TRUE(ensure_mpv_connection(c_).ok());
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{
                              R"({"command":["set_property","af","@tamber_filters:lavfi=[volume@tamber_gain=volume=-24.00dB:precision=float:eval=once]"]})"}));
}

TEST_F(LevelingGainTest, UnchangedGainAndFlagSendNothing) {
  ASSERT_TRUE(ensure_mpv_connection(c_).ok());
  ASSERT_TRUE(set_volume_leveling_gain(c_, -4.0f, true).ok());
  // The first -4.0 also switched the flag on, and its requests are not of interest here. After
  // clearing, the repeated -4.0 must add nothing, so the one line left belongs to -4.01.
  clear_fake_lines();
  ASSERT_TRUE(set_volume_leveling_gain(c_, -4.0f, true).ok());
  ASSERT_TRUE(set_volume_leveling_gain(c_, -4.01f, true).ok());  // a different gain: one request
  auto lines = fake_lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0], R"({"command":["af-command","tamber_filters","volume","-4.01dB","volume@tamber_gain"]})");
}

TEST_F(LevelingGainTest, RefusedInPlaceUpdateFallsBackToARebuild) {
  ASSERT_TRUE(ensure_mpv_connection(c_).ok());
  ASSERT_TRUE(set_volume_leveling_gain(c_, 2.0f, true).ok());
  set_fake_replies({{"af-command", {{"error", "invalid parameter"}}}});
  clear_fake_lines();
  ASSERT_TRUE(set_volume_leveling_gain(c_, 0.01f, true).ok());  // now none: written 0.00dB
  EXPECT_FALSE(c_.leveling_gain_db);
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{
                              R"({"command":["af-command","tamber_filters","volume","0.00dB","volume@tamber_gain"]})",
                              af_line()}));
}

// Turning the flag off removes the gain filter, which an af-command cannot do, so af is set anew.
// With the flat preset nothing else remains and the value is [].
TEST_F(LevelingGainTest, FlagChangeRebuildsWithoutTheGainFilter) {
  ASSERT_TRUE(ensure_mpv_connection(c_).ok());
  ASSERT_TRUE(set_volume_leveling_gain(c_, -5.0f, true).ok());
  clear_fake_lines();
  ASSERT_TRUE(set_volume_leveling_gain(c_, std::nullopt, false).ok());
  EXPECT_EQ(fake_lines(), (std::vector<std::string>{R"({"command":["set_property","af",[]]})"}));
}

// The new values are stored before the send, so a failed connection returns an error without
// undoing them.
TEST_F(LevelingGainTest, ConnectionFailureKeepsTheNewState) {
  ASSERT_TRUE(ensure_mpv_connection(c_).ok());
  std::filesystem::remove(c_.pipe_name);  // mpv runs but its endpoint is gone
  auto st = set_volume_leveling_gain(c_, 3.0f, true);
  ASSERT_FALSE(st.ok());
  EXPECT_EQ(st.error().message(), "Unable to connect to mpv IPC socket");
  EXPECT_EQ(c_.leveling_gain_db, std::optional<float>(3.0f));
  EXPECT_TRUE(c_.leveling_enabled);
}

TEST_F(MpvTest, RealMpvTakesTheLabelledChain) {
  auto c = real_controller(EqualizerPreset::vocal);
  c.leveling_enabled = true;
  c.leveling_gain_db = -6.0f;
  auto conn = ensure_mpv_connection(c);
  ASSERT_TRUE(conn.ok()) << conn.error().full_text();
  auto af = mpv_request(*conn, {"get_property", {std::string("af")}});
  ASSERT_TRUE(af.ok()) << af.error().full_text();
  // One entry is right although both a gain and an equaliser are active: mpv sees the whole lavfi
  // graph as a single filter.
  ASSERT_TRUE(af->is_array() && af->size() == 1) << af->dump();
  EXPECT_EQ((*af)[0].value("label", ""), "tamber_filters");
  EXPECT_EQ((*af)[0].value("name", ""), "lavfi");
  conn->close();

  // mpv 0.35 refuses the in-place update; the rebuild keeps the label.
  ASSERT_TRUE(set_volume_leveling_gain(c, -2.0f, true).ok());
  // connect_mpv does not send the chain again, unlike ensure_mpv_connection, so the af read here
  // is what the gain update itself left behind.
  auto again = connect_mpv(c);
  ASSERT_TRUE(again.ok());
  af = mpv_request(*again, {"get_property", {std::string("af")}});
  ASSERT_TRUE(af.ok());
  ASSERT_EQ(af->size(), 1u);
  EXPECT_EQ((*af)[0].value("label", ""), "tamber_filters");
  EXPECT_NE((*af)[0].dump().find("-2.00dB"), std::string::npos) << af->dump();

  ASSERT_TRUE(set_volume_leveling_gain(c, std::nullopt, false).ok());
  // Writing the field sends nothing to mpv; the explicit apply_audio_filters below makes the
  // change take effect. With no gain and no equaliser, af must then be empty.
  c.preset = EqualizerPreset::flat;
  auto third = connect_mpv(c);
  ASSERT_TRUE(third.ok());
  ASSERT_TRUE(apply_audio_filters(c, *third).ok());
  af = mpv_request(*third, {"get_property", {std::string("af")}});
  ASSERT_TRUE(af.ok());
  EXPECT_TRUE(af->empty()) << af->dump();
  shutdown_mpv(c);
}

// The gain a call answered as applied is the one mpv holds, whatever came
// between: polls re-applying the whole chain, the in-place update mpv 0.35
// refuses, the observer reading alongside, and a send that never reached mpv,
// after which the same gain must go again rather than count as applied.
TEST_F(MpvTest, TheLastAnsweredGainIsTheOneMpvHolds) {
  auto c = real_controller(EqualizerPreset::vocal);
  c.app_handle = std::make_shared<MemoryEventSink>();
  const auto tone = make_tone("tone.wav", 5);
  {
    auto conn = ensure_mpv_connection(c);
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    // The tone is looped without end, so that playback does not run out during the thirty rounds.
    ASSERT_TRUE(mpv_request(*conn, {"set_property", {std::string("loop-file"), std::string("inf")}}).ok());
    ASSERT_TRUE(mpv_request(*conn, {"loadfile", {tone.string()}}).ok());
  }
  // Connecting is the whole point here: ensure_mpv_connection applies the full chain, and the
  // connection itself is dropped at once.
  auto poll = [&c] {
    auto conn = ensure_mpv_connection(c);
    EXPECT_TRUE(conn.ok()) << conn.error().full_text();
  };
  // Reads the graph text through connect_mpv, so that looking does not reapply the chain and hide
  // a lost update. Failures come back as text, which then shows up in the failed comparison.
  auto held_graph = [&c]() -> std::string {
    auto conn = connect_mpv(c);
    if (!conn.ok()) return "no connection: " + conn.error().full_text();
    auto af = mpv_request(*conn, {"get_property", {std::string("af")}});
    if (!af.ok()) return "no af: " + af.error().full_text();
    if (!af->is_array() || af->size() != 1) return af->dump();
    return (*af)[0]["params"].value("graph", af->dump());
  };
  // Renaming the socket file makes new connections fail while mpv keeps listening on the same
  // socket, so renaming it back restores access without a restart.
  const std::filesystem::path away = c.pipe_name.string() + ".away";
  // Neighbours differ, also from the last back to the first, so each round has a real change. A
  // round's second gain is the next round's first, so from round 1 on the opening call repeats a
  // gain already applied.
  const float gains[] = {-6.0f, -3.0f, 2.5f, -3.0f, 4.0f};
  for (int round = 0; round < 30; ++round) {
    const float before = gains[round % 5], after = gains[(round + 1) % 5];
    ASSERT_TRUE(set_volume_leveling_gain(c, before, true).ok()) << "round " << round;
    if (round % 3 == 0) poll();
    // For one send mpv cannot be reached: the new gain is kept, mpv still holds the older one.
    std::filesystem::rename(c.pipe_name, away);
    ASSERT_FALSE(set_volume_leveling_gain(c, after, true).ok());
    std::filesystem::rename(away, c.pipe_name);
    // The rounds take turns: a poll before the failed send, a poll between it and the retry, or
    // none. In the second case the poll has already applied the new gain, and the retry must still
    // succeed.
    if (round % 3 == 1) poll();
    ASSERT_TRUE(set_volume_leveling_gain(c, after, true).ok()) << "round " << round;
    // In round 0 the gain goes from -6 to -3, so the graph must begin with
    // volume@tamber_gain=volume=-3.00dB. The gain filter comes first in the chain, which is why a
    // prefix check is enough.
    const std::string expected = "volume@tamber_gain=volume=" + format_fixed(after, 2) + "dB";
    EXPECT_EQ(held_graph().rfind(expected, 0), 0u) << "round " << round << ": " << held_graph();
  }
  shutdown_mpv(c);
}

}  // namespace
}  // namespace tamber::mpv
