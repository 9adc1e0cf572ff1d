#pragma once
// A private Xvfb server for the window tests: started once per test process on
// a display number it picks itself (-displayfd), so suites run in parallel.

#include <string>

namespace tamber::testing {

// Starts Xvfb (once) and points DISPLAY at it. Returns the display name, or an
// empty string when Xvfb could not be started.
std::string ensure_virtual_display();

// A further server with its own screen size ("1024x700"), stopped with the
// object. display() is empty when it could not be started.
class ExtraDisplay {
 public:
  explicit ExtraDisplay(const std::string& geometry);
  ~ExtraDisplay();
  ExtraDisplay(const ExtraDisplay&) = delete;
  ExtraDisplay& operator=(const ExtraDisplay&) = delete;
  const std::string& display() const { return display_; }

 private:
  int pid_ = -1;
  std::string display_;
};

}  // namespace tamber::testing
