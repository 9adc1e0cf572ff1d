#include "mpv/property_observer.h"

#include <array>
#include <thread>

#include <nlohmann/json.hpp>

#include "platform/ipc_socket.h"

namespace tamber::mpv {
namespace {

constexpr std::array<std::string_view, 9> kObservedProperties{
    "path", "pause", "time-pos", "duration", "volume", "mute", "audio-device", "audio-device-list", "idle-active"};

std::string dump(const nlohmann::ordered_json& value) {
  return value.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::string property_payload(const nlohmann::ordered_json& message) {
  auto name = message.find("name");
  std::string name_text = (name != message.end() && name->is_string()) ? name->get<std::string>() : std::string();
  auto data = message.find("data");
  const nlohmann::ordered_json data_value = data != message.end() ? *data : nlohmann::ordered_json(nullptr);
  return "{\"name\":" + dump(nlohmann::ordered_json(name_text)) + ",\"data\":" + dump(data_value) + "}";
}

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

  for (std::size_t i = 0; i < kObservedProperties.size(); ++i) {
    const MpvCommand command{"observe_property",
                             {static_cast<std::int64_t>(i + 1), std::string(kObservedProperties[i])}};
    (void)socket->write_all(serialize_mpv_command(command) + "\n");
  }

  std::string buffer;
  ObserverState state;
  for (;;) {
    auto line = reader->read_line(buffer);
    if (!line.ok() || !line->has_value() || stop.load()) break;
    if (auto event = observe_mpv_line(**line, state)) sink->emit(event->name, std::move(event->payload_json));
  }
}

void ensure_property_observer(MpvController& controller) {
  auto flag = controller.observer_running;
  if (flag->exchange(true)) return;
  if (!controller.app_handle) {
    flag->store(false);
    return;
  }
  // A fresh stop flag per thread: a shutdown stops only the observer of its own mpv.
  auto stop = std::make_shared<std::atomic<bool>>(false);
  controller.observer_stop = stop;
  try {
    std::thread([pipe = controller.pipe_name, sink = controller.app_handle, flag, stop]() {
      run_property_observer(pipe, sink, *stop);
      flag->store(false);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be made: leave the flag clear so the next connection retries.
    flag->store(false);
  }
}

}  // namespace tamber::mpv
