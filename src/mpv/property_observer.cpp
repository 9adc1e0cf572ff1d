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

}  // namespace

std::optional<std::string> property_event_payload(std::string_view line) {
  const nlohmann::ordered_json message = nlohmann::ordered_json::parse(line, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;
  auto event = message.find("event");
  if (event == message.end() || !event->is_string() || event->get_ref<const std::string&>() != "property-change")
    return std::nullopt;
  auto name = message.find("name");
  std::string name_text = (name != message.end() && name->is_string()) ? name->get<std::string>() : std::string();
  auto data = message.find("data");
  const nlohmann::ordered_json data_value = data != message.end() ? *data : nlohmann::ordered_json(nullptr);
  return "{\"name\":" + dump(nlohmann::ordered_json(name_text)) + ",\"data\":" + dump(data_value) + "}";
}

void run_property_observer(const std::filesystem::path& pipe_name, const std::shared_ptr<EventSink>& sink) {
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
  for (;;) {
    auto line = reader->read_line(buffer);
    if (!line.ok() || !line->has_value()) break;
    if (auto payload = property_event_payload(**line)) sink->emit("mpv-property", std::move(*payload));
  }
}

void ensure_property_observer(MpvController& controller) {
  auto flag = controller.observer_running;
  if (flag->exchange(true)) return;
  if (!controller.app_handle) {
    flag->store(false);
    return;
  }
  try {
    std::thread([pipe = controller.pipe_name, sink = controller.app_handle, flag]() {
      run_property_observer(pipe, sink);
      flag->store(false);
    }).detach();
  } catch (const std::system_error&) {
    // No thread could be made: leave the flag clear so the next connection retries.
    flag->store(false);
  }
}

}  // namespace tamber::mpv
