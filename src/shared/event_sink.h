#pragma once
// Where modules push events for the interface ("mpv-property", the loudness and
// maintenance lines, download progress). Both shells implement it; tests record
// with MemoryEventSink. Emitting is allowed from any thread; a failed delivery is
// dropped, never reported back to the emitter.

#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace tamber {

class EventSink {
 public:
  virtual ~EventSink() = default;
  // payload_json is one complete JSON value in compact form.
  virtual void emit(std::string_view name, std::string payload_json) = 0;
};

struct RecordedEvent {
  std::string name;
  std::string payload_json;
};

class MemoryEventSink final : public EventSink {
 public:
  void emit(std::string_view name, std::string payload_json) override {
    std::lock_guard lock(mutex_);
    events_.push_back({std::string(name), std::move(payload_json)});
  }
  std::vector<RecordedEvent> events() const {
    std::lock_guard lock(mutex_);
    return events_;
  }
  std::vector<RecordedEvent> named(std::string_view name) const {
    std::lock_guard lock(mutex_);
    std::vector<RecordedEvent> out;
    for (const auto& e : events_)
      if (e.name == name) out.push_back(e);
    return out;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    events_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<RecordedEvent> events_;
};

}  // namespace tamber
