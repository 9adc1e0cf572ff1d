/*
 * Turns the lines mpv sends on a dedicated connection into events for the application's sink.
 * ensure_property_observer claims the controller's running flag and hands the work to Observers,
 * whose detached thread subscribes, reads line by line and passes each line through
 * observe_mpv_line. The running flag stays set until that thread ends, while a separate stop flag
 * per thread lets a shutdown end it.
 */
#include "mpv/property_observer.h"

#include <array>
#include <mutex>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/ipc_socket.h"
#include "shared/runtime.h"

namespace tamber::mpv {
namespace {

// The position plus one becomes the observe id, but events are told apart by name. "path" must
// stay in the list, since file errors take their path from it.
constexpr std::array<std::string_view, 9> kObservedProperties{
    "path", "pause", "time-pos", "duration", "volume", "mute", "audio-device", "audio-device-list", "idle-active"};

// Invalid UTF-8, possible in file names, is replaced instead of making dump throw, which would end
// the process from the observer's thread.
std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

// A change without data is reported as null: {"event":"property-change","id":3,"name":"time-pos"}
// gives {"name":"time-pos","data":null}.
std::string property_payload(const nlohmann::ordered_json& message) {
  auto name = message.find("name");
  std::string name_text = (name != message.end() && name->is_string()) ? name->get<std::string>() : std::string();
  auto data = message.find("data");
  const nlohmann::ordered_json data_value = data != message.end() ? *data : nlohmann::ordered_json(nullptr);
  return "{\"name\":" + dump(nlohmann::ordered_json(name_text)) + ",\"data\":" + dump(data_value) + "}";
}

// The view points into message and is valid only while message lives unchanged.
std::string_view text_member(const nlohmann::ordered_json& message, const char* key) {
  auto it = message.find(key);
  return it != message.end() && it->is_string() ? std::string_view(it->get_ref<const std::string&>())
                                                 : std::string_view();
}

}  // namespace

std::optional<std::string> property_event_payload(std::string_view line) {
  const nlohmann::ordered_json message = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object() || text_member(message, "event") != "property-change") return std::nullopt;
  return property_payload(message);
}

std::optional<ObserverEvent> observe_mpv_line(std::string_view line, ObserverState& state) {
  const nlohmann::ordered_json message = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  const std::string_view event = text_member(message, "event");
  if (event == "property-change") {
    if (text_member(message, "name") == "path") {
      auto data = message.find("data");
      // A null or missing path clears the remembered one, so a later error cannot name an earlier
      // file.
      state.path = data != message.end() && data->is_string() ? std::optional(data->get<std::string>())
                                                              : std::nullopt;
    }
    return ObserverEvent{std::string(kPropertyEvent), property_payload(message)};
  }
  // mpv reports the next file's path only after its start: until then the
  // failing file is not known.
  if (event == "start-file") state.path.reset();
  if (event != "end-file" || text_member(message, "reason") != "error") return std::nullopt;
  auto file_error = message.find("file_error");
  nlohmann::ordered_json payload{
      {"path", state.path ? nlohmann::ordered_json(*state.path) : nlohmann::ordered_json(nullptr)},
      {"file_error", file_error != message.end() && file_error->is_string() ? *file_error
                                                                             : nlohmann::ordered_json(nullptr)}};
  return ObserverEvent{std::string(kFileErrorEvent), dump(payload)};
}

void run_property_observer(const std::filesystem::path& pipe_name, const std::shared_ptr<EventSink>& sink,
                           const std::atomic<bool>& stop) {
  auto socket = platform::IpcSocket::connect(pipe_name);
  if (!socket.ok()) return;
  auto reader = socket->duplicate();
  if (!reader.ok()) return;

  // Write results are ignored because a broken connection also ends the read loop. The replies
  // carry no event member, so observe_mpv_line drops them.
  for (std::size_t i = 0; i < kObservedProperties.size(); ++i) {
    const MpvCommand command{"observe_property",
                             {static_cast<std::int64_t>(i + 1), std::string(kObservedProperties[i])}};
    (void)socket->write_all(serialize_mpv_command(command) + "\n");
  }

  std::string buffer;
  ObserverState state;
  for (;;) {
    auto line = reader->read_line(buffer);
    // stop is looked at only after a read returns: a raised flag takes effect at the next line,
    // which is then discarded, or at the end of the stream.
    if (!line.ok() || !line->has_value() || stop.load()) break;
    if (auto event = observe_mpv_line(**line, state)) sink->emit(event->name, std::move(event->payload_json));
  }
}

namespace {

// The observers of the runtime: one thread per mpv, each waiting for its
// events without a bound, so ending them only raises their stop flags; a
// thread ends when its mpv does (mpv ends with the spawner, after this).
class Observers final : public runtime::Executor {
 public:
  static constexpr runtime::Stage kStage = runtime::Stage::kObservers;

  void start(std::filesystem::path pipe, std::shared_ptr<EventSink> sink, std::shared_ptr<std::atomic<bool>> flag,
             std::shared_ptr<std::atomic<bool>> stop) {
    {
      std::lock_guard lock(mutex_);
      // Flags of finished observers are dropped at each start, so the list does not grow with
      // every mpv launched.
      std::erase_if(stops_, [](const auto& held) { return held.expired(); });
      stops_.push_back(stop);
    }
    // The thread owns its copies, so it does not depend on the controller outliving it. The stop
    // flag is registered before this point, so a stop arriving before the thread runs is still
    // seen.
    std::thread([pipe = std::move(pipe), sink = std::move(sink), flag = std::move(flag), stop = std::move(stop)]() {
      run_property_observer(pipe, sink, *stop);
      flag->store(false);
    }).detach();
  }

  void stop() override {
    std::lock_guard lock(mutex_);
    for (const auto& held : stops_)
      if (auto stop = held.lock()) stop->store(true);
  }

 private:
  std::mutex mutex_;
  // Weak, so that a flag expires once its thread and controller let go of it.
  std::vector<std::weak_ptr<std::atomic<bool>>> stops_;
};

}  // namespace

void ensure_property_observer(MpvController& controller) {
  auto flag = controller.observer_running;
  // The exchange tests and claims in one step: of two simultaneous callers one sees false and goes
  // on. Each path below that starts no thread must clear the flag again.
  if (flag->exchange(true)) return;
  if (!controller.app_handle) {
    flag->store(false);
    return;
  }
  // A fresh stop flag per thread: a shutdown stops only the observer of its own mpv.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  controller.observer_stop = stop;
  try {
    runtime::Runtime::current().get<Observers>().start(controller.pipe_name, controller.app_handle, flag, stop);
  } catch (const std::system_error&) {
    // No thread could be made: leave the flag clear so the next connection retries.
    flag->store(false);
  }
}

}  // namespace tamber::mpv
