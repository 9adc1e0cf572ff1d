#pragma once
// The desktop's media display on Linux: the MPRIS interfaces on the session
// bus under org.mpris.MediaPlayer2.tamber (org.mpris.MediaPlayer2.tamber.
// instance<pid> when another run holds that name). What plays comes from the
// now-playing commands; playing, position and volume from mpv's property
// readings. The desktop's controls are handed on as they come: the window
// turns each into what its own button does.
//
// Everything here runs on the GTK loop thread.

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/media_display.h"

namespace tamber::platform {

// The event that hands the page one of the desktop's controls:
// {"action": "play" | "pause" | "play-pause" | "stop" | "next" | "previous"}, or
// {"action": "seek", "offset": seconds}, {"action": "set-position", "position":
// seconds}, {"action": "volume", "volume": 0-100}.
inline constexpr std::string_view kMediaControlEvent = "media-control";

struct MprisHooks {
  std::function<void()> raise;
  std::function<void()> quit;
  // One control as the page's "media-control" payload (JSON text).
  std::function<void(std::string payload_json)> control;
};

class Mpris {
 public:
  Mpris(std::string identity, std::string desktop_entry, MprisHooks hooks);
  ~Mpris();
  Mpris(const Mpris&) = delete;
  Mpris& operator=(const Mpris&) = delete;

  // Asks for the name; without a session bus nothing is shown, quietly.
  void start();
  // Gives the name up and takes the objects off the bus.
  void stop();

  void show(const MediaDisplayTrack& track);
  void clear();
  // One "mpv-property" payload: {"name":..., "data":...}.
  void mpv_property(std::string_view payload_json);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace tamber::platform
