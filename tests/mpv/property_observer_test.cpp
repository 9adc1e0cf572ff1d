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
using testing::write_file;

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

TEST(ObserveMpvLine, AFileThatFailsBecomesOneFileErrorWithItsPath) {
  // Line sequences as mpv 0.35 sends them; each line makes at most one event.
  struct Case {
    const char* what;
    std::vector<const char*> lines;
    std::vector<std::string> file_errors;  // payloads of "mpv-file-error", in order
  } cases[] = {
      {"the audio output cannot open",
       {R"({"event":"start-file","playlist_entry_id":1})",
        R"({"event":"property-change","id":1,"name":"path","data":"/m/a.flac"})",
        R"({"event":"file-loaded"})", R"({"event":"playback-restart"})",
        R"({"event":"end-file","reason":"error","playlist_entry_id":1,"file_error":"audio output initialization failed"})",
        R"({"event":"property-change","id":1,"name":"path"})"},
       {R"({"path":"/m/a.flac","file_error":"audio output initialization failed"})"}},
      {"two broken files in a row, each with its own path",
       {R"({"event":"start-file","playlist_entry_id":1})",
        R"({"event":"property-change","id":1,"name":"path","data":"/m/x.flac"})",
        R"({"event":"end-file","reason":"error","playlist_entry_id":1,"file_error":"unrecognized file format"})",
        R"({"event":"start-file","playlist_entry_id":2})",
        R"({"event":"property-change","id":1,"name":"path","data":"/m/y.flac"})",
        R"({"event":"end-file","reason":"error","playlist_entry_id":2,"file_error":"unrecognized file format"})"},
       {R"({"path":"/m/x.flac","file_error":"unrecognized file format"})",
        R"({"path":"/m/y.flac","file_error":"unrecognized file format"})"}},
      {"a file that fails before its path was reported is not taken for the last one",
       {R"({"event":"property-change","id":1,"name":"path","data":"/m/a.flac"})",
        R"({"event":"end-file","reason":"eof","playlist_entry_id":1})",
        R"({"event":"start-file","playlist_entry_id":2})",
        R"({"event":"end-file","reason":"error","playlist_entry_id":2})"},
       {R"({"path":null,"file_error":null})"}},
      {"files that end or stop normally make none",
       {R"({"event":"property-change","id":1,"name":"path","data":"/m/a.flac"})",
        R"({"event":"end-file","reason":"eof","playlist_entry_id":1})",
        R"({"event":"end-file","reason":"stop","playlist_entry_id":2})",
        R"({"event":"end-file","reason":"quit"})", R"({"event":"end-file","reason":7,"file_error":"x"})",
        R"({"request_id":0,"error":"loading failed"})"},
       {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    ObserverState state;
    std::vector<std::string> file_errors;
    for (const char* line : c.lines) {
      auto event = observe_mpv_line(line, state);
      if (!event) continue;
      if (event->name == "mpv-file-error") {
        file_errors.push_back(event->payload_json);
      } else {
        // Property changes still come out exactly as before.
        EXPECT_EQ(event->name, "mpv-property");
        EXPECT_EQ(std::optional(event->payload_json), property_event_payload(line));
      }
    }
    EXPECT_EQ(file_errors, c.file_errors);
  }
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

// The first "mpv-file-error" payload that arrives within a few minutes.
std::optional<nlohmann::json> await_file_error(const MemoryEventSink& sink) {
  std::optional<nlohmann::json> found;
  eventually(
      [&] {
        auto errors = sink.named("mpv-file-error");
        if (!errors.empty()) found = nlohmann::json::parse(errors.front().payload_json);
        return found.has_value();
      },
      std::chrono::minutes(3));
  return found;
}

TEST_F(MpvTest, RealMpvReportsAFileItCannotLoadAndAnOutputThatCannotOpen) {
  auto corrupt = root() / "corrupt.flac";
  {
    // A FLAC name over bytes no demuxer takes.
    std::string noise(4096, '\0');
    for (std::size_t i = 0; i < noise.size(); ++i) noise[i] = static_cast<char>((i * 131 + 17) % 251);
    write_file(corrupt, noise);
  }
  auto tone = make_tone("tone.wav");
  struct Case {
    const char* what;
    const char* conf;
    std::filesystem::path file;
    const char* file_error;
  } cases[] = {
      {"a corrupt file", "ao=null\n", corrupt, "unrecognized file format"},
      {"an audio output that cannot open", "ao=alsa\naudio-device=alsa/tamber-no-such-device\n", tone,
       "audio output initialization failed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    write_file(root() / "config/mpv/mpv.conf", c.conf);
    auto sink = std::make_shared<MemoryEventSink>();
    auto ctl = real_controller();
    ctl.app_handle = sink;
    {
      auto conn = ensure_mpv_connection(ctl);
      ASSERT_TRUE(conn.ok()) << conn.error().full_text();
      ASSERT_TRUE(write_mpv_command(*conn, {"loadfile", {c.file.string(), std::string("replace")}}).ok());
      ASSERT_TRUE(await_owed_replies(*conn).ok());
    }
    auto error = await_file_error(*sink);
    ASSERT_TRUE(error.has_value()) << "no mpv-file-error";
    EXPECT_EQ(*error, (nlohmann::json{{"path", c.file.string()}, {"file_error", c.file_error}}));
    shutdown_mpv(ctl);
  }

  // A file that plays to its end makes none. It plays for two seconds: mpv
  // reports the latest value of a property, so a file over before mpv's
  // reports go out (a busy machine) would never show its path.
  auto to_end = make_tone("to_end.wav", 2);
  write_file(root() / "config/mpv/mpv.conf", "ao=null\n");
  auto sink = std::make_shared<MemoryEventSink>();
  auto ctl = real_controller();
  ctl.app_handle = sink;
  {
    auto conn = ensure_mpv_connection(ctl);
    ASSERT_TRUE(conn.ok()) << conn.error().full_text();
    ASSERT_TRUE(write_mpv_command(*conn, {"loadfile", {to_end.string(), std::string("replace")}}).ok());
    ASSERT_TRUE(await_owed_replies(*conn).ok());
  }
  // Played and gone idle again: path back to null after the file's path.
  ASSERT_TRUE(eventually(
      [&] {
        bool played = false;
        for (const auto& e : sink->named("mpv-property")) {
          auto p = nlohmann::json::parse(e.payload_json);
          if (p["name"] == "path" && p["data"] == to_end.string()) played = true;
          else if (played && p["name"] == "path" && p["data"].is_null()) return true;
        }
        return false;
      },
      std::chrono::minutes(3)));
  EXPECT_TRUE(sink->named("mpv-file-error").empty());
  shutdown_mpv(ctl);
}

// A sink that takes its time with every event, as a busy shell may. Slow enough
// that the nine first property values alone outlast shutdown's wait, had the
// observer to emit every line it has read.
class SlowSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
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
