#pragma once
// The operating system's media display: what plays, as the now-playing
// commands tell it, shown where the desktop shows media (its media controls,
// lock screen, media keys). The desktop window has one; the HTTP shell none.
// What mpv reports (playing, position, volume) reaches the display through the
// shell's own event path, not through here.

#include <filesystem>
#include <optional>
#include <string>

namespace tamber {

struct MediaDisplayTrack {
  std::string title;
  std::optional<std::string> artist;
  std::optional<std::string> album;
  std::optional<double> duration_seconds;
  // The cover file the now-playing body wrote and keeps while it is current.
  std::optional<std::filesystem::path> artwork;
  // The update brought no cover (the interface sends none while it has none):
  // a cover shown for this same track stays, any other goes.
  bool keep_artwork = false;
};

class MediaDisplay {
 public:
  virtual ~MediaDisplay() = default;
  // From any thread.
  virtual void show(MediaDisplayTrack track) = 0;
  virtual void clear() = 0;
};

}  // namespace tamber
