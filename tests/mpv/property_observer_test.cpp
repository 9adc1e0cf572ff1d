#include "mpv/property_observer.h"

#include <gtest/gtest.h>
#include <fmt/format.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include "mpv/mpv_controller.h"
#include "mpv_test_support.h"

namespace tamber::mpv {
namespace {

using testing::eventually;
using testing::MpvTest;

TEST(PropertyEventPayload, OnlyPropertyChangesBecomeEvents) {
  struct Case {
    const char* line;
    std::optional<std::string> payload;
  } cases[] = {
      {R"({"event":"property-change","id":5,"name":"volume","data":80.0})", R"({"name":"volume","data":80.0})"},
      {R"({"event":"property-change","id":4,"name":"duration"})", R"({"name":"duration","data":null})"},
      {R"({"event":"property-change","id":1,"name":7,"data":"/a.flac"})", R"({"name":"","data":"/a.flac"})"},
      {R"({"event":"property-change","name":"audio-device-list","data":[{"name":"auto","description":"x"}]})",
       R"({"name":"audio-device-list","data":[{"name":"auto","description":"x"}]})"},
      {R"({"data":80.0,"request_id":0,"error":"success"})", std::nullopt},
      {R"({"request_id":0,"error":"success"})", std::nullopt},
      {R"({"event":"start-file","playlist_entry_id":1})", std::nullopt},
      {R"(not json)", std::nullopt},
      {R"(["event","property-change"])", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(property_event_payload(c.line), c.payload) << c.line;
}

std::size_t count_named(const MemoryEventSink& sink, std::string_view property) {
  std::size_t n = 0;
  for (const auto& e : sink.named("mpv-property")) {
    auto payload = nlohmann::json::parse(e.payload_json);
    if (payload["name"] == property) ++n;
  }
  return n;
}

TEST_F(MpvTest, ObserverForwardsRealMpvChangesAndRestartsWithMpv) {
  auto sink = std::make_shared<MemoryEventSink>();
  auto c = real_controller();
  c.app_handle = sink;
  auto tone = make_tone("tone.wav", 8);
  {
    auto conn = ensure_mpv_connection(c);
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    ASSERT_TRUE(ensure_mpv_connection(c).ok());  // a second connection starts no second observer
    ASSERT_TRUE(write_mpv_command(*conn, {"loadfile", {tone.string(), std::string("replace")}}).ok());
    // mpv drops what a client that has gone still owed it: wait for the reply.
    ASSERT_TRUE(await_owed_replies(*conn).ok());
  }
  EXPECT_TRUE(c.observer_running->load());
  ASSERT_TRUE(eventually([&] {
    for (const auto& e : sink->named("mpv-property")) {
      auto p = nlohmann::json::parse(e.payload_json);
      if (p["name"] == "path" && p["data"] == tone.string()) return true;
    }
    return false;
  }));
  // The subscriptions are made one after another: wait for every first report.
  const char* names[] = {"path", "pause", "time-pos", "duration", "volume",
                         "mute", "audio-device", "audio-device-list", "idle-active"};
  ASSERT_TRUE(eventually([&] {
    for (const char* name : names)
      if (count_named(*sink, name) == 0) return false;
    return true;
  }));
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(count_named(*sink, "volume"), 1u);  // one observer only

  // mpv goes away: the observer ends and clears its flag; the next connection
  // starts a new observer, which reports the current values again.
  kill(*c.child, SIGKILL);
  ASSERT_TRUE(eventually([&] { return !c.observer_running->load(); }));
  ASSERT_TRUE(eventually([&] { return reap_exited_mpv(c).ok() && !c.child; }));
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  ASSERT_TRUE(eventually([&] { return count_named(*sink, "volume") == 2; }));
  shutdown_mpv(c);
}

// A sink that takes its time with every event, as a busy shell may.
class SlowSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    recorded.emit(name, std::move(payload_json));
  }
  MemoryEventSink recorded;
};

TEST_F(MpvTest, ShutdownReturnsOnlyAfterTheObserverHasEnded) {
  // After shutdown the shell the observer emits into may be destroyed at once
  // (the window closing): no event may follow.
  auto sink = std::make_shared<SlowSink>();
  auto c = real_controller();
  c.app_handle = sink;
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  ASSERT_TRUE(eventually([&] { return !sink->recorded.named("mpv-property").empty(); }));
  shutdown_mpv(c);
  EXPECT_FALSE(c.observer_running->load());
  const auto seen = sink->recorded.events().size();
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  EXPECT_EQ(sink->recorded.events().size(), seen);
}

TEST_F(MpvTest, NoSinkMeansNoObserver) {
  auto c = fake_controller();
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  EXPECT_FALSE(c.observer_running->load());
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  for (const auto& line : fake_lines()) EXPECT_EQ(line.find("observe_property"), std::string::npos);
  shutdown_mpv(c);
}

TEST_F(MpvTest, ObserverSubscribesToNinePropertiesInOrder) {
  auto sink = std::make_shared<MemoryEventSink>();
  auto c = fake_controller();
  c.app_handle = sink;
  ASSERT_TRUE(connect_mpv(c).ok() == false);
  ASSERT_TRUE(ensure_mpv_connection(c).ok());
  std::vector<std::string> observed;
  ASSERT_TRUE(eventually([&] {
    observed.clear();
    for (const auto& line : fake_lines())
      if (line.find("observe_property") != std::string::npos) observed.push_back(line);
    return observed.size() == 9;
  }));
  const char* names[] = {"path", "pause", "time-pos", "duration", "volume",
                         "mute", "audio-device", "audio-device-list", "idle-active"};
  for (int i = 0; i < 9; ++i)
    EXPECT_EQ(observed[i], fmt::format(R"({{"command":["observe_property",{},"{}"]}})", i + 1, names[i]));
  // The fake's replies carry no event: nothing reaches the sink.
  EXPECT_TRUE(sink->named("mpv-property").empty());
  shutdown_mpv(c);
}

}  // namespace
}  // namespace tamber::mpv
